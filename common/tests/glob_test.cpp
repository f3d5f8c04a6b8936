/*
 * Checks which paths common::glob() returns for a pattern, in which order, and how it reports
 * failures. The fixture builds a tree of files and links for each test, and expand() runs a
 * pattern below its root and turns the outcome into plain strings, so that matches and errors
 * compare in one list. Failures have two levels: a malformed pattern fails the whole call, while a
 * directory that cannot be read gives an error among the matches.
 */
#include "common/glob.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/temp_dir.hpp"
#include "common/testing/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;

// A small tree in a fresh temporary directory:
//   .hidden.kdl B.kdl a.kdl b.kdl c.txt
//   sub/x.kdl sub/deeper/y.kdl sub2/z.kdl
//   link -> sub, loop -> . (symbolic links)
class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {".hidden.kdl", "B.kdl", "a.kdl", "b.kdl", "c.txt", "sub/x.kdl",
                             "sub/deeper/y.kdl", "sub2/z.kdl"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << "node\n";
    }
    // Link targets are relative to the directory the link is in, so loop leads back to the root,
    // and a walk that followed it would find the same tree again and again.
    fs::create_directory_symlink("sub", root_ / "link");
    fs::create_directory_symlink(".", root_ / "loop");
  }

  // The matches with the root's path taken off, errors as "error: ...".
  std::vector<std::string> expand(const std::string& pattern) {
    auto matches = common::glob(root_.string() + "/" + pattern);
    if (!matches.ok()) {
      return {"invalid: " + matches.error().message};
    }
    std::vector<std::string> out;
    for (const auto& match : matches.value()) {
      if (match.ok()) {
        out.push_back(match.value().substr(root_.string().size() + 1));
      } else {
        out.push_back("error: " + match.error().message);
      }
    }
    return out;
  }

  // Declared before root_, because members are initialised in this order and root_ asks temp_ for
  // its path.
  common::testing::TempDir temp_;
  fs::path root_ = temp_.path();
};

using Paths = std::vector<std::string>;

