// The output file as the built program leaves it: owner, group and mode of
// a file it replaces, a directory that takes no new file, and a signal
// while its temporary file exists.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/open_gate.hpp"
#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"

namespace {

using common::testing::TempDir;

constexpr char kInput[] = "a.example {\n    root \"/a\"\n}\n";
// The quotes around the path are gone, and unlike the input the text ends without a newline.
constexpr char kConverted[] = "a.example {\n    root /a\n}";
constexpr char kOld[] = "old\n";

// A file that cannot be opened reads as an empty string, which then fails the comparison with the
// expected text.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_whole(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the program
  // started next sees the whole file.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is iterated in no fixed order, so the names are sorted to allow comparison with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Both file arguments are relative and resolve against the temporary directory set as cwd.
// NO_COLOR asks for plain messages, since stderr is compared as exact text.
common::testing::Run conversion(const TempDir& dir) {
  return {.program = KDL2VESSUN_BINARY,
          .args = {"input.kdl", "out.conf"},
          .env_add = {"NO_COLOR=1"},
          .cwd = dir.path()};
}

TEST(OutputFile, ReplacedFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give files to another user";
  }
  // Used as both user id and group id of the file to be replaced.
  constexpr uid_t kService = 65534;
  const struct {
    const char* name;
    bool exists;
    bool by_service;
    int status;
    const char* err;
  } rows[] = {
      {.name = "a service's file, by root",
       .exists = true,
       .by_service = false,
       .status = 0,
       .err = ""},
      {.name = "the service's file in root's directory",
       .exists = true,
       .by_service = true,
       .status = 0,
       .err = ""},
      {.name = "no new file in root's directory",
       .exists = false,
       .by_service = true,
       .status = 1,
       .err = "Error writing the server configuration: Permission denied (os error 13)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Mode 0755 lets other users enter and list the directory but not create files in it. The
    // unprivileged rows depend on this: with an existing file of its own the program must still
    // succeed, and without one it must report error 13.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    write_whole(dir / "input.kdl", kInput);
    const std::string output = dir / "out.conf";
    if (row.exists) {
      write_whole(output, kOld);
      ASSERT_EQ(::chown(output.c_str(), kService, kService), 0);
      // The mode is set explicitly so that the result does not depend on the umask in force when
      // the file was written.
      ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    }
    auto call = conversion(dir);
    call.unprivileged = row.by_service;
    const auto result = common::testing::run_program(call);
    EXPECT_EQ(result.shell_status(), row.status);
    EXPECT_EQ(result.err, row.err);
    if (!row.exists) {
      // The failed run must leave neither an output file nor a temporary behind.
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"input.kdl"});
      continue;
    }
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kService);
    EXPECT_EQ(st.st_gid, kService);
    // The mask removes the file type from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_whole(output), kConverted);
    // The exact listing also catches a temporary file left over after a successful replacement.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"input.kdl", "out.conf"}));
  }
}

TEST(OutputFile, SignalWhileTheTemporaryExistsRemovesIt) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Each signal gets a fresh directory, so leftovers of one round cannot affect the next.
    TempDir dir;
    write_whole(dir / "input.kdl", kInput);
    write_whole(dir / "out.conf", kOld);
    const auto run = common::testing::run_signalled_at_open(conversion(dir), dir.path(),
                                                            ".out.conf.", signal_number);
    if (!run.watched) {
      GTEST_SKIP() << "watching opens needs root";
    }
    // Without this check an unchanged directory could also mean that the program never got as far
    // as making its temporary.
    EXPECT_NE(run.name, "") << "no temporary was opened";
    // The program has to end by the signal itself; cleaning up and then exiting normally would not
    // satisfy this.
    EXPECT_EQ(run.result.signal(), signal_number) << run.result.err;
    // The old contents must be whole: an interrupted run may not leave a partly written output.
    EXPECT_EQ(read_whole(dir / "out.conf"), kOld);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"input.kdl", "out.conf"}));
  }
}

}  // namespace
