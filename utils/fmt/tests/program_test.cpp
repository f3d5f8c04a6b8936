// Runs the built vessun-fmt as a user would: arguments, standard input,
// files in a fresh directory, and the exact standard output, standard error,
// exit status and files left behind.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "common/testing/open_gate.hpp"
#endif
#include "common/testing/os_errors.hpp"
#include "common/testing/posix_only.hpp"
#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"
#include "common/testing/unprivileged.hpp"
#include "faithful_format.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Runs the program in `dir` with the arguments; stdout goes to a pipe, or to
// `stdout_path` when given. Under root it runs as root, or as the
// unprivileged user when `unprivileged`.
Outcome run(const fs::path& dir, const std::vector<std::string>& args, const std::string& input,
            const std::optional<std::string>& stdout_path = std::nullopt,
            bool unprivileged = false) {
  std::vector<std::string> env{"NO_COLOR=1", "TERM=dumb", "PATH=/usr/bin:/bin"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  }
  const common::testing::RunResult result = common::testing::run_program({
      .program = VESSUN_FMT_BINARY,
      .args = args,
      .env = env,
      .cwd = dir.string(),
      .stdin_text = input,
      .stdout_path = stdout_path.value_or(""),
      .unprivileged = unprivileged,
  });
  EXPECT_NE(result.wait_status, -1) << "could not start " << VESSUN_FMT_BINARY;
  return Outcome{.status = result.shell_status(), .out = result.out, .err = result.err};
}

