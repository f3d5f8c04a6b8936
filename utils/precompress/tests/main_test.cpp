// Runs the built program on small trees and checks what it prints and writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/directory.hpp"
#include "common/system.hpp"
#include "common/testing/os_errors.hpp"
#include "common/testing/posix_only.hpp"
#include "common/testing/run_program.hpp"
#include "decoders.hpp"
#include "test_files.hpp"

namespace {

using precompress_test::exists;
using precompress_test::read_text;
using precompress_test::TempDir;
using precompress_test::write_text;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Options {
  // Added to (or, with an empty value, removed from) the environment.
  std::map<std::string, std::string> env;
  // Run as an unprivileged user, so that file permissions apply under root.
  bool unprivileged = false;
};

Outcome run(const std::vector<std::string>& args, const Options& options = {}) {
  common::testing::Run call{
      .program = PRECOMPRESS_BINARY,
      .args = args,
      .env_remove = {"OMP_*"},
      .unprivileged = options.unprivileged,
  };
  for (const auto& [name, value] : options.env) {
    call.env_remove.push_back(name);
    if (!value.empty()) {
      call.env_add.push_back(name + "=" + value);
    }
  }
  const common::testing::RunResult result = common::testing::run_program(call);
  return Outcome{.status = result.shell_status(), .out = result.out, .err = result.err};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

std::string announcement(const std::string& path) { return "Compressing asset at " + path + "..."; }

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Every name below `root`, relative to it, sorted.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  return sorted(names);
}

const char* const kSuffixes[] = {"gz", "deflate", "br", "zst"};

// Checks that each of the four siblings decodes to the asset.
void expect_siblings_decode(const std::string& asset) {
  SCOPED_TRACE(asset);
  const std::string content = read_text(asset);
  EXPECT_EQ(precompress_test::gunzip(read_text(asset + ".gz")), content);
  EXPECT_EQ(precompress_test::inflate_raw(read_text(asset + ".deflate")), content);
  EXPECT_EQ(precompress_test::unbrotli(read_text(asset + ".br"), content.size()), content);
  EXPECT_EQ(precompress_test::unzstd(read_text(asset + ".zst"), content.size()), content);
}

std::uint64_t inode_of(const std::string& path) {
  auto status = common::directory::status(path);
  return status.ok() ? status.value().file : 0;
}

TEST(Precompress, WritesSiblingsOfTakenFilesOnlyAndRewritesThemOnTheSecondRun) {
  TempDir dir;
  std::vector<std::string> taken = {
      "site.css", "README",      ".htaccess", "name.",          "PHOTO.PNG",
      "data.GZ",  "site.min.js", "empty.txt", "blog/post.html", "blog/2024/index.html"};
  std::vector<std::string> skipped = {"photo.png",       "archive.tar.gz",
                                      "page.html.br",    "bundle.js.zst",
                                      "old.css.deflate", "media.zip/inside.css"};
  if (!common::testing::kPosix) {
    // Windows drops a name's final dot, and one folder there cannot hold two
    // names that differ in case only.
    std::erase(taken, "name.");
    std::erase(skipped, "photo.png");
  }
  unsigned seed = 1;
  for (const std::string& name : taken) {
    write_text(dir / name, name == "empty.txt" ? "" : precompress_test::sample_text(3000, seed++));
  }
  for (const std::string& name : skipped) {
    write_text(dir / name, "already compressed");
  }

  std::vector<std::string> expected_tree;
  std::vector<std::string> expected_out;
  for (const std::string& name : taken) {
    expected_tree.push_back(name);
    for (const char* suffix : kSuffixes) {
      expected_tree.push_back(name + "." + suffix);
    }
    expected_out.push_back(announcement(dir / name));
  }
  expected_tree.insert(expected_tree.end(), skipped.begin(), skipped.end());
  expected_tree.insert(expected_tree.end(), {"blog", "blog/2024", "media.zip"});

  const Outcome first = run({"-t", "4", dir.path()});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(sorted(lines(first.out)), sorted(expected_out));
  EXPECT_EQ(tree(dir.path()), sorted(expected_tree));
  for (const std::string& name : taken) {
    expect_siblings_decode(dir / name);
  }

  const std::uint64_t before = inode_of(dir / "site.css.gz");
  const Outcome second = run({dir.path()});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(sorted(lines(second.out)), sorted(expected_out));
  EXPECT_EQ(tree(dir.path()), sorted(expected_tree));
  EXPECT_NE(inode_of(dir / "site.css.gz"), before) << "the sibling was not rewritten";
  expect_siblings_decode(dir / "site.css");
}

// Names outside ASCII, given as arguments and met in a walk, reach the
// files (Windows passes them to a program in UTF-16).
TEST(Precompress, NamesBeyondAsciiOnTheCommandLineAndInAWalk) {
  TempDir dir;
  write_text(dir / "caf\u00e9/\u00fcber.css", precompress_test::sample_text(2000));
  write_text(dir / "na\u00efve \u65e5\u672c.js", precompress_test::sample_text(2000, 2));
  const Outcome result = run({dir / "na\u00efve \u65e5\u672c.js", dir / "caf\u00e9"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{announcement(dir / "na\u00efve \u65e5\u672c.js"),
                                      announcement(dir / "caf\u00e9/\u00fcber.css")}));
  expect_siblings_decode(dir / "na\u00efve \u65e5\u672c.js");
  expect_siblings_decode(dir / "caf\u00e9/\u00fcber.css");
}

TEST(Precompress, NamedFilesAreTakenWhateverTheirExtension) {
  TempDir dir;
  write_text(dir / "logo.png", "not really a png");
  write_text(dir / "page.html.gz", "not really gzip");
  const Outcome result = run({dir / "logo.png", dir / "page.html.gz"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{announcement(dir / "logo.png"),
                                                         announcement(dir / "page.html.gz")}));
  expect_siblings_decode(dir / "logo.png");
  expect_siblings_decode(dir / "page.html.gz");
}

TEST(Precompress, PathErrorsStopTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  write_text(dir / "site/a.css", "a");
  write_text(dir / "site/b.js", "b");
  struct Row {
    std::string path;
  };
  std::vector<Row> cases = {{"missing"}};
  if (common::testing::kPosix) {
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    cases.push_back({dir / "dangling"});
  }
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    const Outcome result = run({dir / "site", row.path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error obtaining paths at " + row.path + ": Invalid path\n");
    EXPECT_FALSE(exists(dir / "site/a.css.gz"));
  }
}

TEST(Precompress, DirectoryWithoutAssetsPrintsNothing) {
  TempDir dir;
  write_text(dir / "images/logo.png", "png");
  std::filesystem::create_directory(dir / "nothing");
  const Outcome result = run({dir / "images", dir / "nothing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"images", "images/logo.png", "nothing"}));
}

unsigned logical_processors() { return static_cast<unsigned>(common::system::processor_count()); }

TEST(Precompress, WorkerCount) {
  TempDir dir;
  write_text(dir / "a.css", "a");
  const struct {
    std::vector<std::string> args;
    std::string omp_num_threads;
    unsigned expected;
  } cases[] = {
      {{}, "", 64},
      {{}, "3", 64},
      {{"-t", "0"}, "3", 3},
      {{"-t", "0"}, "", logical_processors()},
      {{"-t", "1"}, "", 1},
      {{"--threads", "1000"}, "", 255},
      {{"-t", "8", "-t", "2"}, "", 8},
      {{"-t", "+5"}, "", 5},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = row.args;
    args.push_back(dir / "a.css");
    SCOPED_TRACE(testing::PrintToString(args) + " OMP_NUM_THREADS=" + row.omp_num_threads);
    // The pool prints one line per worker when it starts (the GNU runtime on
    // standard error, LLVM's on standard output).
    const Outcome result = run(args, {.env = {{"OMP_NUM_THREADS", row.omp_num_threads},
                                              {"OMP_DISPLAY_AFFINITY", "TRUE"},
                                              {"OMP_AFFINITY_FORMAT", "worker of team %N"}}});
    EXPECT_EQ(result.status, 0);
    std::multiset<std::string> workers;
    for (const std::string& line : lines(result.out + result.err)) {
      if (line.rfind("worker of team ", 0) == 0) {
        workers.insert(line);
      }
    }
    const std::string expected_line = "worker of team " + std::to_string(row.expected);
    EXPECT_EQ(workers.count(expected_line), workers.size());
    if (row.expected == 1) {
      // The GNU runtime runs a team of one on the calling thread and prints nothing.
      EXPECT_LE(workers.size(), 1u);
    } else {
      EXPECT_EQ(workers.size(), row.expected);
    }
  }
}

TEST(Precompress, CommandLineErrorsAndVersion) {
  TempDir dir;
  write_text(dir / "a.css", "a");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"-t", "-1", dir / "a.css"}, 2},
      {{"-t", "many", dir / "a.css"}, 2},
      {{"-t", "18446744073709551616", dir / "a.css"}, 2},
      {{"--level", "9", dir / "a.css"}, 2},
      {{"-t", "-1", "missing"}, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const Outcome result = run(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("error:"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(exists(dir / "a.css.gz"));
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vessun-precompress 3.0.0-rc.11\n");
}

TEST(Precompress, AnnouncesInCommandLineOrderWhateverTheWorkerCount) {
  TempDir dir;
  // Sizes in another order than the names, so the largest-first start of the
  // jobs would show if it leaked into the announcements.
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"c.html", 20000}, {"a.css", 100}, {"d.js", 300000}, {"b.svg", 5000}, {"e.txt", 0}};
  std::vector<std::string> expected;
  for (const auto& [name, size] : files) {
    write_text(dir / name, precompress_test::sample_text(size));
    expected.push_back(announcement(dir / name));
  }
  for (const char* workers : {"1", "2", "64"}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> command = {"-t", workers};
    for (const auto& [name, size] : files) {
      command.push_back(dir / name);
    }
    const Outcome result = run(command);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines(result.out), expected);
    for (const auto& [name, size] : files) {
      expect_siblings_decode(dir / name);
    }
  }
}

TEST(Precompress, FileReachedTwiceIsCompressedOnceAndLinkLoopsEnd) {
  VESSUN_POSIX_ONLY("symbolic links to directories need privileges there");
  TempDir dir;
  write_text(dir / "site/a.css", "a { }");
  write_text(dir / "site/sub/b.js", "let b;");
  std::filesystem::create_directory_symlink("..", dir / "site/sub/up");
  std::filesystem::create_directory_symlink(".", dir / "site/self");
  const Outcome result =
      run({dir / "site/a.css", dir / "site", dir / "site/sub", dir / "site/a.css"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{announcement(dir / "site/a.css"),
                                                         announcement(dir / "site/sub/b.js")}));
  expect_siblings_decode(dir / "site/a.css");
  expect_siblings_decode(dir / "site/sub/b.js");
}

// A temporary file is hidden and ends in a suffix of ours; none may be left.
std::vector<std::string> hidden_files(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& name : tree(root)) {
    if (std::filesystem::path(name).filename().string().front() == '.') {
      found.push_back(name);
    }
  }
  return found;
}

TEST(Precompress, FailingJobEndsTheRunWithOneLineAndLeavesNoTemporaryFiles) {
  TempDir dir;
  // The large file's job is still encoding when the small ones fail.
  write_text(dir / "site/large.js", precompress_test::sample_text(4 << 20));
  std::vector<std::string> failing;
  for (const char* name : {"a.css", "b.css", "c.css"}) {
    const std::string asset = dir / ("site/" + std::string(name));
    write_text(asset, "body { }");
    std::filesystem::create_directory(asset + ".gz");
    failing.push_back(asset);
  }
  const Outcome result = run({"-t", "4", dir / "site"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines(result.out).size(), 4u) << "every announcement is flushed";
  const auto errors = lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  bool named = false;
  for (const std::string& asset : failing) {
    named |= common::testing::is_text_here(
        errors[0], "Error compressing asset at " + asset + ": Is a directory (os error 21)");
  }
  EXPECT_TRUE(named) << errors[0];
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(exists(dir / "site/large.js.zst"));
}

TEST(Precompress, PermissionFailures) {
  VESSUN_POSIX_ONLY("permission bits");
  TempDir dir;
  // Under root the program runs as nobody, who must reach the tree.
  ::chmod(dir.path().c_str(), 0755);
  write_text(dir / "readonly/a.css", "a { }");
  write_text(dir / "readonly/b.css", "b { }");
  ::chmod((dir / "readonly").c_str(), 0555);
  write_text(dir / "site/ok.css", "x");
  write_text(dir / "site/locked/secret.css", "x");
  ::chmod((dir / "site/locked").c_str(), 0);

  const Outcome unwritable = run({dir / "readonly"}, {.unprivileged = true});
  EXPECT_EQ(unwritable.status, 1);
  const auto errors = lines(unwritable.err);
  ASSERT_EQ(errors.size(), 1u) << unwritable.err;
  EXPECT_TRUE(errors[0] == "Error compressing asset at " + (dir / "readonly/a.css") +
                               ": Permission denied (os error 13)" ||
              errors[0] == "Error compressing asset at " + (dir / "readonly/b.css") +
                               ": Permission denied (os error 13)")
      << errors[0];
  EXPECT_EQ(sorted(lines(unwritable.out)),
            (std::vector<std::string>{announcement(dir / "readonly/a.css"),
                                      announcement(dir / "readonly/b.css")}));

  const Outcome unlistable = run({dir / "site"}, {.unprivileged = true});
  EXPECT_EQ(unlistable.status, 1);
  EXPECT_EQ(unlistable.out, "");
  EXPECT_EQ(unlistable.err,
            "Error obtaining paths at " + (dir / "site") + ": Permission denied (os error 13)\n");
  EXPECT_FALSE(exists(dir / "site/ok.css.gz"));
}

}  // namespace
