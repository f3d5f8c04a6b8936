// Memory exhausted is one of the conditions that should never occur: every
// program ends on it with one line and status 101, whichever thread ran out.
// Each program first runs on a small input to find the address space it
// needs (to a MiB), then on an input that needs far more than a margin over
// that.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VESSUN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESSUN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using Invocation = common::testing::Run;
using common::testing::run_program;

constexpr rlim_t kMiB = rlim_t{1} << 20;

// The smallest limit, in whole MiB, under which the run ends with status 0.
rlim_t smallest_address_space(Invocation call) {
  rlim_t low = 1;      // fails
  rlim_t high = 4096;  // succeeds
  call.address_space_limit = high * kMiB;
  if (run_program(call).status() != 0) {
    return 0;
  }
  while (high - low > 1) {
    const rlim_t middle = low + (high - low) / 2;
    call.address_space_limit = middle * kMiB;
    (run_program(call).status() == 0 ? high : low) = middle;
  }
  return high * kMiB;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += unit;
  }
  return text;
}

class OutOfMemory : public ::testing::Test {
 protected:
  common::testing::TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(OutOfMemory, EveryProgramEndsWithOneLineAndStatus101) {
#ifdef VESSUN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  // A launcher needs a server to succeed on the small run.
  ASSERT_EQ(::mkdir((dir_ + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/bin/true", (dir_ + "/bin/vessun").c_str()), 0);
  write_file(dir_ + "/small.conf", "a {\n    b c\n}\n");
  write_file(dir_ + "/big.conf",
             repeated("host.example {\n    root /srv\n    file_server\n}\n", 500000));
  write_file(dir_ + "/small.kdl", "a.example {\n    root \"/a\"\n}\n");
  write_file(dir_ + "/big.kdl", repeated("a.example {\n    root \"/a\"\n}\n", 500000));
  // Each argument at the kernel's bound for one, near its bound for all.
  std::vector<std::string> many_credentials;
  for (char user = 'a'; user < 'a' + 14; ++user) {
    many_credentials.push_back("-c");
    many_credentials.push_back(std::string(120000, user) + ":x");
  }
  write_file(dir_ + "/small.js", "let a = 1;\n");
  // The Brotli encoder's memory grows with its input up to its window.
  write_file(dir_ + "/big.js", repeated("let a = [1, 2, 3].map((x) => x * 2);\n", 100000));

  const struct {
    const char* name;
    Invocation small;
    Invocation big;
    // How much more than the small run the big one is given.
    rlim_t margin;
    const char* err;
    const char* out = "";
  } rows[] = {
      {.name = "vessun-fmt",
       .small = {.program = VESSUN_FMT_BINARY, .args = {"small.conf"}},
       .big = {.program = VESSUN_FMT_BINARY, .args = {"big.conf"}},
       .margin = 64 * kMiB,
       .err = "Error: memory exhausted: out of memory\n"},
      {.name = "vessun-kdl2vessun",
       .small = {.program = VESSUN_KDL2VESSUN_BINARY, .args = {"small.kdl", "small.out"}},
       .big = {.program = VESSUN_KDL2VESSUN_BINARY, .args = {"big.kdl", "big.out"}},
       // Room for the input and the workers' stacks, so that the tree runs out.
       .margin = 192 * kMiB,
       .err = "Error: memory exhausted: out of memory\n"},
      {.name = "vessun-passwd",
       .small = {.program = VESSUN_PASSWD_BINARY, .args = {"--stdin"}},
       // One hash takes 19 MiB.
       .big = {.program = VESSUN_PASSWD_BINARY, .args = {"--stdin"}, .stdin_text = "pw\n"},
       .margin = 4 * kMiB,
       .err = "password hashing error: Cannot allocate memory (os error 12)\n"},
      {.name = "vessun-serve",
       .small = {.program = VESSUN_SERVE_BINARY, .args = {"-p", "1"}},
       .big = {.program = VESSUN_SERVE_BINARY, .args = many_credentials},
       .margin = 4 * kMiB,
       .err = "Error: memory exhausted: out of memory\n"},
      {.name = "vessun-precompress, in an encoder",
       .small = {.program = VESSUN_PRECOMPRESS_BINARY, .args = {"-t", "1", "small.js"}},
       .big = {.program = VESSUN_PRECOMPRESS_BINARY, .args = {"-t", "1", "big.js"}},
       .margin = 16 * kMiB,
       .err = "Error: memory exhausted: out of memory\n",
       .out = "Compressing asset at big.js...\n"},
      {.name = "vessun-precompress, starting its threads",
       .small = {.program = VESSUN_PRECOMPRESS_BINARY, .args = {"-t", "1", "small.js"}},
       // Each thread's stack takes 8 MiB of address space.
       .big = {.program = VESSUN_PRECOMPRESS_BINARY, .args = {"-t", "255", "small.js"}},
       .margin = 64 * kMiB,
       .err = "Error: memory exhausted: out of memory\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Invocation small = row.small;
    small.cwd = dir_;
    small.env_add = {"PATH=" + dir_ + "/bin", "TMPDIR=" + dir_};
    const rlim_t needed = smallest_address_space(small);
    ASSERT_NE(needed, 0u) << "the small run fails even without a limit";
    Invocation big = row.big;
    big.cwd = small.cwd;
    big.env_add = small.env_add;
    big.address_space_limit = needed + row.margin;
    const auto result = run_program(big);
    EXPECT_EQ(result.shell_status(), 101) << "limit " << big.address_space_limit / kMiB << " MiB";
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.out, row.out);
    // No temporary outlives the process either.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
  }
}

}  // namespace
