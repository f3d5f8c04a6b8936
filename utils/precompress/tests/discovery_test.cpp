/*
 * Checks how named paths become the list of assets to compress. Name rules come first, tested on
 * plain strings: what counts as an extension and which extensions are skipped. The later tests
 * build real trees in a temporary directory and collect them, covering order, links, loops,
 * special files and a directory that cannot be listed. The last one joins several collections, as
 * main does, and removes the duplicates.
 */
#include "discovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/unprivileged.hpp"
#include "test_files.hpp"

namespace precompress {
namespace {

using precompress_test::TempDir;
using precompress_test::write_text;

// Directory listings come in no fixed order, so tests that care just about which files were found
// compare sorted paths.
std::vector<std::string> sorted_paths(const std::vector<Asset>& assets) {
  std::vector<std::string> paths;
  for (const Asset& asset : assets) {
    paths.push_back(asset.path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Two results must stay apart: "name." has an extension that is empty, while a name without a dot,
// or with its sole dot in front, has none. Dots in parent directories do not count, so
// "a.b/README" has none either.
TEST(Discovery, ExtensionOfFinalName) {
  const struct {
    const char* path;
    std::optional<std::string_view> expected;
  } cases[] = {
      {.path = "site.css", .expected = "css"},
      {.path = "archive.tar.gz", .expected = "gz"},
      {.path = "dir/site.min.js", .expected = "js"},
      {.path = ".htaccess", .expected = std::nullopt},
      {.path = "README", .expected = std::nullopt},
      {.path = "name.", .expected = ""},
      {.path = "..", .expected = std::nullopt},
      {.path = "a/..", .expected = std::nullopt},
      {.path = "dir/", .expected = std::nullopt},
      {.path = "a.b/README", .expected = std::nullopt},
      {.path = "a/.hidden.txt", .expected = "txt"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(extension_of(row.path), row.expected);
  }
}

// The last extension decides, so "archive.tar.gz" is skipped for its "gz". The name ".png" is kept
// because its leading dot starts no extension, and "x.pn" and "x.pngx" rule out matching by
// prefix. The bytes ff fe are not valid UTF-8 and must simply match nothing.
TEST(Discovery, SkipTestIsExactAndCaseSensitive) {
  const struct {
    const char* name;
    bool skipped;
  } cases[] = {
      {.name = "photo.png", .skipped = true},
      {.name = "archive.tar.gz", .skipped = true},
      {.name = "page.html.br", .skipped = true},
      {.name = "bundle.js.zst", .skipped = true},
      {.name = "page.html.deflate", .skipped = true},
      {.name = "x.vbox-extpack", .skipped = true},
      {.name = "a.7z", .skipped = true},
      {.name = "PHOTO.PNG", .skipped = false},
      {.name = "data.GZ", .skipped = false},
      {.name = "site.min.js", .skipped = false},
      {.name = ".htaccess", .skipped = false},
      {.name = "README", .skipped = false},
      {.name = "name.", .skipped = false},
      {.name = ".png", .skipped = false},
      {.name = "x.pn", .skipped = false},
      {.name = "x.pngx", .skipped = false},
      {.name = "x.\xff\xfe", .skipped = false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_skipped(row.name), row.skipped);
  }
}

// The skip rule applies to directories too: media.zip is not entered, so inside.css is absent
// although its own name would pass. The empty directory adds nothing and is no error. The expected
// list is in byte order, with capitals before small letters.
TEST(Discovery, WalkTakesFilesAndSkipsFormatsAndDirectoriesByName) {
  TempDir dir;
  for (const char* name :
       {"site.css", "README", ".htaccess", "name.", "PHOTO.PNG", "data.GZ", "site.min.js",
        "photo.png", "archive.tar.gz", "page.html.br", "bundle.js.zst", "sub/page.html",
        "sub/deeper/app.js", "sub/deeper/font.woff2.gz", "media.zip/inside.css"}) {
    write_text(dir / name, "x");
  }
  std::filesystem::create_directory(dir / "empty");
  auto collected = collect_asset_paths(dir.path());
  ASSERT_TRUE(collected.ok()) << collected.error().message;
  const std::vector<std::string> expected = {
      dir / ".htaccess",    dir / "PHOTO.PNG", dir / "README",      dir / "data.GZ",
      dir / "name.",        dir / "site.css",  dir / "site.min.js", dir / "sub/deeper/app.js",
      dir / "sub/page.html"};
  EXPECT_EQ(sorted_paths(collected.value()), expected);
}

TEST(Discovery, WalkIsPreOrderAndKeepsThePathAsGiven) {
  TempDir dir;
  write_text(dir / "site/a/one.css", "1");
  write_text(dir / "site/a/b/two.css", "22");
  write_text(dir / "site/a/b/three.css", "333");
  write_text(dir / "site/four.css", "4444");
  // The trailing slash is deliberate: results must begin with the path exactly as given, yet
  // joining a name to it must not produce a double slash.
  const std::string given = dir / "site/";
  auto collected = collect_asset_paths(given);
  ASSERT_TRUE(collected.ok()) << collected.error().message;
  const auto& assets = collected.value();
  ASSERT_EQ(assets.size(), 4u);
  // The files below a directory stand together, in the walk, where it stood.
  std::vector<std::size_t> in_b;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    EXPECT_EQ(assets[i].path.rfind(given, 0), 0u) << assets[i].path;
    EXPECT_EQ(assets[i].path.find("//"), std::string::npos) << assets[i].path;
    if (assets[i].path.find("/a/b/") != std::string::npos) {
      in_b.push_back(i);
    }
  }
  // Whether one.css comes before or after the files of b is left open; what matters is that
  // nothing stands between two.css and three.css.
  ASSERT_EQ(in_b.size(), 2u);
  EXPECT_EQ(in_b[1], in_b[0] + 1);
  // The four files have the different sizes 1 to 4, so a size recorded for the wrong file would
  // show.
  for (const Asset& asset : assets) {
    EXPECT_EQ(asset.size, std::filesystem::file_size(asset.path));
  }
}

// A file named directly is taken whatever its extension, so logo.png is collected here though a
// walk would skip it. A directory with nothing but skipped files gives an empty list, not an
// error. A missing path, a dangling link and a fifo all give the same message.
TEST(Discovery, NamedPaths) {
  TempDir dir;
  write_text(dir / "logo.png", "png");
  std::filesystem::create_directory(dir / "only_skipped");
  write_text(dir / "only_skipped/a.gz", "");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  ::mkfifo((dir / "fifo").c_str(), 0600);

  const struct {
    std::string path;
    std::vector<std::string> expected;
    std::optional<std::string> error;
  } cases[] = {
      {.path = dir / "logo.png", .expected = {dir / "logo.png"}, .error = std::nullopt},
      {.path = dir / "only_skipped", .error = std::nullopt},
      {.path = dir / "missing", .error = "Invalid path"},
      {.path = dir / "dangling", .error = "Invalid path"},
      {.path = dir / "fifo", .error = "Invalid path"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    auto collected = collect_asset_paths(row.path);
    if (row.error) {
      ASSERT_FALSE(collected.ok());
      EXPECT_EQ(collected.error().message, *row.error);
    } else {
      ASSERT_TRUE(collected.ok()) << collected.error().message;
      EXPECT_EQ(sorted_paths(collected.value()), row.expected);
    }
  }
}

// Linked files and directories are listed under the link's path, so style.css appears a second
// time as alias.css. The links "up" and "self" both lead back to site, which is already being
// walked, and add nothing. Inside a walk a broken link or a fifo is passed over, whereas naming
// one directly is an error.
TEST(Discovery, LinksAreFollowedAndLoopsAreNotWalkedAgain) {
  TempDir dir;
  write_text(dir / "site/real/page.html", "p");
  write_text(dir / "site/real/style.css", "s");
  write_text(dir / "elsewhere/lib.js", "l");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "site/lib");
  std::filesystem::create_symlink(dir / "site/real/style.css", dir / "site/alias.css");
  std::filesystem::create_symlink(dir / "site/gone.css", dir / "site/broken.css");
  std::filesystem::create_directory_symlink("..", dir / "site/real/up");
  std::filesystem::create_directory_symlink(".", dir / "site/self");
  ::mkfifo((dir / "site/pipe.css").c_str(), 0600);

  auto collected = collect_asset_paths(dir / "site");
  ASSERT_TRUE(collected.ok()) << collected.error().message;
  const std::vector<std::string> expected = {dir / "site/alias.css", dir / "site/lib/lib.js",
                                             dir / "site/real/page.html",
                                             dir / "site/real/style.css"};
  EXPECT_EQ(sorted_paths(collected.value()), expected);
}

TEST(Discovery, UnlistableSubdirectoryFailsTheWholeCollection) {
  TempDir dir;
  write_text(dir / "site/ok.css", "x");
  write_text(dir / "site/locked/secret.css", "x");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "site").c_str(), 0755);
  ::chmod((dir / "site/locked").c_str(), 0);
  // Mode 0 does not stop a privileged user from listing a directory, so the check has to run
  // without privileges. The readable ok.css does not rescue the result: one failed listing fails
  // the collection.
  EXPECT_TRUE(common::testing::holds_without_privileges([&] {
    auto collected = collect_asset_paths(dir / "site");
    return !collected.ok() && collected.error().message == "Permission denied (os error 13)";
  }));
}

// Identity is that of the file, not of the path: link.css leads to a.css, which came earlier, so
// it is dropped. Four entries b, a, link, b thus shrink to b, a, in order of first appearance and
// not sorted.
TEST(Discovery, DuplicatesKeepTheirFirstPlace) {
  TempDir dir;
  write_text(dir / "a.css", "a");
  write_text(dir / "b.css", "b");
  std::filesystem::create_symlink(dir / "a.css", dir / "link.css");
  std::vector<Asset> assets;
  for (const std::string& path : {dir / "b.css", dir / "a.css", dir / "link.css", dir / "b.css"}) {
    auto collected = collect_asset_paths(path);
    ASSERT_TRUE(collected.ok());
    assets.insert(assets.end(), collected.value().begin(), collected.value().end());
  }
  std::vector<std::string> paths;
  for (const Asset& asset : remove_duplicates(assets)) {
    paths.push_back(asset.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "b.css", dir / "a.css"}));
}

}  // namespace
}  // namespace precompress
