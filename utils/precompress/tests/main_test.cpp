// Runs the built program on small trees and checks what it prints and writes.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/directory.hpp"
#include "common/fd.hpp"
#include "common/system.hpp"
#include "common/testing/lines.hpp"
#ifndef _WIN32
#include "common/testing/open_gate.hpp"
#endif
#include "common/testing/os_errors.hpp"
#include "common/testing/posix_only.hpp"
#include "common/testing/run_program.hpp"
#include "decoders.hpp"
#include "test_files.hpp"

namespace {

using common::testing::lines;
using precompress_test::exists;
using precompress_test::read_text;
using precompress_test::TempDir;
using precompress_test::write_text;

using Outcome = common::testing::RunResult;

// Settings for one call of run(). The defaults change nothing, so a test names just the fields it
// needs, as in `{.unprivileged = true}`.
struct Options {
  // Added to (or, with an empty value, removed from) the environment.
  std::map<std::string, std::string> env;
  // Run as an unprivileged user, so that file permissions apply under root.
  bool unprivileged = false;
  // In place of the output pipe, e.g. a FIFO the test reads at its own pace.
  std::string stdout_path;
  // Called with the program's pid while it runs.
  std::function<void(pid_t)> while_running;
};

// Starts the built program once and hands back its result. "OMP_*" goes on the removal list first,
// because OMP_NUM_THREADS steers the worker count under `-t 0`, and a value set in the developer's
// shell would otherwise decide what the tests see.
Outcome run(const std::vector<std::string>& args, const Options& options = {}) {
  common::testing::Run call{
      .program = PRECOMPRESS_BINARY,
      .args = args,
      .env_remove = {"OMP_*"},
      .stdout_path = options.stdout_path,
      .unprivileged = options.unprivileged,
      .while_running = options.while_running,
  };
  // A name goes on the removal list whatever its value, and is added again when the value is not
  // empty. {"OMP_NUM_THREADS", "3"} therefore ends as "OMP_NUM_THREADS=3", while
  // {"OMP_NUM_THREADS", ""} leaves the variable unset.
  for (const auto& [name, value] : options.env) {
    call.env_remove.push_back(name);
    if (!value.empty()) {
      call.env_add.push_back(name + "=" + value);
    }
  }
  return common::testing::run_program(call);
}

// The exact text the program prints for an asset, without the line end, ready to compare with an
// element of lines(). The path must be spelled as the program spells it: the argument as given,
// followed by what the walk adds.
std::string announcement(const std::string& path) { return "Compressing asset at " + path + "..."; }

// Takes its argument by value and sorts that copy, so callers can pass temporaries or vectors they
// go on using. It is applied to both sides of a comparison where the walk may meet files in
// another order than the test lists them.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Every name below `root`, relative to it, sorted.
std::vector<std::string> tree(const std::string& root) {
  // Directories are listed along with files, so expected lists must name them too. The trees
  // passed here hold no symbolic links: relative() resolves links, and one would appear under its
  // target's name. generic_string() gives forward slashes on Windows as well, which keeps the
  // expected names the same on both systems.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  return sorted(names);
}

// The endings of the four siblings, without the dot. Tests build names as asset + "." + suffix, so
// a format added here must also be added to expect_siblings_decode().
const char* const kSuffixes[] = {"gz", "deflate", "br", "zst"};

// Checks that each of the four siblings decodes to the asset.
void expect_siblings_decode(const std::string& asset) {
  // The asset is read now, after the run, so a test that expects it unchanged has to compare it
  // separately. EXPECT rather than ASSERT lets one broken format be reported without hiding the
  // other three, and the trace names the asset when this is called in a loop.
  SCOPED_TRACE(asset);
  const std::string content = read_text(asset);
  EXPECT_EQ(precompress_test::gunzip(read_text(asset + ".gz")), content);
  EXPECT_EQ(precompress_test::inflate_raw(read_text(asset + ".deflate")), content);
  EXPECT_EQ(precompress_test::unbrotli(read_text(asset + ".br"), content.size()), content);
  EXPECT_EQ(precompress_test::unzstd(read_text(asset + ".zst"), content.size()), content);
}

// Yields 0 when the status cannot be read. A missing file therefore also differs from an earlier
// number, so a caller that tests for a change must check separately that the file exists.
std::uint64_t inode_of(const std::string& path) {
  auto status = common::directory::status(path);
  return status.ok() ? status.value().file : 0;
}

// The names pin down the extension rule of the walk. Case matters: "PHOTO.PNG" and "data.GZ" are
// taken, "photo.png" is not. The last extension decides, so "site.min.js" is taken and
// "archive.tar.gz" skipped. A missing or empty extension, as in "README" or "name.", does not
// exclude a file. The rule covers directories too, which is why "media.zip/inside.css" is skipped
// although it ends in ".css".
TEST(Precompress, WritesSiblingsOfTakenFilesOnlyAndRewritesThemOnTheSecondRun) {
  TempDir dir;
  std::vector<std::string> taken = {
      "site.css", "README",      ".htaccess", "name.",          "PHOTO.PNG",
      "data.GZ",  "site.min.js", "empty.txt", "blog/post.html", "blog/2024/index.html"};
  std::vector<std::string> skipped = {"photo.png",     "archive.tar.gz",  "page.html.br",
                                      "bundle.js.zst", "old.css.deflate", "media.zip/inside.css"};
  if (!common::testing::kPosix) {
    // Windows drops a name's final dot, and one folder there cannot hold two
    // names that differ in case only.
    std::erase(taken, "name.");
    std::erase(skipped, "photo.png");
  }
  // The seed goes up with every non-empty file, so the samples are not all made from the same one.
  // The empty file is still expected to get four siblings that decode to nothing.
  unsigned seed = 1;
  for (const std::string& name : taken) {
    write_text(dir / name, name == "empty.txt" ? "" : precompress_test::sample_text(3000, seed++));
  }
  for (const std::string& name : skipped) {
    write_text(dir / name, "already compressed");
  }

  // Each taken file accounts for five names, itself and four siblings, and each skipped file for
  // one. The directories are added by hand because tree() lists them. On POSIX that makes 10 * 5 +
  // 6 + 3 = 59 names, and since the whole tree is compared, a stray file fails the test as surely
  // as a missing one.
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
  EXPECT_EQ(first.shell_status(), 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(sorted(lines(first.out)), sorted(expected_out));
  EXPECT_EQ(tree(dir.path()), sorted(expected_tree));
  for (const std::string& name : taken) {
    expect_siblings_decode(dir / name);
  }

  // Taken before the second run, since a sibling that is replaced by a new file gets another file
  // number, while one left alone or written in place keeps its own. Comparing contents could not
  // tell these apart, as both runs encode the same assets.
  const std::uint64_t before = inode_of(dir / "site.css.gz");
  // The tree now holds the siblings of the first run. They must be passed over for their
  // extensions; otherwise names such as "site.css.gz.gz" would turn up in the tree and in the
  // announcements. No `-t` is given here, so this run also covers the default worker count.
  const Outcome second = run({dir.path()});
  EXPECT_EQ(second.shell_status(), 0);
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
  // The file is named before the directory, and the directory holds a single asset, so just one
  // output order is right and the lines are compared unsorted.
  const Outcome result = run({dir / "na\u00efve \u65e5\u672c.js", dir / "caf\u00e9"});
  EXPECT_EQ(result.shell_status(), 0);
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
  // Both names would be passed over in a walk. Given as arguments they skip the extension test, so
  // "page.html.gz" is treated as plain data and gets siblings such as "page.html.gz.gz".
  const Outcome result = run({dir / "logo.png", dir / "page.html.gz"});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{announcement(dir / "logo.png"),
                                                         announcement(dir / "page.html.gz")}));
  expect_siblings_decode(dir / "logo.png");
  expect_siblings_decode(dir / "page.html.gz");
}