class TempDir {
 public:
  TempDir() : path_(common::testing::make_temp_dir("vessun-fmt-test-")) {
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char kMessy[] = "a   \"x y\"\n\n\n\nb {\nc \"x\"   # note\n}\n";
const char kTidy[] = "a \"x y\"\n\n\nb {\n    c x # note\n}\n";
// A string holding both "{{" and a double quote, which no text reads back
// as: between double quotes the braces open an interpolation, and a raw
// string cannot hold the quote.
const char kUnwritable[] = "s {\n  y 1\n  x [\"{{a\" \"\\\"\"]\n}\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::map<std::string, std::string> files_before;
  int status;
  std::string out;
  std::string err;
  // Every file in the directory afterwards, with its content.
  std::map<std::string, std::string> files_after;
  // Needs a device that only POSIX systems have.
  bool posix_only = false;
};

TEST(Program, Table) {
  const Case cases[] = {
      {"stdin to stdout", {}, kMessy, {}, 0, kTidy, "", {}},
      {"file to stdout",
       {"in.conf"},
       "",
       {{"in.conf", kMessy}},
       0,
       kTidy,
       "",
       {{"in.conf", kMessy}}},
      {"a lone hyphen names a file",
       {"-"},
       "ignored",
       {{"-", "x  1\n"}},
       0,
       "x 1\n",
       "",
       {{"-", "x  1\n"}}},
      {"in place", {"-i", "in.conf"}, "", {{"in.conf", kMessy}}, 0, "", "", {{"in.conf", kTidy}}},
      {"in place wins over output",
       {"-i", "-o", "out.conf", "in.conf"},
       "",
       {{"in.conf", kMessy}},
       0,
       "",
       "",
       {{"in.conf", kTidy}}},
      {"output file",
       {"--output", "out.conf", "in.conf"},
       "",
       {{"in.conf", kMessy}},
       0,
       "",
       "",
       {{"in.conf", kMessy}, {"out.conf", kTidy}}},
      {"output over an existing file",
       {"-o", "out.conf"},
       kMessy,
       {{"out.conf", "old"}},
       0,
       "",
       "",
       {{"out.conf", kTidy}}},
      {"check formatted",
       {"--check", "in.conf"},
       "",
       {{"in.conf", kTidy}},
       0,
       "",
       "",
       {{"in.conf", kTidy}}},
      {"check not formatted", {"--check"}, kMessy, {}, 1, "", "", {}},
      {"check writes nothing",
       {"--check", "-i", "-o", "out.conf", "in.conf"},
       "",
       {{"in.conf", kMessy}},
       1,
       "",
       "",
       {{"in.conf", kMessy}}},
      {"check with in place and no file", {"--check", "-i"}, kTidy, {}, 0, "", "", {}},
      {"check without trailing newline",
       {"--check", "--no-trailing-newline"},
       "a 1",
       {},
       0,
       "",
       "",
       {}},
      {"check rejects the newline then",
       {"--check", "--no-trailing-newline"},
       "a 1\n",
       {},
       1,
       "",
       "",
       {}},
      {"check rejects CR LF", {"--check"}, "a 1\r\nb 2\r\n", {}, 1, "", "", {}},
      {"check empty", {"--check"}, "", {}, 0, "", "", {}},
      {"check blank line", {"--check"}, "\n", {}, 1, "", "", {}},
      {"empty input writes nothing", {}, "\n\n  \n", {}, 0, "", "", {}},
      {"empty output file is created", {"-o", "out.conf"}, "", {}, 0, "", "", {{"out.conf", ""}}},
      {"no trailing newline", {"--no-trailing-newline"}, "a 1\nb 2\n", {}, 0, "a 1\nb 2", "", {}},
      {"no trailing newline keeps a CR",
       {"--no-trailing-newline"},
       "# c\r\n",
       {},
       0,
       "# c\r",
       "",
       {}},
      {"no blank lines", {"--max-blank-lines", "0"}, "a\n\nb\n", {}, 0, "a\nb\n", "", {}},
      {"blank lines capped", {}, "\n\na\n\n\n\nb\n", {}, 0, "a\n\n\nb\n", "", {}},
      {"tabs",
       {"--indent-style", "tabs", "--indent-width", "9"},
       "a {\nb {\nc\n}\n}\n",
       {},
       0,
       "a {\n\tb {\n\t\tc\n\t}\n}\n",
       "",
       {}},
      {"indent width with plus",
       {"--indent-width=+2"},
       "a {\nb\n}\n",
       {},
       0,
       "a {\n  b\n}\n",
       "",
       {}},
      {"always double",
       {"--quote-style", "always-double"},
       "root /var/www\n",
       {},
       0,
       "root \"/var/www\"\n",
       "",
       {}},
      {"no normalize",
       {"--no-normalize-quotes"},
       "root /var/www r\"a b\" \"c\"\n",
       {},
       0,
       "root \"/var/www\" r\"a b\" \"c\"\n",
       "",
       {}},
      {"sort inside blocks only",
       {"--sort-directives"},
       "snippet s {\nc\n# k\nb\n}\nz 1\na 2\n",
       {},
       0,
       "snippet s {\n    # k\n    b\n    c\n}\nz 1\na 2\n",
       "",
       {}},
      {"continuation kept", {}, "x a \\\n  b c\n", {}, 0, "x a \\\nb c\n", "", {}},
      {"floats", {}, "x 1.50 2.0 -0.0\n", {}, 0, "x 1.5 2 0\n", "", {}},
      {"address", {}, "[::FFFF:1.2.3.4]:80 {\n}\n", {}, 0, "[::ffff:1.2.3.4]:80 {\n}\n", "", {}},
      {"in place without a file",
       {"-i"},
       kMessy,
       {},
       1,
       "",
       "--in-place requires a file argument\n",
       {}},
      {"parse error before the missing file",
       {"-i"},
       "a {",
       {},
       1,
       "",
       "Parse error: Parse error at line 1, column 4: Unexpected end of file, expected '}'\n",
       {}},
      {"lexer error",
       {},
       "x \"a\\q\"\n",
       {},
       1,
       "",
       "Parse error: Parse error at line 1, column 5: Invalid escape sequence \\q\n",
       {}},
      {"parse error leaves the file alone",
       {"-i", "in.conf"},
       "",
       {{"in.conf", "a 1; # c\n"}},
       1,
       "",
       "Parse error: Parse error at line 1, column 6: Unexpected token TrailingComment, expected "
       "'match', 'identifier', '[', '@', 'number' or '*'\n",
       {{"in.conf", "a 1; # c\n"}}},
      {"missing file",
       {"nope.conf"},
       "",
       {},
       1,
       "",
       "Error reading nope.conf: No such file or directory (os error 2)\n",
       {}},
      {"directory as input",
       {"."},
       "",
       {},
       1,
       "",
       "Error reading .: Is a directory (os error 21)\n",
       {}},
      {"input not UTF-8",
       {},
       "a \xff\n",
       {},
       1,
       "",
       "Error reading stdin: Invalid or incomplete multibyte or wide character (os error 84)\n",
       {}},
      {"file not UTF-8",
       {"in.conf"},
       "",
       {{"in.conf", "a \xC0\x80\n"}},
       1,
       "",
       "Error reading in.conf: Invalid or incomplete multibyte or wide character (os error 84)\n",
       {{"in.conf", "a \xC0\x80\n"}}},
      {"output into a missing directory",
       {"-o", "no/such.conf"},
       "a\n",
       {},
       1,
       "",
       "Error writing no/such.conf: No such file or directory (os error 2)\n",
       {}},
      {"output to a full device",
       {"-o", "/dev/full"},
       "a\n",
       {},
       1,
       "",
       "Error writing /dev/full: No space left on device (os error 28)\n",
       {},
       true},
      {"output onto a directory",
       {"-o", "."},
       "a\n",
       {},
       1,
       "",
       "Error writing .: Is a directory (os error 21)\n",
       {}},
      {"output below a file",
       {"-o", "in.conf/x"},
       "a\n",
       {{"in.conf", "a\n"}},
       1,
       "",
       "Error writing in.conf/x: Not a directory (os error 20)\n",
       {{"in.conf", "a\n"}}},
      // A layout the read-back refuses leaves everything as it was.
      {"read-back refuses the layout",
       {},
       kUnwritable,
       {},
       1,
       "",
       "Error formatting stdin: the result would change its meaning at line 3, column 3\n",
       {}},
      {"read-back refuses the layout in place",
       {"-i", "in.conf"},
       "",
       {{"in.conf", kUnwritable}},
       1,
       "",
       "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       {{"in.conf", kUnwritable}}},
      {"read-back refuses the layout to an output file",
       {"-o", "out.conf", "in.conf"},
       "",
       {{"in.conf", kUnwritable}},
       1,
       "",
       "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       {{"in.conf", kUnwritable}}},
      {"read-back refuses the layout under check",
       {"--check", "in.conf"},
       "",
       {{"in.conf", kUnwritable}},
       1,
       "",
       "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       {{"in.conf", kUnwritable}}},
      // The largest width the option takes, whatever the target's word size.
      {"indentation too large",
       {"--indent-width", std::to_string(SIZE_MAX)},
       "a {\nb {\nc\n}\n}\n",
       {},
       101,
       "",
       "Error: memory exhausted: requested size too large\n",
       {}},
  };
  for (const auto& row : cases) {
    if (row.posix_only && !common::testing::kPosix) {
      continue;
    }
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (row.input != kUnwritable) {
      vessun_fmt::testing::expect_faithful_format(row.input, "standard input");
    }
    for (const auto& [name, content] : row.files_before) {
      spit(dir.path() / name, content);
      if (content != kUnwritable) {
        vessun_fmt::testing::expect_faithful_format(content, name);
      }
    }
    Outcome outcome = run(dir.path(), row.args, row.input);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_PRED2(common::testing::is_text_here, outcome.err, row.err);
    std::vector<std::string> expected_names;
    for (const auto& [name, content] : row.files_after) {
      expected_names.push_back(name);
      EXPECT_EQ(slurp(dir.path() / name), content) << name;
    }
    EXPECT_EQ(listing(dir.path()), expected_names);
  }
}

TEST(Program, CommandLineErrorsEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--indent-style", "Tabs"},
      {"--quote-style", "double"},
      {"--check", "--check"},
      {"--version"},
      {"-V"},
      {"--indent-width", "-1"},
      {"--max-blank-lines", "x"},
      {"--check=true"},
      {"a", "b"},
      {"--bogus"},
      {"-o"},
      {"--output", "a", "-o", "b"},
  };
  TempDir dir;
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    SCOPED_TRACE(args.size() > 1 ? args[1] : std::string());
    Outcome outcome = run(dir.path(), args, "");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("error:", 0), 0u) << outcome.err;
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(Program, HelpShowsEveryOption) {
  TempDir dir;
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    Outcome outcome = run(dir.path(), {option}, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    for (const char* text : {"File to format (reads from stdin if not provided)",
                             "--indent-width",
                             "INDENT_WIDTH",
                             "Indentation width",
                             "--indent-style",
                             "Indentation style",
                             "--quote-style",
                             "Quote style for string values",
                             "--no-normalize-quotes",
                             "Don't normalize quoting",
                             "--max-blank-lines",
                             "Maximum number of consecutive blank lines to preserve",
                             "--no-trailing-newline",
                             "Don't add trailing newline",
                             "--sort-directives",
                             "Sort directives alphabetically within blocks",
                             "--check",
                             "Check if input is already formatted (exit 1 if not)",
                             "--in-place",
                             "-i",
                             "Edit file in place",
                             "--output",
                             "-o",
                             "OUTPUT",
                             "Write output to file (default: stdout)",
                             "spaces",
                             "tabs",
                             "always-double"}) {
      EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
    }
  }
  Outcome long_help = run(dir.path(), {"--help"}, "");
  for (const char* text :
       {"A formatter for vessun.conf files", "Use spaces for indentation",
        "Use tabs for indentation", "Use bare strings when possible, quoted when necessary",
        "Always use double-quoted strings"}) {
    EXPECT_NE(long_help.out.find(text), std::string::npos) << text;
  }
}

TEST(Program, InPlaceKeepsPermissionsAndFollowsLinks) {
  VESSUN_POSIX_ONLY("permission bits and symbolic links");
  TempDir dir;
  spit(dir.path() / "real.conf", kMessy);
  fs::permissions(dir.path() / "real.conf", fs::perms(0640));
  fs::create_symlink("real.conf", dir.path() / "link.conf");
  Outcome outcome = run(dir.path(), {"-i", "link.conf"}, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.conf"));
  EXPECT_EQ(slurp(dir.path() / "real.conf"), kTidy);
  EXPECT_EQ(fs::status(dir.path() / "real.conf").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"link.conf", "real.conf"}));
}

TEST(Program, FailedWriteLeavesTheOldFile) {
  VESSUN_POSIX_ONLY("directory permission bits");
  TempDir dir;
  spit(dir.path() / "in.conf", kMessy);
  fs::permissions(dir.path() / "in.conf", fs::perms(0644));
  fs::permissions(dir.path(), fs::perms(0555));
  Outcome outcome = run(dir.path(), {"-i", "in.conf"}, "", std::nullopt, true);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error writing in.conf: Permission denied (os error 13)\n");
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_EQ(slurp(dir.path() / "in.conf"), kMessy);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.conf"});
}

// Owners, permission bits and signals exist on POSIX systems only.
#ifndef _WIN32
// Root rewriting a service's configuration must leave it the service's, and
// a user who may write a file but not add names to its directory still gets
// it rewritten.
TEST(Program, RewrittenFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give files to another user";
  }
  constexpr uid_t kService = 65534;
  const struct {
    const char* name;
    std::vector<std::string> args;
    uid_t owner;
    mode_t mode;
    bool by_service;
    int status;
    const char* err;
  } rows[] = {
      {"root's own file", {"-i", "in.conf"}, 0, 0640, false, 0, ""},
      {"a service's file, by root", {"-i", "in.conf"}, kService, 0640, false, 0, ""},
      {"set-ID bits outlive the change of owner", {"-i", "in.conf"}, kService, 06750, false, 0, ""},
      {"the service's file in root's directory", {"-i", "in.conf"}, kService, 0600, true, 0, ""},
      {"no new file in root's directory",
       {"-o", "new.conf", "in.conf"},
       kService,
       0600,
       true,
       1,
       "Error writing new.conf: Permission denied (os error 13)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir.path() / "in.conf";
    spit(file, kMessy);
    ASSERT_EQ(::chown(file.c_str(), row.owner, row.owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    Outcome outcome = run(dir.path(), row.args, "", std::nullopt, row.by_service);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, row.err);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.owner);
    EXPECT_EQ(st.st_gid, row.owner);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(slurp(file), row.status == 0 && row.args[0] == "-i" ? kTidy : kMessy);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.conf"});
  }
}

// The temporary exists from its open on; the program is signalled while
// that open waits, and must remove the file before ending by the signal.
TEST(Program, SignalWhileTheTemporaryExistsRemovesIt) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    spit(dir.path() / "in.conf", kMessy);
    const auto run = common::testing::run_signalled_at_open(
        {.program = VESSUN_FMT_BINARY, .args = {"-i", "in.conf"}, .cwd = dir.path()}, dir.path(),
        ".in.conf.", signal_number);
    if (!run.watched) {
      GTEST_SKIP() << "watching opens needs root";
    }
    EXPECT_NE(run.name, "") << "no temporary was opened";
    EXPECT_EQ(run.result.signal(), signal_number) << run.result.err;
    EXPECT_EQ(slurp(dir.path() / "in.conf"), kMessy);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.conf"});
  }
}
#endif

TEST(Program, StandardOutputFailureIsFatal) {
  VESSUN_POSIX_ONLY("/dev/full");
  TempDir dir;
  Outcome outcome = run(dir.path(), {}, "a 1\n", std::string("/dev/full"));
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.err, "Error: failed to write output: No space left on device (os error 28)\n");
  // A device given as the output is written in place, not replaced.
  Outcome device = run(dir.path(), {"-o", "/dev/null"}, "a 1\n");
  EXPECT_EQ(device.status, 0);
  EXPECT_EQ(device.err, "");
}

TEST(Program, LargeInputThroughPipes) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    input.append("d").append(std::to_string(i)).append("   x  {\n y\n}\n");
    expected.append("d").append(std::to_string(i)).append(" x {\n    y\n}\n");
  }
  TempDir dir;
  Outcome outcome = run(dir.path(), {}, input);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out == expected);
}

}  // namespace
