/*
 * Exercises InterruptCleanup in child processes that send themselves a signal, after which the
 * parent looks in the directory to see which files are gone. create_watched() pairs a registration
 * with a real file, run_in_child() hands back the wait status, and exists() checks the outcome by
 * name. A registration has to be held until the signal arrives for its file to be removed. The
 * last test stays in the test process and fills all the slots with names of files that it never
 * creates.
 */
#include "common/interrupt_cleanup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.hpp"

namespace common {
namespace {

using common::testing::TempDir;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Registers first and creates second, as the header asks; ends the child
// with status 90 when either fails.
InterruptCleanup create_watched(int directory_fd, const std::string& name) {
  auto cleanup = InterruptCleanup::watch(directory_fd, name);
  const int fd = ::openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!cleanup.ok() || fd < 0) {
    std::_Exit(90);
  }
  ::close(fd);
  return std::move(cleanup.value());
}

// The wait status of a child process that runs `body` and then exits 0
// (when the signals it sent itself did not end it first).
int run_in_child(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    // Skips the exit handlers and static destructors that the child inherited from the test
    // process by the fork.
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

struct SignalCase {
  int signal_number;
  // Ignored before the first registration, as under nohup.
  bool ignored;
};

TEST(InterruptCleanup, ASignalRemovesTheRegisteredFilesAndEndsTheProcessByItself) {
  for (const SignalCase& c : {SignalCase{.signal_number = SIGINT, .ignored = false},
                              SignalCase{.signal_number = SIGTERM, .ignored = false},
                              SignalCase{.signal_number = SIGHUP, .ignored = false},
                              SignalCase{.signal_number = SIGHUP, .ignored = true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored ? ", ignored" : ""));
    TempDir dir;
    const int status = run_in_child([&] {
      if (c.ignored) {
        std::signal(c.signal_number, SIG_IGN);
      }
      const int directory_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      // The two forms of registration: an absolute path, for which openat ignores the descriptor,
      // and a name relative to an open directory.
      InterruptCleanup by_path = create_watched(AT_FDCWD, dir / "by-path");
      InterruptCleanup by_descriptor = create_watched(directory_fd, "by-descriptor");
      InterruptCleanup renamed = create_watched(directory_fd, "renamed");
      renamed.release();
      ::kill(::getpid(), c.signal_number);
    });
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // The child's body returned here, so the registration was also destroyed, and that alone
      // must leave the file in place.
      EXPECT_TRUE(exists(dir / "by-path"));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
      EXPECT_FALSE(exists(dir / "by-path"));
      EXPECT_FALSE(exists(dir / "by-descriptor"));
    }
    EXPECT_TRUE(exists(dir / "renamed")) << "a released file was removed";
  }
}

TEST(InterruptCleanup, FilesHeldByThreadsAreRemovedWhileOtherThreadsRegisterAndRelease) {
  TempDir dir;
  constexpr int kThreads = 16;
  const int status = run_in_child([&] {
    const int directory_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    std::atomic<int> holding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const InterruptCleanup held = create_watched(directory_fd, "held" + std::to_string(t));
        for (int round = 0;; ++round) {
          // Destroyed at the end of each round, which has to free its slot: if slots leaked, the
          // table would fill up and the child would exit with 91.
          auto churn = InterruptCleanup::watch(directory_fd, "never-created");
          if (!churn.ok()) {
            std::_Exit(91);
          }
          if (round == 1000) {
            // Counted only after 1000 rounds, so that the signal is sent when all the threads hold
            // their file and are busy registering.
            holding.fetch_add(1);
          }
        }
      });
    }
    while (holding.load() < kThreads) {
      std::this_thread::yield();
    }
    ::kill(::getpid(), SIGTERM);
    // The signal may be taken by another thread, so this one waits to be ended with the process;
    // returning would let the child exit with 0.
    for (;;) {
      ::pause();
    }
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_FALSE(exists(dir / ("held" + std::to_string(t)))) << t;
  }
}

TEST(InterruptCleanup, RegistrationFailsWhenFullUntilASlotIsReleased) {
  std::vector<InterruptCleanup> all;
  for (std::size_t i = 0; i < kInterruptCleanupCapacity; ++i) {
    auto cleanup = InterruptCleanup::watch(AT_FDCWD, "/nonexistent/" + std::to_string(i));
    ASSERT_TRUE(cleanup.ok()) << i;
    all.push_back(std::move(cleanup.value()));
  }
  auto refused = InterruptCleanup::watch(AT_FDCWD, "/nonexistent/one-more");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "too many temporary files at once");
  // A slot from the middle is given back, so the next registration has to find a free one that is
  // not at the end.
  all[500].release();
  EXPECT_TRUE(InterruptCleanup::watch(AT_FDCWD, "/nonexistent/one-more").ok());
  // The registration above was a temporary and is gone again, so a slot is free and the refusal is
  // due to the name: PATH_MAX characters leave no room for the terminating null.
  EXPECT_FALSE(InterruptCleanup::watch(AT_FDCWD, std::string(PATH_MAX, 'x')).ok());
}

}  // namespace
}  // namespace common
