/*
 * Tests the file helpers on real files: reading a file or standard input, writing pieces to a
 * descriptor, and replacing a file as a whole. The PlatformFiles fixture gives each test a
 * temporary directory of its own and helpers that read, write and stat without the functions under
 * test. A replacement is judged by the content, the mode bits and the directory listing, which
 * would show a leftover temporary. Process-wide state, such as the umask, standard input and the
 * SIGPIPE action, is put back by the test that changes it, while the file-size limit is set only
 * in a child process.
 */
#include "common/platform.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.hpp"

namespace common {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A file that cannot be opened reads as empty here, so tests that expect empty content check the
  // mode or the directory listing as well.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static void write(const std::string& file, const std::string& data) {
    // The unnamed stream is destroyed at the end of the statement, so the data is flushed and the
    // file closed before the caller goes on.
    std::ofstream(file, std::ios::binary) << data;
  }

  static mode_t mode_of(const std::string& file) {
    // lstat describes a link itself and not its target, which lets the tests see whether a link
    // survived a replacement.
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0);
    return st.st_mode;
  }

  // Every name in the directory, sorted, to show that no temporary is left.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay declared before dir_, which is initialized from its path.
  common::testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

// Replaces a file while a file-size limit makes the write of the temporary
// fail part-way; true when that failure is reported.
bool replace_beyond_size_limit(const std::string& file) {
  // Crossing the limit raises SIGXFSZ, whose default action ends the process; when it is ignored,
  // the write fails with EFBIG (27) instead.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  limit.rlim_cur = 4096;
  limit.rlim_max = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    return false;
  }
  // 100000 bytes in one string, then three pieces of 40000, each well past the limit of 4096, so
  // both overloads meet the failure.
  auto result = replace_file(file, std::string(100000, 'x'));
  const std::string piece(40000, 'y');
  const std::vector<std::string_view> pieces = {piece, piece, piece};
  auto pieces_result = replace_file(file, pieces);
  return !result.ok() && result.error().message == "File too large (os error 27)" &&
         !pieces_result.ok() && pieces_result.error().message == "File too large (os error 27)";
}

TEST(Platform, OsErrorTextNamesTheSystemMessageAndNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST_F(PlatformFiles, ReadFileReturnsBytesOrTheBareReason) {
  // The explicit length of 5 keeps the null byte; without it the string would end after "a".
  write(path("data"), std::string("a\0b\r\n", 5));
  auto read = read_file(path("data"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), std::string("a\0b\r\n", 5));

  auto missing = read_file(path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  // Linux opens a directory read-only without complaint and fails the read with EISDIR, so
  // checking the open alone would miss this case.
  auto directory = read_file(dir_.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message, "Is a directory (os error 21)");
}

TEST_F(PlatformFiles, WriteAllWritesPiecesInOrderPastTheSystemsBoundOnOneCall) {
  // More pieces than one gathered write takes, empty ones among them.
  std::vector<std::string> texts;
  std::string expected;
  // Every seventh text is empty, beginning with the first; 2500 is beyond the 1024 entries that
  // Linux takes in one writev.
  for (int k = 0; k < 2500; ++k) {
    texts.push_back(k % 7 == 0 ? std::string() : std::to_string(k) + ",");
    expected += texts.back();
  }
  // The views borrow the strings' bytes, so texts must not change from here on.
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  const int fd = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, pieces).ok());
  ::close(fd);
  EXPECT_EQ(contents(path("out")), expected);
}

TEST_F(PlatformFiles, FileContentIsTheFileWhetherMappedOrRead) {
  // Sizes around a page's, so that a mapping's last page is partly past the
  // end, wholly inside it, or the file is empty and is read.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                 std::size_t{4096}, std::size_t{4097}, std::size_t{70000}}) {
    std::string data(size, 'a');
    for (std::size_t k = 0; k < size; ++k) {
      // The pattern's period of 26 does not divide a page: data displaced by 4096 bytes is 14
      // letters off and fails the comparison.
      data[k] = static_cast<char>('a' + k % 26);
    }
    // The content of the round before is destroyed by now; a mapping still held would have its
    // file truncated under it by this write.
    write(path("data"), data);
    auto content = read_file_content(path("data"));
    ASSERT_TRUE(content.ok()) << size;
    EXPECT_EQ(content.value().view(), data) << size;
    // Moved, the content stays where it was and the source lets it go.
    FileContent moved = std::move(content).value();
    EXPECT_EQ(moved.view(), data) << size;
  }

  auto missing = read_file_content(path("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  auto directory = read_file_content(dir_.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message, "Is a directory (os error 21)");
}

TEST_F(PlatformFiles, StandardInputContentIsReadOnFromWhereItStands) {
  write(path("data"), "skipped|kept\n");
  // Standard input belongs to the whole test process, so a duplicate keeps the original until both
  // reads are done, and it is put back before the results are compared.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const auto from = [&](off_t offset) {
    const int fd = ::open(path("data").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::lseek(fd, offset, SEEK_SET), offset);
    // The duplicate shares the file offset, so standard input begins at `offset`: from 8, just
    // past "skipped|", only "kept\n" remains.
    EXPECT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
    ::close(fd);
    auto content = read_stdin_content();
    EXPECT_TRUE(content.ok());
    // Copied, because the view must not be used after `content` ends with this call.
    return content.ok() ? std::string(content.value().view()) : std::string();
  };
  const std::string whole = from(0);
  const std::string rest = from(8);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(whole, "skipped|kept\n");
  EXPECT_EQ(rest, "kept\n");
}

