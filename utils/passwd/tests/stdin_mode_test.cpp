// Line-by-line mode and the command line, through the built program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/os_errors.hpp"
#include "common/testing/posix_only.hpp"
#include "session.hpp"

namespace {

using test_support::Input;
using test_support::lines_of;
using test_support::run_piped;

// Holds the cost set in password_hash.cpp: 19456 KiB, two passes, one lane. The two must change
// together.
const char kPrefix[] = "$argon2id$v=19$m=19456,t=2,p=1$";

class StdinMode : public ::testing::Test {
 protected:
  // The hashes are verified in this process, apart from the program that made them.
  static void SetUpTestSuite() { ASSERT_GE(::sodium_init(), 0); }
};

TEST_F(StdinMode, HashesEveryLineWithItsLineEndRemoved) {
  // In the first row "\r\n" on its own gives an empty password, and c counts although no LF
  // follows. "x\r\r\n" loses just the CR next to the LF. The row without values stands for empty
  // input, which gives no hashes and still succeeds. In the last row 4095 bytes and the CR fill
  // the reader's 4096-byte buffer, so the LF comes with the next read.
  const struct {
    std::string input;
    std::vector<std::string> passwords;
  } rows[] = {
      {.input = "a\n\r\nb\r\nc", .passwords = {"a", "", "b", "c"}},
      // A CR without LF belongs to the password.
      {.input = "x\r", .passwords = {"x\r"}},
      {.input = "x\r\r\n", .passwords = {"x\r"}},
      {.input = "\n", .passwords = {""}},
      {.input = " \t inner space\t\n\xc3\xa9t\xc3\xa9\n",
       .passwords = {" \t inner space\t", "\xc3\xa9t\xc3\xa9"}},
      {},
      // A CR LF that straddles two reads of the input is still a line end.
      {.input = std::string(4095, 'p') + "\r\nq", .passwords = {std::string(4095, 'p'), "q"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto outcome = run_piped({"--stdin"}, row.input);
    EXPECT_EQ(outcome.status(), 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto hashes = lines_of(outcome.out);
    // Has to stop the test on a mismatch, as the loop below uses the same index for both lists.
    ASSERT_EQ(hashes.size(), row.passwords.size()) << outcome.out;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      // 31 characters of prefix, 22 for a 16-byte salt, a "$" and 43 for a 32-byte tag make 97.
      EXPECT_EQ(hashes[i].size(), 97u) << hashes[i];
      EXPECT_EQ(hashes[i].rfind(kPrefix, 0), 0u) << hashes[i];
      EXPECT_TRUE(test_support::hash_matches(hashes[i], row.passwords[i])) << i;
    }
    // lines_of gives the same lines with or without a final LF, so that LF is checked apart.
    // Without input there is no output, and back() must not be called on an empty string.
    if (!row.passwords.empty()) {
      EXPECT_EQ(outcome.out.back(), '\n');
    }
  }
}

// Equal passwords must not be recognisable by equal hashes, even within one run, yet both hashes
// must verify.
TEST_F(StdinMode, SamePasswordGetsDifferentSalts) {
  const auto outcome = run_piped({"-s"}, "same\nsame\n");
  ASSERT_EQ(outcome.status(), 0) << outcome.err;
  const auto hashes = lines_of(outcome.out);
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_NE(hashes[0], hashes[1]);
  EXPECT_TRUE(test_support::hash_matches(hashes[0], "same"));
  EXPECT_TRUE(test_support::hash_matches(hashes[1], "same"));
}

// A bad line ends the run with status 1: "one" and "two" are hashed before it, and "after" is not
// reached. "\xff" shows that a last line without LF is checked too. A directory or a closed
// descriptor must give an error, not pass for empty input.
TEST_F(StdinMode, StopsAtUnreadableInputAfterEarlierHashes) {
  const struct {
    std::string input;
    Input how;
    std::size_t hashes;
    std::string err;
  } rows[] = {
      {.input = "one\ntwo\n\xe9t\xe9\nafter\n",
       .how = Input::Text,
       .hashes = 2,
       .err = "Error reading password: stream did not contain valid UTF-8\n"},
      {.input = "\xff",
       .how = Input::Text,
       .hashes = 0,
       .err = "Error reading password: stream did not contain valid UTF-8\n"},
      {.how = Input::Directory,
       .hashes = 0,
       .err = "Error reading password: Is a directory (os error 21)\n"},
      {.how = Input::Closed,
       .hashes = 0,
       .err = "Error reading password: Bad file descriptor (os error 9)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    const auto outcome = run_piped({"--stdin"}, row.input, row.how);
    EXPECT_EQ(outcome.status(), 1);
    EXPECT_PRED2(common::testing::is_text_here, outcome.err, row.err);
    const auto hashes = lines_of(outcome.out);
    ASSERT_EQ(hashes.size(), row.hashes);
    // The other rows expect no hashes, so there is nothing to index.
    if (row.hashes == 2) {
      EXPECT_TRUE(test_support::hash_matches(hashes[0], "one"));
      EXPECT_TRUE(test_support::hash_matches(hashes[1], "two"));
    }
  }
}

TEST_F(StdinMode, UnwritableOutputIsAnAbnormalEnd) {
  // On /dev/full every write fails for lack of space, while opening it succeeds.
  VESSUN_POSIX_ONLY("/dev/full");
  const auto outcome = run_piped({"--stdin"}, "pw\n", Input::Text, "/dev/full");
  // Differs from the 1 that unreadable input gives, so a script can tell the two failures apart.
  EXPECT_EQ(outcome.status(), 101);
  EXPECT_EQ(outcome.err, "failed to write output: No space left on device (os error 28)\n");
}

// Usage errors end with 2 and leave standard output empty. The flag takes no value and may be
// given once, so both "--stdin=true" and a repeated "--stdin" are refused.
TEST(CommandLine, VersionAndErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } rows[] = {
      {.args = {"--version"}, .status = 0, .out = "vessun-passwd 3.0.0-rc.11\n"},
      {.args = {"-V"}, .status = 0, .out = "vessun-passwd 3.0.0-rc.11\n"},
      {.args = {"--stdin", "--stdin"}, .status = 2},
      {.args = {"extra"}, .status = 2},
      {.args = {"--stdin=true"}, .status = 2},
  };
  for (const auto& row : rows) {
    // front() needs at least one argument in each row.
    SCOPED_TRACE(row.args.front());
    const auto outcome = run_piped(row.args, "");
    EXPECT_EQ(outcome.status(), row.status);
    EXPECT_EQ(outcome.out, row.out);
    if (row.status == 2) {
      EXPECT_EQ(outcome.err.rfind("error: ", 0), 0u) << outcome.err;
    }
  }
}

}  // namespace
