// The runner the end-to-end tests rely on: it must neither block on a
// program that writes much before reading nor die with one that stops
// reading early.

#include "common/testing/run_program.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <string>

namespace {

using Invocation = common::testing::Run;
using common::testing::run_program;

// 4 << 20 is 4194304 bytes, far more than a pipe holds by default on Linux, so a runner that wrote
// all the input before reading any output would block against a child doing the same.
const std::string kLarge(4 << 20, 'x');

TEST(RunProgram, LargeInputAndOutputFlowBothWays) {
  // The first cat sends all of stdin back on stdout; the second prints its own command line on
  // stderr, which puts "cat" there and shows that the two outputs are kept apart.
  const auto result = run_program({.program = "/bin/sh",
                                   .args = {"-c", "cat; cat /proc/self/cmdline >&2"},
                                   .stdin_text = kLarge});
  EXPECT_EQ(result.status(), 0);
  EXPECT_EQ(result.out.size(), kLarge.size());
  EXPECT_EQ(result.out, kLarge);
  EXPECT_NE(result.err.find("cat"), std::string::npos);
}

TEST(RunProgram, ProgramThatIgnoresItsInputEndsWithItsOwnStatus) {
  // The shell exits without reading, so the runner is left writing into a pipe that nobody reads.
  // That must not change the reported status.
  const auto result =
      run_program({.program = "/bin/sh", .args = {"-c", "exit 3"}, .stdin_text = kLarge});
  EXPECT_EQ(result.status(), 3);
  EXPECT_EQ(result.signal(), 0);
  // A null new action makes sigaction only report the current one, so the check itself changes
  // nothing.
  struct sigaction now {};
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the runner left SIGPIPE ignored";
  // With a null set the first argument is ignored and the call only reads this thread's mask.
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_EQ(::sigismember(&blocked, SIGPIPE), 0) << "the runner left SIGPIPE blocked";
  // A SIGPIPE raised while blocked stays pending, and would end the process as soon as something
  // unblocked it.
  sigset_t pending;
  ::sigpending(&pending);
  EXPECT_EQ(::sigismember(&pending, SIGPIPE), 0) << "the runner left a SIGPIPE pending";
}

TEST(RunProgram, EnvironmentWholeOrChangedFromTheParent) {
  ::setenv("VESSUN_RUNNER_KEEP", "kept", 1);
  ::setenv("VESSUN_RUNNER_DROP_A", "a", 1);
  ::setenv("VESSUN_RUNNER_DROP_B", "b", 1);
  // ${NAME-none} prints "none" only for an unset variable, so a variable wrongly left set but
  // empty would show as a gap.
  const char* const show =
      "echo \"${VESSUN_RUNNER_KEEP-none} ${VESSUN_RUNNER_DROP_A-none} "
      "${VESSUN_RUNNER_DROP_B-none} ${VESSUN_RUNNER_NEW-none}\"";
  // The rows cover adding to the parent's environment, removing by pattern while replacing a
  // value, and giving the environment whole. In the last, KEEP prints "none" although the parent
  // has it set.
  const struct {
    const char* name;
    Invocation call;
    const char* expected;
  } rows[] = {
      {.name = "parent",
       .call = {.env_add = {"VESSUN_RUNNER_NEW=new"}},
       .expected = "kept a b new\n"},
      {.name = "removed",
       .call = {.env_add = {"VESSUN_RUNNER_KEEP=replaced"}, .env_remove = {"VESSUN_RUNNER_DROP_*"}},
       .expected = "replaced none none none\n"},
      {.name = "whole",
       .call = {.env = std::vector<std::string>{"VESSUN_RUNNER_NEW=only"}},
       .expected = "none none none only\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const, so a copy takes the program and arguments they share.
    Invocation call = row.call;
    call.program = "/bin/sh";
    call.args = {"-c", show};
    const auto result = run_program(call);
    EXPECT_EQ(result.status(), 0) << result.err;
    EXPECT_EQ(result.out, row.expected);
  }
}

TEST(RunProgram, DirectoryRedirectionsAndSignals) {
  const auto in_dir = run_program({.program = "/bin/sh", .args = {"-c", "pwd"}, .cwd = "/proc"});
  EXPECT_EQ(in_dir.out, "/proc\n");

  // Every write to /dev/full fails for lack of space, so echo fails and the shell exits with 4. As
  // stdout goes to that path, nothing is captured.
  const auto full = run_program(
      {.program = "/bin/sh", .args = {"-c", "echo x || exit 4"}, .stdout_path = "/dev/full"});
  EXPECT_EQ(full.status(), 4);
  EXPECT_EQ(full.out, "");

  // $$ is the shell's own process id, so it ends by signal and has no exit status: status() is -1,
  // while shell_status() gives 128 + 15 = 143.
  const auto killed = run_program({.program = "/bin/sh", .args = {"-c", "kill -TERM $$"}});
  EXPECT_EQ(killed.status(), -1);
  EXPECT_EQ(killed.signal(), SIGTERM);
  EXPECT_EQ(killed.shell_status(), 128 + SIGTERM);

  // A program that cannot be started is reported as status 127, the shell's own number for a
  // command not found.
  const auto missing = run_program({.program = "/nonexistent/program"});
  EXPECT_EQ(missing.status(), 127);
}

TEST(RunProgram, UnprivilegedRunsAsUser65534UnderRoot) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can change user";
  }
  const auto result =
      run_program({.program = "/bin/sh", .args = {"-c", "id -u; id -g"}, .unprivileged = true});
  EXPECT_EQ(result.out, "65534\n65534\n");
}

}  // namespace