TEST_F(PlatformFiles, AMappedFileTruncatedWhileReadEndsTheRunWithALine) {
  const std::string file = path("shrinking");
  write(file, std::string(3 * 65536, 'x'));
  // The block runs in a child, so its exit does not end the tests. With the file cut to 0 bytes,
  // byte 131072 of a mapping lies on a page wholly past the end, where a read raises SIGBUS.
  // Status 2 means that the preparation failed, and 3 or 4 that the read returned after all; only
  // 101 with the message passes.
  EXPECT_EXIT(
      {
        auto content = read_file_content(file);
        if (!content.ok() || ::truncate(file.c_str(), 0) != 0) {
          std::_Exit(2);
        }
        // Read through a volatile, so that the read past the new end is made.
        const volatile char* bytes = content.value().view().data();
        std::_Exit(bytes[2 * 65536] == 'x' ? 3 : 4);
      },
      ::testing::ExitedWithCode(101),
      "^Error reading .*shrinking: the file was truncated while it was read\n$");
}

TEST_F(PlatformFiles, ReplaceFileKeepsPermissionBitsAndLeavesNoTemporary) {
  write(path("conf"), "old");
  ASSERT_EQ(::chmod(path("conf").c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(path("conf"), "new").ok());
  EXPECT_EQ(contents(path("conf")), "new");
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky.
  EXPECT_EQ(mode_of(path("conf")) & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"conf"});
}

TEST_F(PlatformFiles, ReplaceFileCreatesANewFileUnderTheUmask) {
  // The usual 0666 for a new file less 027 gives the 0640 expected below. The umask is put back
  // before the first assertion, which could leave the test early.
  const mode_t previous = ::umask(027);
  auto result = replace_file(path("fresh"), "");
  ::umask(previous);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(contents(path("fresh")), "");
  EXPECT_EQ(mode_of(path("fresh")) & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"fresh"});
}

TEST_F(PlatformFiles, ReplaceFileFollowsSymbolicLinks) {
  fs::create_directory(dir_ / "real");
  write(path("real/conf"), "old");
  // A relative link resolves against the link's own folder, through a chain.
  fs::create_symlink("real/conf", dir_ / "first");
  fs::create_symlink("first", dir_ / "second");
  fs::create_symlink("real/new", dir_ / "dangling");

  // The data has to land at the end of the chain second -> first -> real/conf; a rename onto the
  // name as given would replace the link itself with a regular file.
  ASSERT_TRUE(replace_file(path("second"), "new").ok());
  EXPECT_EQ(contents(path("real/conf")), "new");
  EXPECT_TRUE(S_ISLNK(mode_of(path("first"))));
  EXPECT_TRUE(S_ISLNK(mode_of(path("second"))));

  // The link's target does not exist yet, so the replacement must create real/new and leave the
  // link as it is.
  ASSERT_TRUE(replace_file(path("dangling"), "made").ok());
  EXPECT_TRUE(S_ISLNK(mode_of(path("dangling"))));
  EXPECT_EQ(contents(path("real/new")), "made");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "first", "real", "second"}));
}

TEST_F(PlatformFiles, ReplaceFileRefusesALinkLoop) {
  // a -> b -> a never reaches a file, so following the links has to end in ELOOP (40) with both
  // links untouched.
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  auto result = replace_file(path("a"), "x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(S_ISLNK(mode_of(path("a"))));
  EXPECT_TRUE(S_ISLNK(mode_of(path("b"))));
}

TEST_F(PlatformFiles, ReplaceFileWritesDevicesInPlace) {
  // A rename would put a regular file where the device node stands, hence the checks that both are
  // still character devices. /dev/full refuses every write with ENOSPC, which tests the error
  // report of a write in place.
  ASSERT_TRUE(replace_file("/dev/null", "discarded").ok());
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  auto full = replace_file("/dev/full", "x");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message, "No space left on device (os error 28)");
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
}

