#pragma once

// Small file helpers for the tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/testing/temp_dir.hpp"

namespace precompress_test {

using common::testing::TempDir;

// A UTF-8 path as the file system's path type, which otherwise reads
// narrow text in the Windows code page.
inline std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(fs_path(path).parent_path());
  std::ofstream(fs_path(path), std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(fs_path(path), ignored));
}

// Text that compresses like a page does but is not a short repetition:
// `size` bytes from a fixed pseudo-random walk over words.
inline std::string sample_text(std::size_t size, unsigned seed = 1) {
  static const char* const kWords[] = {
      "<div class=\"item\">", "lorem", "ipsum", "dolor", "</div>\n",  "function(", "return ",
      "{ color: #333; }",     "\n",    "sit",   "amet",  "0123456789"};
  std::string text;
  unsigned state = seed * 2654435761U + 1;
  while (text.size() < size) {
    state = state * 1103515245U + 12345U;
    text += kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
    if ((state >> 8) % 7 == 0) {
      text += static_cast<char>('a' + (state >> 20) % 26);
    }
  }
  text.resize(size);
  return text;
}

}  // namespace precompress_test
