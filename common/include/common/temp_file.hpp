#pragma once

// A new file of its own in the temporary directory, for data that must not be
// seen by other users.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common {

// TMPDIR when it is set and not empty, else "/tmp", made absolute against the
// current directory; the error is os_error_text. On Windows the system's
// temporary folder (GetTempPath2W, else GetTempPathW).
Result<std::string> temporary_directory();

// An open file and the absolute path it was created at.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};

// Creates "DIR/PREFIX" + six random characters of [A-Za-z0-9] + SUFFIX,
// exclusively (never an existing name) with mode 0600 and close-on-exec.
// The error is os_error_text. On Windows others may read it and delete it,
// not write to it; the folder's permissions keep other users out.
Result<TemporaryFile> create_temporary_file(const std::string& directory, std::string_view prefix,
                                            std::string_view suffix);

}  // namespace common