TEST_F(PlatformFiles, ReplaceFileReportsAMissingFolder) {
  auto result = replace_file(path("none/conf"), "x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST_F(PlatformFiles, FailedWriteKeepsTheOldFileAndNoTemporary) {
  write(path("conf"), "old");
  // The limit is set in a child process so that other tests are not limited.
  EXPECT_EXIT(std::_Exit(replace_beyond_size_limit(path("conf")) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  // The new data goes to a temporary first, so a write that fails part-way leaves the old content
  // whole; the listing shows that the temporary was removed too.
  EXPECT_EQ(contents(path("conf")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"conf"});
}

TEST_F(PlatformFiles, ReplaceFileOnManyThreadsAtOnce) {
  const mode_t previous = ::umask(022);
  constexpr int kThreads = 8;
  constexpr int kFiles = 200;
  std::vector<std::thread> threads;
  // One counter for each thread, so no lock is needed; they are read only after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int f = 0; f < kFiles; ++f) {
        const std::string name = path(std::to_string(t) + "_" + std::to_string(f));
        // Each file holds its own path, so data that ended up in another thread's file would show.
        failures[t] += replace_file(name, name).ok() ? 0 : 1;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  ::umask(previous);
  // Counts the threads without a failure, which must be all of them.
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), kThreads);
  const auto created = names();
  ASSERT_EQ(created.size(), static_cast<std::size_t>(kThreads * kFiles));
  for (const auto& name : created) {
    SCOPED_TRACE(name);
    // Every file got the umask, never a moment of a cleared one.
    EXPECT_EQ(mode_of(path(name)) & 07777, 0644u);
    EXPECT_EQ(contents(path(name)), path(name));
  }
}

TEST_F(PlatformFiles, ReplaceFileWritesPiecesOneAfterTheOther) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 6 and the letter changes with each piece, so lost or swapped pieces
    // alter the joined text.
    many.push_back(std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
  }
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } rows[] = {
      {.name = "no piece"},
      {.name = "one empty piece", .pieces = {""}},
      {.name = "empty pieces between", .pieces = {"a", "", "", "bc", ""}},
      {.name = "more pieces than one write takes", .pieces = many},
      {.name = "large pieces", .pieces = {std::string(300000, 'x'), "-", std::string(200000, 'y')}},
  };
  write(path("conf"), "old");
  // Set only once: each row replaces the file that the row before left, so the mode has to carry
  // over from one replacement to the next.
  ASSERT_EQ(::chmod(path("conf").c_str(), 0640), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string_view> views(row.pieces.begin(), row.pieces.end());
    std::string joined;
    for (const std::string& piece : row.pieces) {
      joined += piece;
    }
    ASSERT_TRUE(replace_file(path("conf"), views).ok());
    EXPECT_EQ(contents(path("conf")), joined);
    EXPECT_EQ(mode_of(path("conf")) & 07777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"conf"});
  }
}

TEST_F(PlatformFiles, ReplaceFileWritesPiecesIntoAFifoInPlace) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::vector<std::string> pieces;
  std::string joined;
  for (int i = 0; i < 2000; ++i) {
    pieces.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '.'));
    joined += pieces.back();
  }
  // A slow reader makes the pipe take the data in many partial writes.
  std::string received;
  // Opening a FIFO for writing normally waits for a reader, so the reader needs a thread of its
  // own, started before the replacement; otherwise the test would hang.
  std::thread reader([&] {
    std::ifstream in(path("fifo"), std::ios::binary);
    char buffer[1000];
    // The last read usually comes up short and sets the fail state, but its bytes still count in
    // gcount(), and without the second condition they would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      received.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
  });
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  auto result = replace_file(path("fifo"), views);
  // The reader stops at the end of file, once the writing end is closed; `received` may be
  // compared only after this join.
  reader.join();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(received, joined);
  EXPECT_TRUE(S_ISFIFO(mode_of(path("fifo"))));
}

TEST(Platform, WriteAllReportsAClosedPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Set back at once: the other tests of this process expect the default.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // With no reader left, the write raises SIGPIPE, which would end the process by default;
  // ignored, it becomes the error EPIPE (32) that is checked below.
  auto result = write_all(fds[1], "data");
  std::signal(SIGPIPE, previous);
  ::close(fds[1]);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace common
