#pragma once

// File operations below whole-file reading and replacing (platform.hpp), for
// programs that stream into files of their own: paths are UTF-8, files are
// binary and never inherited by started programs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace common::files {

// Opens an existing file for reading; -1 with errno set on failure.
int open_for_reading(const std::string& path);

// Reads up to size bytes at offset without moving the descriptor's position,
// so that several threads can read one file; -1 with errno set on failure.
long long read_at(int fd, void* data, std::size_t size, std::uint64_t offset);

// Creates a file that does not exist yet, for writing, with what the umask
// allows of mode 0666; -1 with errno set on failure (EEXIST when it exists).
int create_new(const std::string& path);

// Renames from over to, replacing a file there; the error is the system's
// text of the failure.
Result<Ok> rename_over(const std::string& from, const std::string& to);

// Removes a file; a failure is ignored, as it only leaves a file behind.
void remove(const std::string& path);

// The permission bits of an open file, for a replacement to keep; none where
// the system has no such bits (Windows).
std::optional<unsigned> permissions_of(int fd);
// Gives an open file permission bits from permissions_of(); 0 or -1 with
// errno.
int set_permissions(int fd, unsigned bits);

// Relative to a directory open as `directory` (common::directory::open_at),
// never through a path; -1 or a failure as above.
//
// Opens a file for reading, following a link there.
int open_for_reading_at(int directory, const std::string& name);
// Creates a new file, only readable and writable as `mode` allows (the
// umask too); whatever stands at the name, a link included, is EEXIST.
int create_new_at(int directory, const std::string& name, unsigned mode);
// Renames within the directory, replacing whatever is at `to` (a link
// itself, never its target).
Result<Ok> rename_at(int directory, const std::string& from, const std::string& to);
void remove_at(int directory, const std::string& name);
// The permission bits of a regular file at the name, a link not followed;
// none where it is missing or not a regular file.
std::optional<unsigned> permissions_at(int directory, const std::string& name);

}  // namespace common::files
