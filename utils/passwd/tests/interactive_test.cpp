// Interactive mode, with a pseudo-terminal as the user's keyboard and screen.

#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/testing/temp_dir.hpp"
#include "session.hpp"

namespace {

using test_support::lines_of;
using test_support::TerminalSession;

// The second output line, compared whole: a change of the wording in main.cpp must be made here
// too.
const char kHint[] =
    "Refer to the Vessun configuration documentation for information on how to configure the "
    "users with passwords";

class Interactive : public ::testing::Test {
 protected:
  // hash_matches verifies hashes inside the test process, which needs its own initialised library
  // besides the one in the program it runs.
  static void SetUpTestSuite() { ASSERT_GE(::sodium_init(), 0); }
};

// Types both entries, each once its prompt has appeared.
test_support::Outcome enter(TerminalSession& session, const std::string& first,
                            const std::string& second) {
  // ASSERT_TRUE works only in functions that return void, so a missing prompt is recorded here and
  // the typing goes on.
  EXPECT_TRUE(session.wait_for("Password: "));
  session.type(first);
  EXPECT_TRUE(session.wait_for("Confirm password: "));
  session.type(second);
  return session.finish();
}

TEST_F(Interactive, PrintsHashOfMatchingEntriesWithoutEchoingThem) {
  // In the third row \x7f takes away both bytes of the é, which leaves "ab", and the c makes it
  // "abc"; \r ends an entry as \n does. The literal is split there because the hex escape would
  // otherwise take in the c. In the last row \x15 drops "wrong". The second row expects an empty
  // password to be hashed like any other.
  const struct {
    std::string typed;
    std::string password;
  } rows[] = {
      {.typed = "s3cret \xc3\xa9\n", .password = "s3cret \xc3\xa9"},
      {.typed = "\n"},
      // Erase removes a whole character, kill the whole line.
      {.typed = "ab\xc3\xa9\x7f"
                "c\r",
       .password = "abc"},
      {.typed = "wrong\x15right\n", .password = "right"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.password);
    TerminalSession session({});
    ASSERT_TRUE(session.started());
    const auto outcome = enter(session, row.typed, row.typed);
    EXPECT_EQ(outcome.status(), 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto lines = lines_of(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    const std::string label = "The generated password hash: ";
    ASSERT_EQ(lines[0].rfind(label, 0), 0u) << lines[0];
    EXPECT_TRUE(test_support::hash_matches(lines[0].substr(label.size()), row.password));
    EXPECT_EQ(lines[1], kHint);
    // An echoed key would show up between a prompt and its line end.
    EXPECT_EQ(session.transcript(), "Password: \r\nConfirm password: \r\n");
  }
}

// Both entries have three bytes, so the size check lets them pass and the comparison of the bytes
// has to find the difference.
TEST_F(Interactive, DifferentEntriesPrintNothing) {
  TerminalSession session({});
  ASSERT_TRUE(session.started());
  const auto outcome = enter(session, "one\n", "two\n");
  EXPECT_EQ(outcome.status(), 1);
  EXPECT_EQ(outcome.err, "Passwords don't match!\n");
  EXPECT_EQ(outcome.out, "");
}

TEST_F(Interactive, PromptsOnTerminalWhenStandardInputIsAFile) {
  const common::testing::TempDir dir;
  const std::string path = dir / "stdin";
  // Two equal lines, so a program that took its entries from here would also succeed; the hash
  // checked below tells the two sources apart.
  std::ofstream(path) << "from file\nfrom file\n";
  TerminalSession session({}, path.c_str());
  ASSERT_TRUE(session.started());
  const auto outcome = enter(session, "typed\n", "typed\n");
  EXPECT_EQ(outcome.status(), 0) << outcome.err;
  const auto lines = lines_of(outcome.out);
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  // 29 is the length of "The generated password hash: ".
  EXPECT_TRUE(test_support::hash_matches(lines[0].substr(29), "typed"));
  // The prompts belong on the terminal, not in the output. The capital P matters, since the output
  // itself has "password" in lower case.
  EXPECT_EQ(outcome.out.find("Password"), std::string::npos);
}

// The end-of-file key \x04 is an error both on an empty entry and after a typed character. In the
// last row \xe9 announces a three-byte UTF-8 sequence, but a plain t follows.
TEST_F(Interactive, UnusableEntryIsAnError) {
  const struct {
    std::string first;
    std::string second;
    std::string err;
  } rows[] = {
      {.first = "\x04", .err = "Error reading password: unexpected end of file\n"},
      {.first = "ok\n",
       .second = "o\x04",
       .err = "Error reading password confirmation: unexpected end of file\n"},
      {.first = "\xe9t\xe9\n",
       .err = "Error reading password: stream did not contain valid UTF-8\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    TerminalSession session({});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("Password: "));
    session.type(row.first);
    // An empty second marks a row that fails at the first prompt; waiting for the confirmation
    // prompt would then fail the test.
    if (!row.second.empty()) {
      ASSERT_TRUE(session.wait_for("Confirm password: "));
      session.type(row.second);
    }
    const auto outcome = session.finish();
    EXPECT_EQ(outcome.status(), 1);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(Interactive, InterruptRestoresTerminalThenEndsBySignal) {
  const struct {
    std::string key;
    int signal;
  } rows[] = {{.key = "\x03", .signal = SIGINT}, {.key = "\x1c", .signal = SIGQUIT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signal);
    TerminalSession session({});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("Password: "));
    // The key arrives in the middle of an entry, while the program is still reading.
    session.type("half");
    session.type(row.key);
    const auto outcome = session.finish();
    // The program has to die of the signal itself, not exit with a status of its own, so that its
    // parent can see the interrupt.
    EXPECT_EQ(outcome.signal(), row.signal);
    EXPECT_EQ(outcome.out, "");
    // The session still holds its end of the terminal, so the mode can be read after the program
    // has ended.
    const termios after = session.mode();
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ISIG, 0u);
  }
}

TEST_F(Interactive, NoTerminalFailsTheFirstPrompt) {
  // The piped runs start a session of their own, so /dev/tty names nothing.
  const auto outcome = test_support::run_piped({}, "pw\npw\n");
  // Two equal lines wait on standard input, so falling back to it would succeed and print a hash.
  EXPECT_EQ(outcome.status(), 1);
  EXPECT_EQ(outcome.err, "Error reading password: No such device or address (os error 6)\n");
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