// The valid directory comes first on the command line and the bad path second. Empty output and a
// missing "a.css.gz" thus show that every argument is resolved before the first announcement or
// job, not one argument at a time.
TEST(Precompress, PathErrorsStopTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  write_text(dir / "site/a.css", "a");
  write_text(dir / "site/b.js", "b");
  struct Row {
    std::string path;
  };
  // "missing" is a relative path, so it is looked up from the program's working directory, and the
  // message must repeat it just as it was given.
  std::vector<Row> cases = {{.path = "missing"}};
  if (common::testing::kPosix) {
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    cases.push_back({.path = dir / "dangling"});
  }
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    const Outcome result = run({dir / "site", row.path});
    EXPECT_EQ(result.shell_status(), 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error obtaining paths at " + row.path + ": Invalid path\n");
    EXPECT_FALSE(exists(dir / "site/a.css.gz"));
  }
}

TEST(Precompress, DirectoryWithoutAssetsPrintsNothing) {
  TempDir dir;
  write_text(dir / "images/logo.png", "png");
  std::filesystem::create_directory(dir / "nothing");
  // One directory holds nothing but a file with a skipped extension, the other is empty. Neither
  // counts as an error: the status is 0, and the tree stays as it was.
  const Outcome result = run({dir / "images", dir / "nothing"});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"images", "images/logo.png", "nothing"}));
}

