#include "sibling_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/files.hpp"
#include "common/platform.hpp"

namespace precompress {

namespace {

using common::Error;
using common::Ok;
using common::Result;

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

// ".NAME.RANDOM.SUFFIX"; NAME is cut short so that the temporary name stays
// within the system's limit whenever the target's does.
std::string temporary_name(const std::string& target, std::string_view suffix) {
  std::string temporary = ".";
  temporary.append(target, 0, 200).append(".").append(random_letters(8));
  temporary.append(".").append(suffix);
  return temporary;
}

}  // namespace

Result<SiblingFile> SiblingFile::create(int directory_fd, const std::string& target,
                                        std::string_view suffix, unsigned new_mode) {
  const unsigned mode = common::files::permissions_at(directory_fd, target).value_or(new_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporary_name(target, suffix);
    int fd = -1;
    int open_error = 0;
    // Registered before it exists, so that no moment is left in which an
    // interrupted process would leave it behind. Nothing in here takes a
    // lock: an end of the process waiting for this creation may have
    // stopped a thread that holds one, such as the heap's.
    auto cleanup = [&] {
      common::CreationUnderWay creation;
      auto watched = common::InterruptCleanup::watch(directory_fd, temporary);
      if (watched.ok()) {
        // Readable by nobody else until it is complete and gets its mode.
        fd = common::files::create_new_at(directory_fd, temporary, 0600);
        open_error = errno;
        if (fd >= 0) {
          creation.created(directory_fd, temporary.c_str());
        }
      }
      return watched;
    }();
    if (!cleanup.ok()) {
      return cleanup.error();
    }
    if (fd >= 0) {
      return SiblingFile(directory_fd, target, std::move(temporary), std::move(cleanup.value()), fd,
                         mode);
    }
    if (open_error != EEXIST) {
      return Error{common::os_error_text(open_error)};
    }
  }
  return Error{common::os_error_text(EEXIST)};
}

SiblingFile::SiblingFile(int directory_fd, std::string target, std::string temporary,
                         common::InterruptCleanup cleanup, int fd, unsigned mode)
    : directory_fd_(directory_fd),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      cleanup_(std::move(cleanup)),
      fd_(fd),
      mode_(mode) {}

SiblingFile::SiblingFile(SiblingFile&& other) noexcept
    : directory_fd_(other.directory_fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      cleanup_(std::move(other.cleanup_)),
      fd_(other.fd_),
      mode_(other.mode_) {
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
    common::files::remove_at(directory_fd_, temporary_);
    cleanup_.release();
    temporary_.clear();
  }
}

Result<Ok> SiblingFile::commit() {
  if (common::files::set_permissions(fd_, mode_) != 0) {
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
  if (auto renamed = common::files::rename_at(directory_fd_, temporary_, target_); !renamed.ok()) {
    discard();
    return renamed;
  }
  cleanup_.release();
  temporary_.clear();
  return Ok{};
}

void end_process(std::string_view line, int status) {
  // Another job failing at the same moment, or a signal, ends it already.
  if (!common::claim_process_end()) {
    common::wait_for_the_end();
  }
  common::remove_registered_files();
  std::fflush(stdout);
  std::string text(line);
  text += '\n';
  (void)common::write_all(STDERR_FILENO, text);
  std::_Exit(status);
}

}  // namespace precompress
