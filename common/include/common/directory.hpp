#pragma once

// Directory listing and the identity of files, for the walks of the glob
// matcher and the precompressor.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace common::directory {

enum class Kind { regular_file, directory, symbolic_link, other };

// Whether c separates the components of a path: "/", and on Windows "\\" too.
bool is_separator(char32_t c);

// An entry as the directory lists it: a symbolic link is not followed.
struct Entry {
  std::string name;
  Kind kind = Kind::other;
};

// The entries of a directory without "." and "..", in the order the system
// lists them; the error is os_error_text.
Result<std::vector<Entry>> list(const std::string& path);

// What a path names, symbolic links followed (never Kind::symbolic_link).
// Two paths name the same file when volume and file agree: device and inode
// numbers on POSIX systems, volume serial number and file index on Windows.
struct Status {
  Kind kind = Kind::other;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
};

struct StatusError {
  // The path or one of its directories does not exist.
  bool missing = false;
  // os_error_text.
  std::string message;
};

Result<Status, StatusError> status(const std::string& path);

// Directories held open, so that a walk looks names up in the very
// directory it listed and not through a path that may lead elsewhere by
// then: a descriptor on POSIX systems; on Windows a descriptor of a handle
// held without delete sharing, so that neither the directory nor, while a
// handle below them is open, its ancestors can be renamed or removed.
// Closed with ::close.
inline constexpr int kCurrentDirectory = -100;

struct OpenError {
  // The name is not a directory now, or a link where none was followed.
  bool replaced = false;
  // os_error_text.
  std::string message;
};

// Opens the directory `name` in `parent` (kCurrentDirectory for a path as
// given). Unless `follow`, a symbolic link there (any reparse point on
// Windows, junctions included) is refused as replaced.
Result<int, OpenError> open_at(int parent, const std::string& name, bool follow);

// What an open file or directory is.
Result<Status> status_of(int fd);

// list() of an open directory.
Result<std::vector<Entry>> list_at(int directory);

// status() of a name in an open directory, links followed or not (then a
// link is Kind::symbolic_link). `missing` covers, beyond what is not there,
// what cannot be seen: a link loop, no access.
Result<Status, StatusError> status_at(int directory, const std::string& name, bool follow);

}  // namespace common::directory
