#pragma once

// A sibling being written: a temporary file beside the target that is renamed
// over it once complete, so a sibling under its final name is never partial.
// Whatever stands at the target's name is replaced, never written through:
// a link planted there is replaced by the file, and its target stays as it was.

#include <string>
#include <string_view>

#include "common/interrupt_cleanup.hpp"
#include "common/result.hpp"

namespace precompress {

class SiblingFile {
 public:
  // Creates the temporary file in the directory open as `directory_fd`,
  // which must stay open until the sibling is committed or destroyed. Its
  // name is hidden and ends in "." and `suffix`, so a walk running at the
  // same time skips it; it is removed should the process be interrupted.
  // An existing regular file at `target` keeps its permission bits; a new
  // sibling (or one replacing anything else) gets `new_mode`.
  static common::Result<SiblingFile> create(int directory_fd, const std::string& target,
                                            std::string_view suffix, unsigned new_mode);

  SiblingFile(SiblingFile&& other) noexcept;
  SiblingFile& operator=(SiblingFile&&) = delete;
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~SiblingFile();

  int fd() const { return fd_; }

  // Closes the file and renames it over the target. On failure the
  // temporary file is removed and the target is unchanged.
  common::Result<common::Ok> commit();

 private:
  SiblingFile(int directory_fd, std::string target, std::string temporary,
              common::InterruptCleanup cleanup, int fd, unsigned mode);
  void discard();

  int directory_fd_ = -1;
  std::string target_;
  std::string temporary_;
  common::InterruptCleanup cleanup_;
  int fd_ = -1;
  unsigned mode_ = 0;
};

// Removes every temporary file still open in any job, flushes standard
// output, writes `line` to standard error and ends the process with
// `status`, without running exit handlers under the other jobs' feet. Of
// several jobs that fail at once, only the first gets to write its line.
[[noreturn]] void end_process(std::string_view line, int status);

}  // namespace precompress
