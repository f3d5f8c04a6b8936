// The launcher as a whole on Windows: a copy of it runs beside a fake
// vessun.exe that records what it was given (the POSIX tests' counterpart).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/lines.hpp"
#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using common::testing::lines;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = common::testing::make_temp_dir("serve_test.");
    ASSERT_FALSE(root_.empty());
    for (const char* sub : {"launcher", "tmp", "record", "work", "path"}) {
      fs::create_directory(root_ / sub);
    }
    fs::copy_file(VESSUN_SERVE_BINARY, root_ / "launcher" / "vessun-serve.exe");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void place_server(const char* folder) {
    fs::copy_file(FAKE_SERVER_BINARY, root_ / folder / "vessun.exe");
  }

  common::testing::RunResult launch(const std::vector<std::string>& args, const std::string& path,
                                    const fs::path& tmp, const std::string& status = "0") {
    return common::testing::run_program({
        .program = (root_ / "launcher" / "vessun-serve.exe").string(),
        .args = args,
        .env_add = {"PATH=" + path, "TMP=" + tmp.string(), "TEMP=" + tmp.string(),
                    "RECORD=" + (root_ / "record").string(), "FAKE_STATUS=" + status},
        .cwd = (root_ / "work").string(),
    });
  }

  bool tmp_is_empty() const { return fs::is_empty(root_ / "tmp"); }

  fs::path root_;
};

TEST_F(Launcher, StartsServerBesideItWithPrivateConfigAndRemovesIt) {
  place_server("launcher");
  place_server("path");
  const auto outcome = launch({}, (root_ / "path").string(), root_ / "tmp");
  EXPECT_EQ(outcome.status(), 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  const auto args = lines(read_text(root_ / "record" / "args"));
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "launcher");
  EXPECT_EQ(args[1], "3");
  EXPECT_EQ(args[2], "run");
  EXPECT_EQ(args[3], "-c");
  const fs::path config = args[4];
  EXPECT_TRUE(fs::equivalent(config.parent_path(), root_ / "tmp")) << args[4];
  const std::string name = config.filename().string();
  ASSERT_EQ(name.size(), 24u) << name;
  EXPECT_EQ(name.substr(0, 13), "vessun-serve-");
  EXPECT_EQ(name.substr(19), ".conf");
  EXPECT_EQ(name.substr(13, 6).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos)
      << name;
  EXPECT_NE(read_text(root_ / "record" / "config").find("*:3000 {\n"), std::string::npos);
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(Launcher, EndsAsTheServerEnded) {
  place_server("launcher");
  for (const char* status : {"0", "3", "42", "255", "1000"}) {
    SCOPED_TRACE(status);
    const auto outcome = launch({"-p", "0"}, "", root_ / "tmp", status);
    EXPECT_EQ(outcome.status(), std::stoi(status)) << outcome.err;
    EXPECT_NE(read_text(root_ / "record" / "config").find("*:0 {\n"), std::string::npos);
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_F(Launcher, FallsBackToAbsolutePathEntriesOnly) {
  place_server("path");
  place_server("work");
  const auto outcome =
      launch({}, ";.;work;" + (root_ / "path").string() + "\\", root_ / "tmp", "7");
  EXPECT_EQ(outcome.status(), 7) << outcome.err;
  EXPECT_EQ(lines(read_text(root_ / "record" / "args")).at(0), "path");
}

TEST_F(Launcher, ReportsServerNotFoundAndLeavesNoFile) {
  place_server("work");
  const auto outcome = launch({}, ";.;work", root_ / "tmp");
  EXPECT_EQ(outcome.status(), 101);
  EXPECT_EQ(outcome.err, "Failed to execute vessun: No such file or directory (os error 2)\n");
  EXPECT_FALSE(fs::exists(root_ / "record" / "args"));
  EXPECT_TRUE(tmp_is_empty());
}

}  // namespace
