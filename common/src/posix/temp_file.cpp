/*
 * Picks the directory for temporary files and creates uniquely named ones in it. The directory
 * comes out absolute, so a path built from it still holds after a change of working directory.
 */
#include "common/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/platform.hpp"

namespace common {

Result<std::string> temporary_directory() {
  const char* from_environment = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the string is never empty and front() and back() below are
  // valid.
  std::string directory =
      from_environment != nullptr && *from_environment != '\0' ? from_environment : "/tmp";
  // "/var/tmp//" becomes "/var/tmp", while "//" stops at "/".
  while (directory.size() > 1 && directory.back() == '/') {
    directory.pop_back();
  }
  if (directory.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return Error{os_error_text(errno)};
    }
    std::string absolute = cwd;
    // In the root directory getcwd already gives "/", and another slash would make "//tmp" of
    // "tmp".
    if (absolute.back() != '/') {
      absolute += '/';
    }
    directory = absolute + directory;
  }
  return directory;
}

Result<TemporaryFile> create_temporary_file(const std::string& directory, std::string_view prefix,
                                            std::string_view suffix) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  // mkostemps finds the six X's by counting back the suffix length, and overwrites them in place,
  // so path then holds the real name.
  path.append(prefix).append("XXXXXX").append(suffix);
  // mkostemps draws the six characters from [A-Za-z0-9], creates with
  // O_EXCL and mode 0600, and tries other names while they exist.
  const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return Error{os_error_text(errno)};
  }
  return TemporaryFile{.fd = fd, .path = path};
}

}  // namespace common
