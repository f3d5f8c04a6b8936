/*
 * Thin wrappers over the system's file calls, by path or by name within an open directory.
 * Together they allow a file to be written under a new name and then renamed over its target.
 * Functions returning a descriptor or a count pass on -1 and leave the reason in errno.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/platform.hpp"

namespace common::files {

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Leaves the descriptor's own position alone. The count may be smaller than asked, and is 0 at the
// end of the file.
long long read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

int create_new(const std::string& path) {
  // O_EXCL makes a name already taken, even by a dangling link, fail with EEXIST.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

Result<Ok> rename_over(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Error{os_error_text(errno)};
  }
  return Ok{};
}

void remove(const std::string& path) { ::unlink(path.c_str()); }

std::optional<unsigned> permissions_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    // Drops the file type: 0100644 becomes 0644.
    return static_cast<unsigned>(st.st_mode & 07777);
  }
  return std::nullopt;
}

int open_for_reading_at(int directory, const std::string& name) {
  return ::openat(directory, name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

// The umask still clears bits of the mode; set_permissions() is not subject to it.
int create_new_at(int directory, const std::string& name, unsigned mode) {
  return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
}

// renameat replaces a link at the target itself; it never follows it.
Result<Ok> rename_at(int directory, const std::string& from, const std::string& to) {
  if (::renameat(directory, from.c_str(), directory, to.c_str()) != 0) {
    return Error{os_error_text(errno)};
  }
  return Ok{};
}

void remove_at(int directory, const std::string& name) { ::unlinkat(directory, name.c_str(), 0); }

std::optional<unsigned> permissions_at(int directory, const std::string& name) {
  struct stat st {};
  // A link is not followed, so it yields nothing, as does a directory.
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    return static_cast<unsigned>(st.st_mode & 07777);
  }
  return std::nullopt;
}

int set_permissions(int fd, unsigned bits) { return ::fchmod(fd, static_cast<mode_t>(bits)); }

}  // namespace common::files
