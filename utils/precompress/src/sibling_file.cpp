#include "sibling_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

#include "common/files.hpp"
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
  const std::string destination = common::files::follow_links(target);
  const int keep_mode = static_cast<int>(common::files::permissions(destination).value_or(-1u));
  std::lock_guard lock(temporaries_mutex);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporary_name(destination, suffix);
    // The umask decides, as for a plain create of the sibling.
    const int fd = common::files::create_new(temporary);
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
    common::files::remove(temporary_);
    std::lock_guard lock(temporaries_mutex);
    temporaries.erase(temporary_);
    temporary_.clear();
  }
}

Result<Ok> SiblingFile::commit() {
  if (keep_mode_ >= 0 && common::files::set_permissions(fd_, static_cast<unsigned>(keep_mode_)) != 0) {
    Error error = last_error();
    discard();
    return error;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    Error error = last_error();
    discard();
    return error;
  }
  if (auto renamed = common::files::rename_over(temporary_, target_); !renamed.ok()) {
    discard();
    return renamed;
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
    common::files::remove(temporary);
  }
  std::fflush(stdout);
  std::string text(line);
  text += '\n';
  (void)common::write_all(STDERR_FILENO, text);
  std::_Exit(status);
}

}  // namespace precompress
