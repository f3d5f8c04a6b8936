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

// A fresh directory per test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() : path_(make_temp_dir("vessun_test.").string()) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // Restore access first so that a test that took it away can be cleaned.
    ::chmod(path_.c_str(), 0755);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms(0755), ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace common::testing
