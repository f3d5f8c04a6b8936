#include "common/platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/fd.hpp"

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

// Creates a file of a fresh name beside the target. Each thread draws names
// from its own generator, as replace_file may run on many threads at once.
Result<std::pair<std::string, int>> create_temporary(const std::string& target, mode_t mode) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(generator()));
    std::string name = dir + "." + base + suffix;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      return std::pair{std::move(name), fd};
    }
    if (errno != EEXIST) {
      return last_error();
    }
  }
  return Error{os_error_text(EEXIST)};
}

// write_all() for pieces, gathered into as few writes as the kernel allows.
Result<Ok> write_pieces(int fd, std::span<const std::string_view> pieces) {
  // Linux's bound on the vectors of one writev.
  constexpr std::size_t kMaxVectors = 1024;
  std::vector<struct iovec> vectors;
  vectors.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) {
      vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
  }
  std::size_t next = 0;
  while (next < vectors.size()) {
    const std::size_t count = std::min(vectors.size() - next, kMaxVectors);
    ssize_t n = ::writev(fd, vectors.data() + next, static_cast<int>(count));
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
    while (next < vectors.size() && written >= vectors[next].iov_len) {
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

}  // namespace

Result<std::string> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return last_error();
  }
  return read_fd(fd.get());
}

Result<std::string> read_stdin() { return read_fd(STDIN_FILENO); }

Result<Ok> write_all(int fd, std::string_view data) {
  return write_pieces(fd, std::span<const std::string_view>(&data, 1));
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

  // A new file gets what the user's umask allows, as a plain create would;
  // the umask is applied by open itself because changing it to read it would
  // race with other threads creating files.
  auto created = create_temporary(target, exists ? 0600 : 0666);
  if (!created.ok()) {
    return created.error();
  }
  const std::string temporary = created.value().first;
  Fd fd(created.value().second);
  auto fail = [&](Error error) -> Result<Ok> {
    ::unlink(temporary.c_str());
    return error;
  };
  if (exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
    return fail(last_error());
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
  return Ok{};
}

}  // namespace common