// Threads are counted through /proc while an open is held, and the hostile
// trees need links, permission bits, descriptors and signals: POSIX systems
// only.
#ifndef _WIN32
unsigned logical_processors() { return static_cast<unsigned>(common::system::processor_count()); }

// The program's threads, counted while its first open of `asset` is held:
// the pool is complete by then. 0 when opens cannot be watched here.
std::size_t threads_at_work(const std::vector<std::string>& args, const std::string& asset,
                            const std::string& omp_num_threads) {
  // The gate watches the directory that holds the asset and has to exist before the program
  // starts, or the first open could be missed.
  common::testing::OpenGate gate(std::filesystem::path(asset).parent_path());
  // 0 can serve as the mark for "not available" because a running process has at least one thread.
  if (!gate.available()) {
    return 0;
  }
  std::size_t threads = 0;
  const std::string name = std::filesystem::path(asset).filename();
  // run() returns after the program has ended, so the callbacks may capture these locals by
  // reference, and `threads` is settled when it returns.
  const Outcome result = run(
      args, {.env = {{"OMP_NUM_THREADS", omp_num_threads}}, .while_running = [&](pid_t pid) {
               gate.act_at_open(
                   pid, [&](const std::string& opened) { return opened == name; },
                   [&] {
                     // /proc/<pid>/task holds one entry per thread, the main thread included. That
                     // is why `-t 1` is expected to give 1: the main thread is itself one of the
                     // workers.
                     const std::filesystem::directory_iterator tasks("/proc/" +
                                                                     std::to_string(pid) + "/task");
                     threads = static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
                   });
             }});
  EXPECT_EQ(result.shell_status(), 0) << result.err;
  return threads;
}

// Without `-t` the count is 64 and OMP_NUM_THREADS is not consulted. `-t 0` hands the choice to
// that variable: the first number of a list counts, with spaces ignored, so " 5,2 " gives 5;
// unset, zero, negative or unreadable values fall back to the processor count. Both sources are
// capped at 255, so 1000 gives 255. When `-t` is repeated the first one holds, and a leading plus
// sign is accepted.
TEST(Precompress, WorkerCount) {
  TempDir dir;
  write_text(dir / "a.css", "a");
  const struct {
    std::vector<std::string> args;
    // Left empty, it makes run() remove the variable, so the row tests the unset case.
    std::string omp_num_threads;
    // Threads of the whole process, the main one included, as threads_at_work() counts them.
    std::size_t expected;
  } cases[] = {
      {.expected = 64},
      {.omp_num_threads = "3", .expected = 64},
      {.args = {"-t", "0"}, .omp_num_threads = "3", .expected = 3},
      {.args = {"-t", "0"}, .omp_num_threads = " 5,2 ", .expected = 5},
      {.args = {"-t", "0"}, .expected = logical_processors()},
      {.args = {"-t", "0"}, .omp_num_threads = "0", .expected = logical_processors()},
      {.args = {"-t", "0"}, .omp_num_threads = "-4", .expected = logical_processors()},
      {.args = {"-t", "0"}, .omp_num_threads = "many", .expected = logical_processors()},
      {.args = {"-t", "0"}, .omp_num_threads = "1000", .expected = 255},
      {.args = {"-t", "1"}, .expected = 1},
      {.args = {"--threads", "1000"}, .expected = 255},
      {.args = {"-t", "8", "-t", "2"}, .expected = 8},
      {.args = {"-t", "+5"}, .expected = 5},
  };
  for (const auto& row : cases) {
    std::vector<std::string> args = row.args;
    args.push_back(dir / "a.css");
    SCOPED_TRACE(testing::PrintToString(args) + " OMP_NUM_THREADS=" + row.omp_num_threads);
    const std::size_t threads = threads_at_work(args, dir / "a.css", row.omp_num_threads);
    // Whether opens can be watched depends on the system and not on the row, so the first row
    // already ends the test as skipped.
    if (threads == 0) {
      GTEST_SKIP() << "watching opens needs root";
    }
    EXPECT_EQ(threads, row.expected);
  }
}
#endif

