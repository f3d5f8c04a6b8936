#include "common/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/fd.hpp"
#include "common/interrupt_cleanup.hpp"

namespace common {

namespace {

Error last_error() { return Error{os_error_text(errno)}; }

Result<std::string> read_fd(int fd) {
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (n == 0) {
      return data;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// The path with symbolic links followed to the file they finally name (which
// may not exist yet), so that replacing it replaces the link's target.
Result<std::string> resolve_links(const std::string& path) {
  // The kernel's own bound on links followed in one lookup.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    char target[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0) {
      return current;
    }
    if (static_cast<std::size_t>(n) == sizeof target) {
      return Error{os_error_text(ENAMETOOLONG)};
    }
    std::string next(target, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      auto slash = current.rfind('/');
      if (slash != std::string::npos) {
        next = current.substr(0, slash + 1) + next;
      }
    }
    current = next;
  }
  return Error{os_error_text(ELOOP)};
}

struct Temporary {
  std::string name;
  int fd = -1;
  // Removes the file when Ctrl+C, `kill` or a closed terminal ends the
  // process before the rename.
  InterruptCleanup cleanup;
};

// Creates a file of a fresh name beside the target. Each thread draws names
// from its own generator, as replace_file may run on many threads at once.
// The error is the errno value, for the caller to tell its kinds apart.
Result<Temporary, int> create_temporary(const std::string& target, mode_t mode) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(generator()));
    std::string name = dir + "." + base + suffix;
    // Registered before it exists, so that no signal finds it unregistered.
    auto cleanup = InterruptCleanup::watch(AT_FDCWD, name);
    if (!cleanup.ok()) {
      // Only a name beyond the system's bound, or more temporaries at once
      // than any caller holds, are refused.
      return name.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
    }
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      return Temporary{std::move(name), fd, std::move(cleanup.value())};
    }
    if (errno != EEXIST) {
      return errno;
    }
  }
  return EEXIST;
}

// Writes every byte the vectors hold, advancing them past what each writev
// took.
Result<Ok> write_vectors(int fd, struct iovec* vectors, std::size_t count) {
  // Linux's bound on the vectors of one writev.
  constexpr std::size_t kMaxVectors = 1024;
  std::size_t next = 0;
  while (next < count && vectors[next].iov_len == 0) {
    ++next;
  }
  while (next < count) {
    const std::size_t batch = std::min(count - next, kMaxVectors);
    ssize_t n = ::writev(fd, vectors + next, static_cast<int>(batch));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    if (n == 0) {
      return Error{os_error_text(EIO)};
    }
    // Past the pieces written whole, then into the one written in part.
    auto written = static_cast<std::size_t>(n);
    while (next < count && written >= vectors[next].iov_len) {
      written -= vectors[next].iov_len;
      ++next;
    }
    if (written > 0) {
      vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
      vectors[next].iov_len -= written;
    }
  }
  return Ok{};
}

// write_all() for pieces, gathered into as few writes as the kernel allows.
Result<Ok> write_pieces(int fd, std::span<const std::string_view> pieces) {
  std::vector<struct iovec> vectors;
  vectors.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) {
      vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
  }
  return write_vectors(fd, vectors.data(), vectors.size());
}

// Truncates the file and writes it, for targets that cannot be replaced by
// renaming.
Result<Ok> write_in_place(const std::string& target, std::span<const std::string_view> pieces) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) {
    return last_error();
  }
  auto written = write_pieces(fd.get(), pieces);
  if (!written.ok()) {
    return written;
  }
  if (fd.close() != 0) {
    return last_error();
  }
  return Ok{};
}

// Whether creating a file failed because the directory takes no new names
// while a file already in it may still be writable: no write permission on
// the directory (EACCES), a directory marked immutable (EPERM), or a
// read-only mount with the file bound writable over it, as a container's
// configuration file often is (EROFS).
bool directory_refuses_new_names(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// Gives the replacement the target's owner, group and permission bits, so
// that a configuration root rewrites for a service account stays readable
// by that service. Only root may give a file away and a user may only pick
// a group of their own; what is not permitted is left as created (EPERM, or
// EINVAL for an owner this user namespace cannot name). The bits come last,
// as a change of owner clears set-user-ID and set-group-ID.
Result<Ok> keep_owner_and_mode(int fd, const struct stat& st) {
  const auto not_permitted = [] { return errno == EPERM || errno == EINVAL; };
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (!not_permitted()) {
      return last_error();
    }
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && !not_permitted()) {
      return last_error();
    }
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    return last_error();
  }
  return Ok{};
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return last_error();
  }
  return read_fd(fd.get());
}

