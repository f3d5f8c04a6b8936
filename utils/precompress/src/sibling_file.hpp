#pragma once

// A sibling being written: a temporary file beside the target that is renamed
// over it once complete, so a sibling under its final name is never partial.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace precompress {

class SiblingFile {
 public:
  // Creates the temporary file in the directory of `target` (of its final
  // destination when `target` is a symbolic link). Its name is hidden and
  // ends in "." and `suffix`, so a walk running at the same time skips it.
  static common::Result<SiblingFile> create(const std::string& target, std::string_view suffix);

  SiblingFile(SiblingFile&& other) noexcept;
  SiblingFile& operator=(SiblingFile&&) = delete;
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~SiblingFile();

  int fd() const { return fd_; }

  // Closes the file and renames it over the target. An existing regular
  // target keeps its permission bits; a new one gets what the umask allows.
  // On failure the temporary file is removed and the target is unchanged.
  common::Result<common::Ok> commit();

 private:
  SiblingFile(std::string target, std::string temporary, int fd, int keep_mode);
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  // The permission bits to give the result, or -1 to keep those of creation.
  int keep_mode_ = -1;
};

// Removes every temporary file still open in any job, flushes standard
// output, writes `line` to standard error and ends the process with
// `status`, without running exit handlers under the other jobs' feet. Of
// several jobs that fail at once, only the first gets to write its line.
[[noreturn]] void end_process(std::string_view line, int status);

}  // namespace precompress