// Mistakes on the command line give status 2, unlike the 1 used for path and compression errors.
// The last row combines a bad option with a missing path and still expects 2, so options must be
// judged before any path is looked up.
TEST(Precompress, CommandLineErrorsAndVersion) {
  TempDir dir;
  write_text(dir / "a.css", "a");
  // The first row passes no arguments at all, which is an error because a path is required.
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, so it must be
  // refused rather than wrap round to 0 and be read as `-t 0`.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {.status = 2},
      {.args = {"-t", "-1", dir / "a.css"}, .status = 2},
      {.args = {"-t", "many", dir / "a.css"}, .status = 2},
      {.args = {"-t", "18446744073709551616", dir / "a.css"}, .status = 2},
      {.args = {"--level", "9", dir / "a.css"}, .status = 2},
      {.args = {"-t", "-1", "missing"}, .status = 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const Outcome result = run(row.args);
    EXPECT_EQ(result.shell_status(), row.status);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("error:"), std::string::npos) << result.err;
  }
  // Four of the rows name this asset along with a bad option, so a single check after the loop
  // shows that none of them started work.
  EXPECT_FALSE(exists(dir / "a.css.gz"));
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.shell_status(), 0);
  // The line is compared whole, so it has to be edited whenever the program's version changes.
  EXPECT_EQ(version.out, "vessun-precompress 3.0.0-rc.11\n");
}

TEST(Precompress, AnnouncesInCommandLineOrderWhateverTheWorkerCount) {
  TempDir dir;
  // Sizes in another order than the names, so the largest-first start of the
  // jobs would show if it leaked into the announcements.
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"c.html", 20000}, {"a.css", 100}, {"d.js", 300000}, {"b.svg", 5000}, {"e.txt", 0}};
  // Filled in the order of `files`, which is also the order of the arguments below. The output is
  // compared unsorted against it.
  std::vector<std::string> expected;
  for (const auto& [name, size] : files) {
    write_text(dir / name, precompress_test::sample_text(size));
    expected.push_back(announcement(dir / name));
  }
  // One worker, fewer workers than files, and more workers than the five files. From the second
  // round on, the siblings of the round before are already there and are replaced.
  for (const char* workers : {"1", "2", "64"}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> command = {"-t", workers};
    for (const auto& [name, size] : files) {
      command.push_back(dir / name);
    }
    const Outcome result = run(command);
    EXPECT_EQ(result.shell_status(), 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines(result.out), expected);
    for (const auto& [name, size] : files) {
      expect_siblings_decode(dir / name);
    }
  }
}

// "up" leads from site/sub back to site, and "self" leads from site to itself, so a walk that
// followed them without remembering where it had been would not end. The arguments overlap as
// well: a.css is named twice and also met in a walk. Each asset is expected once, at the position
// where it was first reached and under its path without links.
TEST(Precompress, FileReachedTwiceIsCompressedOnceAndLinkLoopsEnd) {
  VESSUN_POSIX_ONLY("symbolic links to directories need privileges there");
  TempDir dir;
  write_text(dir / "site/a.css", "a { }");
  write_text(dir / "site/sub/b.js", "let b;");
  std::filesystem::create_directory_symlink("..", dir / "site/sub/up");
  std::filesystem::create_directory_symlink(".", dir / "site/self");
  const Outcome result =
      run({dir / "site/a.css", dir / "site", dir / "site/sub", dir / "site/a.css"});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{announcement(dir / "site/a.css"),
                                                         announcement(dir / "site/sub/b.js")}));
  expect_siblings_decode(dir / "site/a.css");
  expect_siblings_decode(dir / "site/sub/b.js");
}

// A temporary file is hidden and ends in a suffix of ours; none may be left.
std::vector<std::string> hidden_files(const std::string& root) {
  // tree() yields names with at least one character, so front() is valid. Directories with a
  // leading dot would be reported too.
  std::vector<std::string> found;
  for (const std::string& name : tree(root)) {
    if (std::filesystem::path(name).filename().string().front() == '.') {
      found.push_back(name);
    }
  }
  return found;
}

// A directory standing at the ".gz" name makes it impossible to put the finished sibling there,
// and this holds for root as well, where permission bits would not stop the write. Three jobs can
// fail at about the same time, yet a single error line may be printed.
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
  EXPECT_EQ(result.shell_status(), 1);
  // One line for large.js and one for each of the three small files. Announcements precede the
  // jobs, so a failure must not cost any of them.
  EXPECT_EQ(lines(result.out).size(), 4u) << "every announcement is flushed";
  const auto errors = lines(result.err);
  ASSERT_EQ(errors.size(), 1u) << result.err;
  // Which of the three jobs fails first depends on scheduling, so the message may name any one of
  // them.
  bool named = false;
  for (const std::string& asset : failing) {
    named |= common::testing::is_text_here(
        errors[0], "Error compressing asset at " + asset + ": Is a directory (os error 21)");
  }
  EXPECT_TRUE(named) << errors[0];
  EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
  // The large file's last steps must not go on after the failure: had its job run to the end, this
  // sibling would be in place.
  EXPECT_FALSE(exists(dir / "site/large.js.zst"));
}