Result<std::string> read_stdin() { return read_fd(STDIN_FILENO); }

namespace {

// "Error reading NAME" for the file mapped last, kept where a signal
// handler can read it without allocating: a longer name is cut short.
char truncated_message[512];
std::atomic<std::size_t> truncated_message_size{0};

void on_truncated_mapping(int) {
  fatal(std::string_view(truncated_message, truncated_message_size.load()),
        "the file was truncated while it was read");
}

// A read of a mapped page that the file no longer reaches raises SIGBUS.
void name_mapped_file(std::string_view name) {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = on_truncated_mapping;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
  const std::string_view lead = "Error reading ";
  const std::size_t size = std::min(lead.size() + name.size(), sizeof truncated_message);
  std::memcpy(truncated_message, lead.data(), lead.size());
  std::memcpy(truncated_message + lead.size(), name.data(), size - lead.size());
  truncated_message_size = size;
}

// The rest of a regular file that is not empty, from its start, mapped for
// reading, or nothing: the caller then reads the file instead. A descriptor
// already read from (standard input, say) is read on from where it is.
const char* map_whole(int fd, std::string_view name, std::size_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX || ::lseek(fd, 0, SEEK_CUR) != 0) {
    return nullptr;
  }
  size = static_cast<std::size_t>(st.st_size);
  name_mapped_file(name);
  // Taken in at once: the text is read from end to end anyway, and one call
  // costs less than a fault for every page.
  void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  return bytes == MAP_FAILED ? nullptr : static_cast<const char*>(bytes);
}

}  // namespace

FileContent::~FileContent() {
  if (mapped_ != nullptr) {
    (void)::munmap(const_cast<char*>(mapped_), size_);
  }
}

Result<FileContent> read_file_content(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return last_error();
  }
  std::size_t size = 0;
  if (const char* mapped = map_whole(fd.get(), path, size)) {
    return FileContent(mapped, size);
  }
  auto text = read_fd(fd.get());
  if (!text.ok()) {
    return text.error();
  }
  return FileContent(std::move(text).value());
}

Result<FileContent> read_stdin_content() {
  std::size_t size = 0;
  if (const char* mapped = map_whole(STDIN_FILENO, "stdin", size)) {
    return FileContent(mapped, size);
  }
  auto text = read_fd(STDIN_FILENO);
  if (!text.ok()) {
    return text.error();
  }
  return FileContent(std::move(text).value());
}

// Allocates nothing, so that fatal() can use it when memory is gone.
Result<Ok> write_all(int fd, std::string_view data) {
  struct iovec vector {
    const_cast<char*>(data.data()), data.size()
  };
  return write_vectors(fd, &vector, 1);
}

Result<Ok> write_all(int fd, std::span<const std::string_view> pieces) {
  return write_pieces(fd, pieces);
}

Result<Ok> replace_file(const std::string& path, std::span<const std::string_view> pieces) {
  auto resolved = resolve_links(path);
  if (!resolved.ok()) {
    return resolved.error();
  }
  const std::string& target = resolved.value();
  struct stat st {};
  bool exists = true;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      return last_error();
    }
    exists = false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    return write_in_place(target, pieces);
  }

  // A new file gets what the user's umask allows, as a plain create would;
  // the umask is applied by open itself because changing it to read it would
  // race with other threads creating files.
  auto created = create_temporary(target, exists ? 0600 : 0666);
  if (!created.ok()) {
    // A directory the user may not add names to can still hold a file the
    // user may write; the output is complete by now, so truncating and
    // writing it is the one road left. Failures of any other kind (no space,
    // no inodes) would be no better in place, and there the old content
    // would be lost.
    if (exists && directory_refuses_new_names(created.error())) {
      return write_in_place(target, pieces);
    }
    return Error{os_error_text(created.error())};
  }
  const std::string temporary = created.value().name;
  Fd fd(created.value().fd);
  InterruptCleanup& cleanup = created.value().cleanup;
  auto fail = [&](Error error) -> Result<Ok> {
    ::unlink(temporary.c_str());
    return error;
  };
  if (exists) {
    auto kept = keep_owner_and_mode(fd.get(), st);
    if (!kept.ok()) {
      return fail(kept.error());
    }
  }
  auto written = write_pieces(fd.get(), pieces);
  if (!written.ok()) {
    return fail(written.error());
  }
  if (fd.close() != 0) {
    return fail(last_error());
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(last_error());
  }
  cleanup.release();
  return Ok{};
}

}  // namespace common
