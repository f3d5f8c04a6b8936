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

}  // namespace common::directory