// Two failures at different stages. Mode 0555 lets the walk list "readonly" but forbids creating
// files there, so both assets are announced before a job fails. Mode 0 on "site/locked" stops the
// walk itself, so nothing is announced, and even the reachable ok.css gets no sibling.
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
  EXPECT_EQ(unwritable.shell_status(), 1);
  const auto errors = lines(unwritable.err);
  ASSERT_EQ(errors.size(), 1u) << unwritable.err;
  // Two workers may be at these files at once, so either one may be the first to fail and be
  // named.
  EXPECT_TRUE(errors[0] == "Error compressing asset at " + (dir / "readonly/a.css") +
                               ": Permission denied (os error 13)" ||
              errors[0] == "Error compressing asset at " + (dir / "readonly/b.css") +
                               ": Permission denied (os error 13)")
      << errors[0];
  EXPECT_EQ(sorted(lines(unwritable.out)),
            (std::vector<std::string>{announcement(dir / "readonly/a.css"),
                                      announcement(dir / "readonly/b.css")}));

  const Outcome unlistable = run({dir / "site"}, {.unprivileged = true});
  EXPECT_EQ(unlistable.shell_status(), 1);
  EXPECT_EQ(unlistable.out, "");
  // The message names the argument, "site", and not the directory below it that could not be
  // listed.
  EXPECT_EQ(unlistable.err,
            "Error obtaining paths at " + (dir / "site") + ": Permission denied (os error 13)\n");
  EXPECT_FALSE(exists(dir / "site/ok.css.gz"));
}

#ifndef _WIN32
// The permission bits of what stands at the path, a link not followed.
std::filesystem::perms mode_of(const std::string& path) {
  // symlink_status() describes the link itself, so a sibling wrongly left as a link is not judged
  // by its target's mode.
  return std::filesystem::symlink_status(path).permissions();
}

bool is_regular_file(const std::string& path) {
  // False for a link even when it leads to a regular file, which is how the link test tells a
  // replaced sibling from one written through.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
}

// Writing through the links would do a different harm in each row: overwrite a file outside the
// tree, overwrite the asset being compressed, overwrite another asset, or create a file outside.
// The targets are relative to "site", where the links stand.
TEST(Precompress, ALinkAtASiblingsNameIsReplacedAndItsTargetNeverWritten) {
  TempDir dir;
  write_text(dir / "site/a.txt", precompress_test::sample_text(5000, 1));
  write_text(dir / "site/b.txt", precompress_test::sample_text(5000, 2));
  write_text(dir / "outside/victim", "victim");
  const struct {
    std::string sibling;
    std::string target;
    // Must be unchanged after the run: the link's target, or nothing.
    std::string untouched;
  } cases[] = {
      {.sibling = "site/a.txt.gz", .target = "../outside/victim", .untouched = "outside/victim"},
      {.sibling = "site/a.txt.zst", .target = "a.txt", .untouched = "site/a.txt"},
      {.sibling = "site/a.txt.br", .target = "b.txt", .untouched = "site/b.txt"},
      {.sibling = "site/a.txt.deflate", .target = "../outside/absent"},
  };
  // The contents are kept from before the run, because afterwards there would be nothing to
  // compare a damaged target with.
  std::map<std::string, std::string> before;
  for (const auto& row : cases) {
    std::filesystem::create_symlink(row.target, dir / row.sibling);
    if (!row.untouched.empty()) {
      before[row.untouched] = read_text(dir / row.untouched);
    }
  }
  const Outcome result = run({dir / "site"});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.sibling + " -> " + row.target);
    EXPECT_TRUE(is_regular_file(dir / row.sibling));
    if (!row.untouched.empty()) {
      EXPECT_EQ(read_text(dir / row.untouched), before[row.untouched]);
    }
  }
  // Covers the row without an `untouched` file: a write through the dangling link would have
  // created "outside/absent".
  EXPECT_EQ(tree(dir / "outside"), std::vector<std::string>{"victim"});
  expect_siblings_decode(dir / "site/a.txt");
  expect_siblings_decode(dir / "site/b.txt");
}

