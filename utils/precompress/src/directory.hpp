#pragma once

// The directories the walk saw, and descriptors of them for the jobs.
//
// Siblings are written relative to a descriptor of the directory the walk
// listed, never through its path: a directory swapped for a link after the
// walk (tree/sub -> /etc) must not receive them. A tree may hold far more
// directories than the process may keep open, so a directory is not held for
// the whole run: it is reopened from its parent (itself reopened the same
// way, from the nearest one still open) and accepted only when it is the very
// directory the walk saw, by device and inode. A component the walk found as
// a directory is opened without following links; one it reached through a
// link follows that link, which must still lead to the same directory.
// Recently used descriptors are kept, a number bounded by the descriptor
// limit, so that the jobs of one directory do not reopen it every time.

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace precompress {

struct Directory {
  // Empty for a directory named on the command line.
  std::shared_ptr<const Directory> parent;
  // The name in the parent; the path as given for one without a parent.
  std::string name;
  bool through_link = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A descriptor of a directory, valid while this is alive.
class OpenDirectory {
 public:
  OpenDirectory(OpenDirectory&& other) noexcept : directory_(other.directory_), fd_(other.fd_) {
    other.directory_ = nullptr;
  }
  OpenDirectory& operator=(OpenDirectory&&) = delete;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory();

  int fd() const { return fd_; }

 private:
  friend common::Result<OpenDirectory> open_directory(
      const std::shared_ptr<const Directory>& directory);
  OpenDirectory(const Directory* directory, int fd) : directory_(directory), fd_(fd) {}
  const Directory* directory_;
  int fd_;
};

// The error is the system's text, or "Directory replaced after it was
// listed" when the name now leads elsewhere. Safe to call from any thread.
common::Result<OpenDirectory> open_directory(const std::shared_ptr<const Directory>& directory);

}  // namespace precompress
