#pragma once

// Turns a path from the command line into the files that get encoded
// siblings: a file is taken as it is, a directory is walked depth-first in
// listing order, leaving out already-compressed formats and our own outputs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "directory.hpp"

namespace precompress {

// One file to encode, by its name in the directory the walk found it in.
// `path` is what the user reads; the size orders the jobs; device and inode
// tell two paths to the same file apart from two files.
struct Asset {
  std::string path;
  std::shared_ptr<const Directory> directory;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The extensions of the siblings this program writes.
inline constexpr std::array<std::string_view, 4> kOwnSuffixes = {"gz", "br", "zst", "deflate"};

// Formats that are compressed already; sorted in byte order.
extern const std::array<std::string_view, 123> NON_COMPRESSIBLE_EXTENSIONS;

// The text after the last "." of the path's final name, unless that "." is
// the name's first character; nothing for a name without one, for ".." and
// for a path that ends in a separator.
std::optional<std::string_view> extension_of(std::string_view path);

// True when a walk leaves the entry out: its extension is valid UTF-8 and is
// one of our suffixes or a non-compressible format (exact, case-sensitive).
bool is_skipped(std::string_view name);

// The assets of one command-line path, or the first error met on the way:
// the system's error text, or "Invalid path" for a path that is neither a
// regular file nor a directory. A file named here is taken even when a walk
// would skip it. A directory link back to one of its own ancestors is not
// walked again. The walk goes from descriptor to descriptor, so neither the
// depth of the tree nor the length of its paths limits it.
common::Result<std::vector<Asset>> collect_asset_paths(const std::string& path);

// The list without the second and later paths to a file already listed.
std::vector<Asset> remove_duplicates(std::vector<Asset> assets);

}  // namespace precompress