// The first three modes differ from 0644, which a file created with 0666 under the umask 022 would
// get, so a program that ignored the asset's mode would be noticed. In the last row the old ".gz"
// is stricter than its asset and must stay at 0600, while its three new neighbours take 0644.
TEST(Precompress, NewSiblingsTakeTheAssetsModeAndExistingOnesKeepTheirs) {
  TempDir dir;
  write_text(dir / "outside/secret.txt", "secret");
  ::chmod((dir / "outside/secret.txt").c_str(), 0600);
  std::filesystem::create_directory(dir / "site");
  std::filesystem::create_symlink("../outside/secret.txt", dir / "site/link.txt");
  const struct {
    std::string name;
    unsigned asset_mode;
    // The mode of a ".gz" sibling there before the run; 0 for none.
    unsigned existing_gz_mode;
  } cases[] = {
      {.name = "private.txt", .asset_mode = 0600, .existing_gz_mode = 0},
      {.name = "group.txt", .asset_mode = 0640, .existing_gz_mode = 0},
      {.name = "odd.txt", .asset_mode = 0604, .existing_gz_mode = 0},
      {.name = "kept.txt", .asset_mode = 0644, .existing_gz_mode = 0600},
  };
  for (const auto& row : cases) {
    write_text(dir / ("site/" + row.name), "body { }");
    ::chmod((dir / ("site/" + row.name)).c_str(), row.asset_mode);
    if (row.existing_gz_mode != 0) {
      write_text(dir / ("site/" + row.name + ".gz"), "old");
      ::chmod((dir / ("site/" + row.name + ".gz")).c_str(), row.existing_gz_mode);
    }
  }
  // The program inherits the umask, so it is fixed here to make the result independent of the
  // caller's. 022 clears none of the bits used in the table: 0640 & ~022 is still 0640. The old
  // mask is put back before the first check.
  const mode_t mask = ::umask(022);
  const Outcome result = run({dir / "site"});
  ::umask(mask);
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  for (const auto& row : cases) {
    for (const char* suffix : kSuffixes) {
      const std::string sibling = "site/" + row.name + "." + suffix;
      SCOPED_TRACE(sibling);
      // Just the ".gz" sibling can have existed before the run; the other three are new in every
      // row.
      const bool kept = row.existing_gz_mode != 0 && std::string(suffix) == "gz";
      EXPECT_EQ(mode_of(dir / sibling),
                std::filesystem::perms(kept ? row.existing_gz_mode : row.asset_mode));
    }
  }
  for (const char* suffix : kSuffixes) {
    EXPECT_EQ(mode_of(dir / ("site/link.txt." + std::string(suffix))), std::filesystem::perms(0600))
        << "a link to a private file gives private siblings";
  }
}

