// The file operations every platform implements, run on each: replacing,
// temporary files, listing and identity, reading at offsets.

#include "common/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/directory.hpp"
#include "common/fd.hpp"
#include "common/glob.hpp"
#include "common/interrupt_cleanup.hpp"
#include "common/platform.hpp"
#include "common/temp_file.hpp"
#include "common/testing/temp_dir.hpp"

namespace common {
namespace {

namespace fs = std::filesystem;

// A UTF-8 path as std::filesystem's path, which reads narrow text in the
// Windows code page otherwise.
fs::path utf8_path(const std::string& text) {
  // Each char is copied unchanged into a char8_t, and from a u8string the path constructor takes
  // the text as UTF-8 on each platform.
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A file that cannot be opened reads as an empty string, so the callers compare with non-empty
// text. Binary mode keeps "\r\n" from being turned into "\n" on Windows.
std::string slurp(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a fresh directory of its own and removes it afterwards. Paths are kept as UTF-8
// in std::string, the form the functions under test are given, and pass through utf8_path() where
// std::filesystem needs them.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u8string made = testing::make_temp_dir("files_test.").u8string();
    dir_.assign(made.begin(), made.end());
    // With an empty dir_, at() would build paths at the root of the file system. A fatal failure
    // in SetUp() keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(utf8_path(dir_), ignored);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> names() const { return listing_of(dir_); }
  static std::vector<std::string> listing_of(const std::string& path) {
    std::vector<std::string> result;
    auto listed = directory::list(path);
    EXPECT_TRUE(listed.ok());
    for (const directory::Entry& entry : listed.value()) {
      result.push_back(entry.name);
    }
    // Sorted, so that the expectations do not depend on the order in which the system lists a
    // directory.
    std::sort(result.begin(), result.end());
    return result;
  }

  std::string dir_;
};

TEST_F(Files, ReplaceWritesNewAndExistingFilesWholeAndLeavesNothingElse) {
  // A blank and characters outside ASCII: the name also has to come back unchanged from the
  // listing.
  const std::string name = "caf\u00e9 \u65e5\u672c.conf";
  ASSERT_TRUE(replace_file(at(name), "first\n").ok());
  EXPECT_EQ(slurp(at(name)), "first\n");
  // The pieces are joined without separators: 3 + 0 + 5 + 2 bytes make 10. The last one needs its
  // explicit length, because a C string would end at the NUL.
  const std::string_view pieces[] = {"sec", "", "ond\r\n", std::string_view("\0x", 2)};
  ASSERT_TRUE(replace_file(at(name), pieces).ok());
  EXPECT_EQ(slurp(at(name)), std::string("second\r\n\0x", 10)) << "binary, in order";
  // The target being the sole entry shows that no temporary file was left beside it. The same
  // check is repeated after the two failures.
  EXPECT_EQ(names(), std::vector<std::string>{name});

  EXPECT_FALSE(replace_file(at("missing/x.conf"), "x").ok());
  EXPECT_FALSE(replace_file(dir_, "x").ok()) << "a directory is not replaced";
  EXPECT_EQ(names(), std::vector<std::string>{name});
}

TEST_F(Files, ReplaceWritesADeviceInPlace) {
#ifdef _WIN32
  // NUL has no directory part, so a temporary file beside it would show up in the working
  // directory, which is counted before and after.
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  // A replacement would leave a temporary file beside the device's name.
  const auto before = directory::list(".");
  EXPECT_TRUE(replace_file(device, "discarded").ok());
  const auto after = directory::list(".");
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_EQ(after.value().size(), before.value().size());
}

TEST_F(Files, TemporaryFilesAreNewWithSixRandomCharacters) {
  std::vector<std::string> paths;
  // The files stay in place, so each round has to find a name that the earlier ones have not
  // taken.
  for (int i = 0; i < 20; ++i) {
    auto file = create_temporary_file(dir_, "vessun-serve-", ".conf");
    ASSERT_TRUE(file.ok()) << file.error().message;
    Fd fd(file.value().fd);
    EXPECT_TRUE(write_all(fd.get(), "text\n").ok());
    const std::string name = fs::path(file.value().path).filename().string();
    // 13 characters of prefix, 6 random ones and 5 of suffix make 24, so the random part starts at
    // 13 and the suffix at 19.
    ASSERT_EQ(name.size(), 24u) << name;
    EXPECT_EQ(name.substr(0, 13), "vessun-serve-");
    EXPECT_EQ(name.substr(19), ".conf");
    EXPECT_EQ(name.substr(13, 6).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_EQ(std::find(paths.begin(), paths.end(), file.value().path), paths.end());
    paths.push_back(file.value().path);
  }
  EXPECT_EQ(slurp(paths.front()), "text\n");
  EXPECT_FALSE(create_temporary_file(at("missing"), "x-", "").ok());
}

TEST_F(Files, ListingAndIdentity) {
  ASSERT_TRUE(replace_file(at("a.txt"), "a").ok());
  ASSERT_TRUE(replace_file(at("b.txt"), "bb").ok());
  fs::create_directory(utf8_path(at("sub")));

  auto listed = directory::list(dir_);
  ASSERT_TRUE(listed.ok());
  std::vector<std::pair<std::string, directory::Kind>> entries;
  for (const directory::Entry& entry : listed.value()) {
    entries.emplace_back(entry.name, entry.kind);
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, directory::Kind>>{
                         {"a.txt", directory::Kind::regular_file},
                         {"b.txt", directory::Kind::regular_file},
                         {"sub", directory::Kind::directory}}));

  auto a = directory::status(at("a.txt"));
  // sub is a real directory, so going into it and back leads to the same a.txt. The identity comes
  // from volume and file together, and the spelling of the path plays no part.
  auto a_again = directory::status(at("sub/../a.txt"));
  auto b = directory::status(at("b.txt"));
  ASSERT_TRUE(a.ok() && a_again.ok() && b.ok());
  EXPECT_EQ(a.value().size, 1u);
  EXPECT_EQ(b.value().size, 2u);
  EXPECT_EQ(a.value().volume, a_again.value().volume);
  EXPECT_EQ(a.value().file, a_again.value().file) << "one file under two spellings";
  EXPECT_NE(a.value().file, b.value().file);
  EXPECT_EQ(directory::status(at("sub")).value().kind, directory::Kind::directory);

  auto missing = directory::status(at("missing/x"));
  ASSERT_FALSE(missing.ok());
  // missing is set here although the parent directory is absent as well, not just the last
  // component.
  EXPECT_TRUE(missing.error().missing);
  EXPECT_FALSE(directory::list(at("missing")).ok());
}

TEST_F(Files, ReadAtAndRenameOver) {
  ASSERT_TRUE(replace_file(at("data"), "0123456789").ok());
  {
    Fd fd(files::open_for_reading(at("data")));
    ASSERT_GE(fd.get(), 0);
    char bytes[4] = {};
    // The file has 10 bytes, and each call gives its own offset. From 6 there are exactly 4 bytes
    // left, from 8 just 2, so the count is short, and at 10 the result is 0, which means end of
    // file and not an error.
    EXPECT_EQ(files::read_at(fd.get(), bytes, 4, 6), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(files::read_at(fd.get(), bytes, 4, 8), 2);
    EXPECT_EQ(files::read_at(fd.get(), bytes, 4, 10), 0);
  }
  EXPECT_LT(files::open_for_reading(at("missing")), 0);

  const int created = files::create_new(at("new"));
  ASSERT_GE(created, 0);
  EXPECT_TRUE(write_all(created, "new").ok());
  ::close(created);
  EXPECT_LT(files::create_new(at("new")), 0) << "never an existing file";
  auto renamed = files::rename_over(at("new"), at("data"));
  ASSERT_TRUE(renamed.ok()) << renamed.error().message;
  EXPECT_EQ(slurp(at("data")), "new");
  // The first rename took the name "new" away, so there is nothing left to move. The empty listing
  // below shows that both names are gone.
  EXPECT_FALSE(files::rename_over(at("new"), at("data")).ok());
  files::remove(at("data"));
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// What is done through a directory held open lands in that directory, even
// when its name has been taken over meanwhile: POSIX systems let the
// directory be renamed, Windows refuses while it is held.
TEST_F(Files, OperationsThroughAnOpenDirectoryStayInIt) {
  fs::create_directory(utf8_path(at("site")));
  ASSERT_TRUE(replace_file(at("site/a.txt"), "a").ok());
  auto opened = directory::open_at(directory::kCurrentDirectory, at("site"), true);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  Fd site(opened.value());
  std::error_code refused;
  // The outcome of the rename decides the rest of the test. Where it succeeds, the open directory
  // is now called "held" and a new, empty "site" takes its old name, so an operation that went by
  // the path would land in the wrong one. Where it is refused, the name stays "site".
  fs::rename(utf8_path(at("site")), utf8_path(at("held")), refused);
  const std::string held = refused ? "site" : "held";
  if (!refused) {
    fs::create_directory(utf8_path(at("site")));
  }

  const int created = files::create_new_at(site.get(), ".b.tmp", 0600);
  ASSERT_GE(created, 0);
  EXPECT_TRUE(write_all(created, "b").ok());
  ::close(created);
  EXPECT_LT(files::create_new_at(site.get(), ".b.tmp", 0600), 0) << "never an existing file";
  // Both names are relative to the open directory. Reading the result by way of the held path
  // shows where it landed.
  ASSERT_TRUE(files::rename_at(site.get(), ".b.tmp", "b.txt").ok());
  EXPECT_EQ(slurp(at(held + "/b.txt")), "b");
  Fd read(files::open_for_reading_at(site.get(), "a.txt"));
  EXPECT_GE(read.get(), 0);

  auto listed = directory::list_at(site.get());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 2u);
  EXPECT_EQ(listing_of(at(held)), (std::vector<std::string>{"a.txt", "b.txt"}));
  auto b = directory::status_at(site.get(), "b.txt", false);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value().kind, directory::Kind::regular_file);
  EXPECT_EQ(b.value().size, 1u);
  EXPECT_TRUE(directory::status_at(site.get(), "missing", true).error().missing);
  auto itself = directory::status_of(site.get());
  auto by_name = directory::status(at(held));
  ASSERT_TRUE(itself.ok() && by_name.ok());
  EXPECT_EQ(itself.value().file, by_name.value().file);
  EXPECT_TRUE(directory::open_at(site.get(), "a.txt", false).error().replaced)
      << "a file where a directory was expected";

  files::remove_at(site.get(), "b.txt");
  EXPECT_FALSE(fs::exists(utf8_path(at(held + "/b.txt"))));
  if (!refused) {
    EXPECT_EQ(listing_of(at("site")), std::vector<std::string>{})
        << "the new directory got nothing";
  }
}

// The one way out removes the temporaries that are still registered.
TEST_F(Files, FatalRemovesRegisteredTemporaries) {
  ASSERT_TRUE(replace_file(at("kept"), "kept").ok());
  // EXPECT_EXIT runs the block in a child process, since fatal() ends the process it is called in,
  // and the listing afterwards shows what the child left on disk. The temporary is registered
  // before it is created, so it is at no moment on disk unregistered, and cleanup is still in
  // scope when fatal() is called. "kept" was not registered and has to survive.
  EXPECT_EXIT(
      {
        auto opened = directory::open_at(directory::kCurrentDirectory, dir_, true);
        auto cleanup = InterruptCleanup::watch(opened.value(), ".partial.tmp");
        const int fd = files::create_new_at(opened.value(), ".partial.tmp", 0600);
        (void)write_all(fd, "partial");
        fatal("Error: memory exhausted", "out of memory");
      },
      ::testing::ExitedWithCode(101), "Error: memory exhausted: out of memory");
  EXPECT_EQ(names(), std::vector<std::string>{"kept"});
}

// The glob matcher over the listing of each platform; on Windows a pattern
// may separate its components with backslashes too.
TEST_F(Files, GlobFindsFilesByPattern) {
  ASSERT_TRUE(replace_file(at("a.kdl"), "a").ok());
  ASSERT_TRUE(replace_file(at("b.txt"), "b").ok());
  fs::create_directory(utf8_path(at("sub")));
  ASSERT_TRUE(replace_file(at("sub/c.kdl"), "c").ok());
  const auto matched = [](const std::string& pattern) {
    std::vector<std::string> paths;
    auto found = glob(pattern);
    EXPECT_TRUE(found.ok()) << pattern;
    for (const auto& path : found.value()) {
      EXPECT_TRUE(path.ok()) << path.error().message;
      paths.push_back(path.value());
    }
    return paths;
  };
  // The matches join the pattern's components with "/".
  const auto slashed = [](std::string path) {
    // The temporary directory's path can have backslashes on Windows, while the matches are
    // expected with "/".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  const std::string root = slashed(dir_);
  EXPECT_EQ(matched(root + "/*.kdl"), std::vector<std::string>{root + "/a.kdl"});
  // "**" also stands for no directory at all, which is why a.kdl in the root matches beside
  // sub/c.kdl.
  EXPECT_EQ(matched(root + "/**/*.kdl"),
            (std::vector<std::string>{root + "/a.kdl", root + "/sub/c.kdl"}));
#ifdef _WIN32
  std::string backslashed = root;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(matched(backslashed + "\\sub\\*.kdl"), std::vector<std::string>{root + "/sub/c.kdl"});
#endif
}

}  // namespace
}  // namespace common
