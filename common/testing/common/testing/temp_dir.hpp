#pragma once

// A new directory of a test's own below the system's temporary directory.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace common::testing {

// PREFIX and six random letters or digits; an empty path when no directory
// could be made.
inline std::filesystem::path make_temp_dir(std::string_view prefix) {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) {
      name += kCharacters[generator() % (sizeof kCharacters - 1)];
    }
    if (std::filesystem::create_directory(base / name, error)) {
      return base / name;
    }
  }
  return {};
}

}  // namespace common::testing
