#include "sibling_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

#include "common/platform.hpp"

namespace precompress {

namespace {

using common::Error;
using common::Ok;
using common::Result;

// Every temporary file that exists, so that a process ending at a failure
// can remove them. Creating a file and recording it happen under the lock,
// and the ending process keeps the lock, so none is created unrecorded.
std::mutex temporaries_mutex;
std::set<std::string> temporaries;

Error last_error() { return Error{common::os_error_text(errno)}; }

// The file a chain of symbolic links finally names (which may not exist yet).
std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n < 0) {
      return current;
    }
    std::string next(target, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      const auto slash = current.rfind('/');
      if (slash != std::string::npos) {
        next = current.substr(0, slash + 1) + next;
      }
    }
    current = std::move(next);
  }
  return current;
}

std::string random_letters(std::size_t count) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) {
    letters += kAlphabet[pick(generator)];
  }
  return letters;
}

// ".NAME.RANDOM.SUFFIX" beside the target; NAME is cut short so that the
// temporary name stays within the system's limit whenever the target's does.
std::string temporary_name(const std::string& target, std::string_view suffix) {
  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > 200) {
    name.resize(200);
  }
  std::string temporary = directory;
  temporary.append(".").append(name).append(".").append(random_letters(8));
  temporary.append(".").append(suffix);
  return temporary;
}

}  // namespace

Result<SiblingFile> SiblingFile::create(const std::string& target, std::string_view suffix) {
  const std::string destination = follow_links(target);
  int keep_mode = -1;
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    keep_mode = static_cast<int>(st.st_mode & 07777);
  }
  std::lock_guard lock(temporaries_mutex);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporary_name(destination, suffix);
    // 0666 lets the umask decide, as a plain create of the sibling would.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporaries.insert(temporary);
      return SiblingFile(destination, std::move(temporary), fd, keep_mode);
    }
    if (errno != EEXIST) {
      return last_error();
    }
  }
  return Error{common::os_error_text(EEXIST)};
}

SiblingFile::SiblingFile(std::string target, std::string temporary, int fd, int keep_mode)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(fd),
      keep_mode_(keep_mode) {}

SiblingFile::SiblingFile(SiblingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      keep_mode_(other.keep_mode_) {
  other.fd_ = -1;
  other.temporary_.clear();
}

SiblingFile::~SiblingFile() { discard(); }

void SiblingFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    std::lock_guard lock(temporaries_mutex);
    temporaries.erase(temporary_);
    temporary_.clear();
  }
}

Result<Ok> SiblingFile::commit() {
  if (keep_mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(keep_mode_)) != 0) {
    Error error = last_error();
    discard();
    return error;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Error error = last_error();
    discard();
    return error;
  }
  std::lock_guard lock(temporaries_mutex);
  temporaries.erase(temporary_);
  temporary_.clear();
  return Ok{};
}

void end_process(std::string_view line, int status) {
  // Never released: the process ends while holding it.
  temporaries_mutex.lock();
  for (const std::string& temporary : temporaries) {
    ::unlink(temporary.c_str());
  }
  std::fflush(stdout);
  std::string text(line);
  text += '\n';
  (void)common::write_all(STDERR_FILENO, text);
  std::_Exit(status);
}

}  // namespace precompress
