/*
 * Checks that open_directory reopens a recorded directory by way of its parent record and refuses
 * a different one under the same name. The records are built by hand from a stat of a real tree,
 * so no walk is needed. Each case opens the untouched directory first, then swaps in a link to
 * another one and expects an error.
 */
#include "directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_files.hpp"

namespace precompress {
namespace {

using precompress_test::TempDir;

// stat follows links, so the record of a linked directory carries the device and inode of the
// directory it leads to, not those of the link.
std::shared_ptr<const Directory> seen(std::shared_ptr<const Directory> parent, std::string name,
                                      const std::string& path, bool through_link) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return std::make_shared<const Directory>(Directory{.parent = std::move(parent),
                                                     .name = std::move(name),
                                                     .through_link = through_link,
                                                     .device = st.st_dev,
                                                     .inode = st.st_ino});
}

ino_t inode_of_fd(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st.st_ino;
}

// Directories the walk saw but no job has open any more are reopened from
// their parents, and only when they are still the directories seen.
TEST(Directory, AReopenedDirectoryMustBeTheOneTheWalkSaw) {
  const struct {
    const char* name;
    bool through_link;
  } cases[] = {{"sub", false}, {"lib", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "site/sub");
    std::filesystem::create_directories(dir / "library");
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "library", dir / "site/lib");
    const auto top = seen(nullptr, dir / "site", dir / "site", false);
    const std::string path = dir / ("site/" + std::string(row.name));
    {
      auto open = open_directory(seen(top, row.name, path, row.through_link));
      ASSERT_TRUE(open.ok()) << open.error().message;
      struct stat st {};
      ::stat(path.c_str(), &st);
      EXPECT_EQ(inode_of_fd(open.value().fd()), st.st_ino);
    }
    // Taken before the swap, so the record still holds the old inode once the name leads to
    // elsewhere.
    const auto before_swap = seen(top, row.name, path, row.through_link);
    // Removing takes away just the link, while the real directory is moved aside; either way the
    // name is free for the new link.
    if (row.through_link) {
      std::filesystem::remove(path);
    } else {
      std::filesystem::rename(path, path + ".old");
    }
    std::filesystem::create_directory_symlink(dir / "elsewhere", path);
    auto refused = open_directory(before_swap);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Directory replaced after it was listed");
  }
}

}  // namespace
}  // namespace precompress