// Reads the program's standard output through a FIFO at the test's pace.
// Announcements come after the whole walk and before any job starts; the
// FIFO is kept small and the announcements are made longer than it and the
// program's output buffer together, so the program is still announcing,
// with no job started, when `between` runs after the first byte arrives.
Options paced_by_output(const std::string& fifo, const std::function<void()>& between) {
  ::mkfifo(fifo.c_str(), 0600);
  // Both values are captured by copy, as the returned Options outlives this function's parameters.
  return {.stdout_path = fifo, .while_running = [fifo, between](pid_t) {
            // Opening a FIFO for reading waits until the other end is opened for writing, so no
            // separate step is needed to wait for the program.
            const common::Fd out(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
            ::fcntl(out.get(), F_SETPIPE_SZ, 4096);
            char buffer[65536];
            bool first = true;
            // The first read takes a single byte, which leaves the pipe as full as possible while
            // `between` runs. After that the output must be drained to its end, or the program
            // would stay blocked on the full pipe and the run would not finish.
            while (::read(out.get(), buffer, first ? 1 : sizeof buffer) > 0) {
              if (first) {
                between();
                first = false;
              }
            }
          }};
}

TEST(Precompress, ADirectorySwappedForALinkAfterTheWalkReceivesNothing) {
  // Puts a link to `elsewhere` at `path`. A link there is removed without touching its target; a
  // real directory is moved aside to ".old", so the test can still look at what lands in it.
  const auto replace_by_link = [](const std::string& path, const std::string& elsewhere) {
    if (std::filesystem::is_symlink(path)) {
      std::filesystem::remove(path);
    } else {
      std::filesystem::rename(path, path + ".old");
    }
    std::filesystem::create_directory_symlink(elsewhere, path);
  };
  const struct {
    // The directory of the assets, and how they are named on the command line.
    std::string directory;
    // Decides whether the arguments are the 64 files or just "site", which is then walked.
    bool named_one_by_one;
    // Where the siblings land: the directory the walk saw, wherever it is now.
    std::string landed;
  } cases[] = {
      {.directory = "site/sub", .named_one_by_one = false, .landed = "site/sub.old"},
      // A link the walk followed leads on to where it led then.
      {.directory = "site/lib", .named_one_by_one = false, .landed = "library"},
      // Named files: their directory is looked up by path, and refused when
      // it is no longer the one seen before the run.
      {.directory = "site/sub", .named_one_by_one = true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.directory + (row.named_one_by_one ? ", named" : ""));
    TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "site");
    // Where the assets are really written. For "site/lib" that is "library", beside "site" and
    // reached through a link; in the other rows it is the directory itself.
    std::string real = dir / row.directory;
    if (row.directory == "site/lib") {
      real = dir / "library";
      std::filesystem::create_directory_symlink(real, dir / row.directory);
    }
    std::vector<std::string> args;
    std::vector<std::string> names;
    // The long names make the output outgrow the pipe. An announcement takes at least 21 + 155 + 3
    // + 1 = 180 bytes even before the directory is counted, so 64 of them exceed 11,000 bytes
    // against a pipe of 4096.
    for (int i = 0; i < 64; ++i) {
      names.push_back(std::string(150, 'a') + std::to_string(i) + ".css");
      write_text(real + "/" + names.back(), "body { }");
      args.push_back(dir / (row.directory + "/" + names.back()));
    }
    if (!row.named_one_by_one) {
      args = {dir / "site"};
    }
    const Outcome result = run(args, paced_by_output(dir / "out.fifo", [&] {
                                 replace_by_link(dir / row.directory, dir / "elsewhere");
                               }));
    EXPECT_EQ(tree(dir / "elsewhere"), std::vector<std::string>{});
    // An empty `landed` marks the row in which the run is to be refused.
    if (row.landed.empty()) {
      EXPECT_EQ(result.shell_status(), 1);
      const auto errors = lines(result.err);
      ASSERT_EQ(errors.size(), 1u) << result.err;
      // Any of the 64 files may be the first to fail, so the message is checked in two parts: that
      // it starts with the directory, and that it ends with the reason.
      EXPECT_EQ(errors[0].rfind("Error compressing asset at " + (dir / row.directory) + "/", 0), 0u)
          << errors[0];
      EXPECT_EQ(errors[0].substr(errors[0].find(": ")), ": Directory replaced after it was listed");
    } else {
      EXPECT_EQ(result.shell_status(), 0);
      EXPECT_EQ(result.err, "");
      for (const std::string& name : names) {
        expect_siblings_decode(dir / (row.landed + "/" + name));
      }
    }
  }
}

// A chain of `depth` directories named "d" below `root`, gone through one
// descriptor at a time, as no path to its bottom would be accepted by the
// system; `visit` gets each level's descriptor.
void through_chain(const std::string& root, int depth, bool create,
                   const std::function<void(int fd, int level)>& visit) {
  // Visits levels 0 to depth - 1, where level 0 is `root` itself, and calls `visit` before going
  // down. The descriptor belongs to this function and is closed once the next level is open, so
  // `visit` must neither close nor keep it. If a level cannot be opened the loop just ends, and
  // callers notice by the levels they did not see.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    visit(fd, level);
    if (create) {
      ::mkdirat(fd, "d", 0755);
    }
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) {
    ::close(fd);
  }
}