TEST_F(GlobTest, MatchesWildcardsInAscendingByteOrder) {
  const struct {
    const char* pattern;
    Paths expected;
  } rows[] = {
      {.pattern = "*.kdl", .expected = {".hidden.kdl", "B.kdl", "a.kdl", "b.kdl"}},
      {.pattern = "?.kdl", .expected = {"B.kdl", "a.kdl", "b.kdl"}},
      {.pattern = "[ab].kdl", .expected = {"a.kdl", "b.kdl"}},
      {.pattern = "[!a].kdl", .expected = {"B.kdl", "b.kdl"}},
      {.pattern = "[a-c].*", .expected = {"a.kdl", "b.kdl", "c.txt"}},
      {.pattern = "[]a].kdl", .expected = {"a.kdl"}},
      {.pattern = "*",
       .expected = {".hidden.kdl", "B.kdl", "a.kdl", "b.kdl", "c.txt", "link", "loop", "sub",
                    "sub2"}},
      {.pattern = "*/*.kdl",
       .expected = {"link/x.kdl", "loop/.hidden.kdl", "loop/B.kdl", "loop/a.kdl", "loop/b.kdl",
                    "sub/x.kdl", "sub2/z.kdl"}},
      {.pattern = "s*/d*/*", .expected = {"sub/deeper/y.kdl"}},
      {.pattern = "*.none", .expected = {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(expand(row.pattern), row.expected);
  }
}

TEST_F(GlobTest, RecursiveWildcardSpansAnyDepthWithoutFollowingLinks) {
  const struct {
    const char* pattern;
    Paths expected;
  } rows[] = {
      {.pattern = "**/*.kdl",
       .expected = {".hidden.kdl", "B.kdl", "a.kdl", "b.kdl", "sub/x.kdl", "sub/deeper/y.kdl",
                    "sub2/z.kdl"}},
      {.pattern = "sub/**/y.kdl", .expected = {"sub/deeper/y.kdl"}},
      {.pattern = "**/x.kdl", .expected = {"sub/x.kdl"}},
      {.pattern = "**/**/y.kdl", .expected = {"sub/deeper/y.kdl"}},
      {.pattern = "sub/**", .expected = {"sub/deeper", "sub/x.kdl", "sub/deeper/y.kdl"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(expand(row.pattern), row.expected);
  }
}

// A path that does not exist, or a file used as a directory, gives no match and no error. Repeated
// slashes are reduced to one, but "." and ".." stay as written.
TEST_F(GlobTest, TakesLiteralComponentsAsWrittenAndOnlyWhenTheyExist) {
  const struct {
    const char* pattern;
    Paths expected;
  } rows[] = {
      {.pattern = "a.kdl", .expected = {"a.kdl"}},
      {.pattern = "missing.kdl", .expected = {}},
      {.pattern = "missing/*.kdl", .expected = {}},
      {.pattern = "a.kdl/*", .expected = {}},
      {.pattern = "sub//x.kdl", .expected = {"sub/x.kdl"}},
      {.pattern = "./sub/../a.kdl", .expected = {"./sub/../a.kdl"}},
      {.pattern = "sub", .expected = {"sub"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(expand(row.pattern), row.expected);
  }
}

TEST_F(GlobTest, YieldsPathsRelativeToTheWorkingDirectoryForRelativePatterns) {
  const fs::path previous = fs::current_path();
  fs::current_path(root_);
  auto sub = common::glob("sub/*.kdl");
  auto dotted = common::glob("./[ab].kdl");
  // The working directory belongs to the whole process, so it is restored before the first
  // assertion that could leave the test.
  fs::current_path(previous);
  ASSERT_TRUE(sub.ok());
  ASSERT_TRUE(dotted.ok());
  ASSERT_EQ(sub.value().size(), 1u);
  EXPECT_EQ(sub.value()[0].value(), "sub/x.kdl");
  ASSERT_EQ(dotted.value().size(), 2u);
  EXPECT_EQ(dotted.value()[0].value(), "./a.kdl");
  EXPECT_EQ(dotted.value()[1].value(), "./b.kdl");
}

// Positions start at 0 and count characters, not bytes: in the last row the first letter takes two
// bytes, yet the bracket is at 2. In "[!]" the "]" is a member of the set, so the range is never
// closed.
TEST(Glob, RejectsInvalidPatternsWithThePosition) {
  const struct {
    const char* pattern;
    const char* message;
  } rows[] = {
      {.pattern = "conf/[ab.kdl",
       .message = "Pattern syntax error near position 5: invalid range pattern"},
      {.pattern = "[!]", .message = "Pattern syntax error near position 0: invalid range pattern"},
      {.pattern = "a**",
       .message = "Pattern syntax error near position 1: "
                  "recursive wildcards must form a single path component"},
      {.pattern = "x/***/y",
       .message = "Pattern syntax error near position 2: "
                  "recursive wildcards must form a single path component"},
      {.pattern = "\xC3\xA9/[",
       .message = "Pattern syntax error near position 2: invalid range pattern"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    auto matches = common::glob(row.pattern);
    ASSERT_FALSE(matches.ok());
    EXPECT_EQ(matches.error().message, row.message);
  }
}

// Permissions do not stop the superuser: then the expansion runs in a child
// process that has given up its privileges.
TEST_F(GlobTest, ReportsADirectoryThatCannotBeReadAndGoesOn) {
  fs::create_directory(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::none);
  // Mode 755: the child without privileges may not be the owner of the tree, but has to list and
  // enter the root.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                             fs::perms::group_read | fs::perms::others_read);
  const auto error = [&](const char* path) {
    return "error: attempting to read `" + (root_ / path).string() +
           "` resulted in an error: Permission denied (os error 13)";
  };
  const std::vector<std::pair<std::string, Paths>> rows = {
      {"locked/*", {error("locked")}},
      {"[l-s]*/x.kdl", {"link/x.kdl", error("locked/x.kdl"), "sub/x.kdl"}},
      {"**/*.txt", {"c.txt", error("locked")}},
  };
  // Returns a bool and prints the differences itself, because a failure recorded in a child
  // process would not reach the test in the parent.
  const auto check = [&] {
    bool all = true;
    for (const auto& [pattern, expected] : rows) {
      const Paths got = expand(pattern);
      if (got != expected) {
        all = false;
        std::cerr << pattern << " gave:";
        for (const auto& item : got) {
          std::cerr << "\n  " << item;
        }
        std::cerr << "\n";
      }
    }
    return all;
  };
  EXPECT_TRUE(common::testing::holds_without_privileges(check));
}

}  // namespace