std::string read_at(int directory_fd, const std::string& name) {
  // When the file cannot be opened the read fails too and the result is empty, so a missing file
  // and an empty one look alike to the caller.
  const common::Fd fd(::openat(directory_fd, name.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Empties a chain too deep for paths, top down: each level's files go, its
// "d" moves up in its place, and the level itself is removed.
void remove_chain(const std::string& root) {
  // Files directly in `root` are left alone; what goes is the chain below it. Every step works
  // relative to `top` or to the level just opened, so no path is longer than a single name.
  const common::Fd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (;;) {
    const int level = ::openat(top.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (level < 0) {
      return;
    }
    // The listing takes over the descriptor, so closedir() closes `level` as well. The next "d"
    // must therefore be moved out before that call. It goes to "d.next" because "d" is still taken
    // in `top`; once the emptied level is removed, it gets the name "d" for the next round. At the
    // bottom there is nothing to move, so the following open fails and ends the loop.
    DIR* listing = ::fdopendir(level);
    for (const dirent* entry; (entry = ::readdir(listing)) != nullptr;) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "d") {
        ::unlinkat(level, name.c_str(), 0);
      }
    }
    ::renameat(level, "d", top.get(), "d.next");
    ::closedir(listing);
    ::unlinkat(top.get(), "d", AT_REMOVEDIR);
    ::renameat(top.get(), "d.next", top.get(), "d");
  }
}

TEST(Precompress, ATreeDeeperThanAnyPathIsCompressedWhole) {
  TempDir dir;
  constexpr int kDepth = 10000;
  // The first level, the middle and the last one visited: 0, 5000 and 9999. The path to the
  // deepest file has about 20,000 bytes, far above Linux's limit of 4096.
  const std::set<int> with_files = {0, kDepth / 2, kDepth - 1};
  through_chain(dir.path(), kDepth, true, [&](int fd, int level) {
    if (with_files.count(level) != 0) {
      const common::Fd file(::openat(fd, "page.html", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      const std::string text = "level " + std::to_string(level);
      ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
  });
  const Outcome result = run({dir.path()});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out).size(), with_files.size());
  std::set<int> compressed;
  through_chain(dir.path(), kDepth, false, [&](int fd, int level) {
    const std::string text = read_at(fd, "page.html");
    // A level counts when the asset is there and both siblings decode to it. The test for empty
    // text is needed because read_at() returns an empty string for a missing file.
    if (!text.empty() && precompress_test::gunzip(read_at(fd, "page.html.gz")) == text &&
        precompress_test::unzstd(read_at(fd, "page.html.zst"), text.size()) == text) {
      compressed.insert(level);
    }
  });
  EXPECT_EQ(compressed, with_files);
  // The chain has to be gone before `dir` is destroyed at the end of the test.
  remove_chain(dir.path());
}

TEST(Precompress, ManyDirectoriesNeedFewDescriptors) {
  TempDir dir;
  std::vector<std::string> assets;
  // 30 * 10 = 300 directories with an asset, plus the 30 above them and the root, against a limit
  // of 64 descriptors. A program that held every directory open from the walk until its job ran
  // would run out.
  for (int top = 0; top < 30; ++top) {
    for (int sub = 0; sub < 10; ++sub) {
      std::ostringstream name;
      name << "t" << top << "/s" << sub << "/a.css";
      assets.push_back(dir / name.str());
      write_text(assets.back(), "body { }");
    }
  }
  // Far fewer descriptors than directories, inherited by the program.
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // Just the soft limit is lowered. The hard limit stays, as an unprivileged process could not
  // raise it again. The old value is restored right after the run, with no check in between that
  // could leave the test early.
  rlimit low = saved;
  low.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &low);
  const Outcome result = run({"-t", "8", dir.path()});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  for (const std::string& asset : assets) {
    expect_siblings_decode(asset);
  }
}

// The run must end by the signal itself and not by an ordinary exit status, so that a calling
// shell sees it as interrupted. Three workers for three assets let all the jobs be under way when
// the signal arrives.
TEST(Precompress, ASignalRemovesEveryTemporaryAndEndsTheRunByItself) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    for (const char* name : {"a.js", "b.js", "c.js"}) {
      write_text(dir / name, precompress_test::sample_text(2 << 20));
    }
    // Signalled while the first asset's Brotli temporary is being opened;
    // the other jobs hold temporaries of their own meanwhile.
    const auto run = common::testing::run_signalled_at_open(
        {.program = PRECOMPRESS_BINARY, .args = {"-t", "3", dir.path()}}, dir.path(), ".a.js.br.",
        signal_number);
    // From here on `run` is the local result and hides the helper function of that name.
    if (!run.watched) {
      GTEST_SKIP() << "watching opens needs root";
    }
    // An empty name would mean the signal was not sent at the intended moment, and the checks
    // below would then prove little.
    EXPECT_NE(run.name, "") << "no Brotli temporary was opened";
    EXPECT_EQ(run.result.signal(), signal_number) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(exists(dir / "a.js.br"));
  }
}

// The bytes 0xff, 0xfe and 0xfd do not occur in valid UTF-8. The announcements are compared byte
// for byte, so replacing them with a substitute character on output would fail the test, as would
// refusing the paths.
TEST(Precompress, PathsWhoseBytesAreNotUtf8AreTaken) {
  TempDir dir;
  // A hexadecimal escape runs on for as long as hex digits follow, so the character after it in
  // these names must not be one; here it is the closing quote or a dot.
  const std::string walked = dir / "site\xff";
  const std::string named = dir / "named\xfe.css";
  write_text(walked + "/page\xfd.html", "<p>x</p>");
  write_text(named, "body { }");
  const Outcome result = run({walked, named});
  EXPECT_EQ(result.shell_status(), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{announcement(walked + "/page\xfd.html"),
                                                         announcement(named)}));
  expect_siblings_decode(walked + "/page\xfd.html");
  expect_siblings_decode(named);
}
#endif

}  // namespace
