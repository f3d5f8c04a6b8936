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
using common::testing::TempDir;

using Outcome = common::testing::RunResult;

// Reads in binary, so carriage returns arrive unchanged. A file that cannot be opened gives an
// empty string, so a test that expects an empty file must also check the directory listing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces earlier content and writes the bytes unchanged. The stream closes when the function
// returns, so the data has left its buffer before the program is started.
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
  // NO_COLOR and a dumb terminal ask for plain text, which the exact comparisons of standard error
  // depend on.
  std::vector<std::string> env{"NO_COLOR=1", "TERM=dumb", "PATH=/usr/bin:/bin"};
  // Hands the sanitizer settings of the test process on to the program, so both run under the same
  // options. Without the variable nothing is added.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  }
  // An empty stdout_path selects the pipe, so leaving out the optional argument means that the
  // output is captured in the result.
  const common::testing::RunResult result = common::testing::run_program({
      .program = VESSUN_FMT_BINARY,
      .args = args,
      .env = env,
      .cwd = dir.string(),
      .stdin_text = input,
      .stdout_path = stdout_path.value_or(""),
      .unprivileged = unprivileged,
  });
  // A wait status of -1 means that the program never ran. Reporting it here keeps that apart from
  // a program that ran and behaved wrongly, though the caller still receives the result.
  EXPECT_NE(result.wait_status, -1) << "could not start " << VESSUN_FMT_BINARY;
  return result;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared with
// expected lists. Directories inside are listed by name and not entered.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One text that needs several changes at once: runs of spaces shrink to one, three blank lines are
// capped at two, the block is indented, and "x" loses its quotes while "x y" has to keep them.
const char kMessy[] = "a   \"x y\"\n\n\n\nb {\nc \"x\"   # note\n}\n";
// The result for kMessy under default settings. It must also format to itself, which the check
// rows rely on when they expect status 0 for it.
const char kTidy[] = "a \"x y\"\n\n\nb {\n    c x # note\n}\n";
// A string holding both "{{" and a double quote, which no text reads back
// as: between double quotes the braces open an interpolation, and a raw
// string cannot hold the quote.
const char kUnwritable[] = "s {\n  y 1\n  x [\"{{a\" \"\\\"\"]\n}\n";

// A field that a row leaves out is empty, and that is still an expectation: nothing on standard
// output, nothing on standard error, or no files at all in the directory afterwards.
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
  // Status 1 covers both an error and a check that finds text not yet formatted. They differ on
  // standard error, where the second prints nothing. Status 101 is for running out of memory. Some
  // rows fix an order of steps: with -i, no file and the input "a {", the parse error is reported
  // rather than the missing argument, so the input is read and parsed first. Others fix which
  // option wins: --check keeps -i and -o from writing, and -i overrides -o.
  const Case cases[] = {
      {.name = "stdin to stdout", .input = kMessy, .status = 0, .out = kTidy},
      {.name = "file to stdout",
       .args = {"in.conf"},
       .files_before = {{"in.conf", kMessy}},
       .status = 0,
       .out = kTidy,
       .files_after = {{"in.conf", kMessy}}},
      {.name = "a lone hyphen names a file",
       .args = {"-"},
       .input = "ignored",
       .files_before = {{"-", "x  1\n"}},
       .status = 0,
       .out = "x 1\n",
       .files_after = {{"-", "x  1\n"}}},
      {.name = "in place",
       .args = {"-i", "in.conf"},
       .files_before = {{"in.conf", kMessy}},
       .status = 0,
       .files_after = {{"in.conf", kTidy}}},
      {.name = "in place wins over output",
       .args = {"-i", "-o", "out.conf", "in.conf"},
       .files_before = {{"in.conf", kMessy}},
       .status = 0,
       .files_after = {{"in.conf", kTidy}}},
      {.name = "output file",
       .args = {"--output", "out.conf", "in.conf"},
       .files_before = {{"in.conf", kMessy}},
       .status = 0,
       .files_after = {{"in.conf", kMessy}, {"out.conf", kTidy}}},
      {.name = "output over an existing file",
       .args = {"-o", "out.conf"},
       .input = kMessy,
       .files_before = {{"out.conf", "old"}},
       .status = 0,
       .files_after = {{"out.conf", kTidy}}},
      {.name = "check formatted",
       .args = {"--check", "in.conf"},
       .files_before = {{"in.conf", kTidy}},
       .status = 0,
       .files_after = {{"in.conf", kTidy}}},
      {.name = "check not formatted", .args = {"--check"}, .input = kMessy, .status = 1},
      {.name = "check writes nothing",
       .args = {"--check", "-i", "-o", "out.conf", "in.conf"},
       .files_before = {{"in.conf", kMessy}},
       .status = 1,
       .files_after = {{"in.conf", kMessy}}},
      {.name = "check with in place and no file",
       .args = {"--check", "-i"},
       .input = kTidy,
       .status = 0},
      {.name = "check without trailing newline",
       .args = {"--check", "--no-trailing-newline"},
       .input = "a 1",
       .status = 0},
      {.name = "check rejects the newline then",
       .args = {"--check", "--no-trailing-newline"},
       .input = "a 1\n",
       .status = 1},
      {.name = "check rejects CR LF", .args = {"--check"}, .input = "a 1\r\nb 2\r\n", .status = 1},
      {.name = "check empty", .args = {"--check"}, .status = 0},
      {.name = "check blank line", .args = {"--check"}, .input = "\n", .status = 1},
      {.name = "empty input writes nothing", .input = "\n\n  \n", .status = 0},
      {.name = "empty output file is created",
       .args = {"-o", "out.conf"},
       .status = 0,
       .files_after = {{"out.conf", ""}}},
      {.name = "no trailing newline",
       .args = {"--no-trailing-newline"},
       .input = "a 1\nb 2\n",
       .status = 0,
       .out = "a 1\nb 2"},
      {.name = "no trailing newline keeps a CR",
       .args = {"--no-trailing-newline"},
       .input = "# c\r\n",
       .status = 0,
       .out = "# c\r"},
      {.name = "no blank lines",
       .args = {"--max-blank-lines", "0"},
       .input = "a\n\nb\n",
       .status = 0,
       .out = "a\nb\n"},
      {.name = "blank lines capped", .input = "\n\na\n\n\n\nb\n", .status = 0, .out = "a\n\n\nb\n"},
      {.name = "tabs",
       .args = {"--indent-style", "tabs", "--indent-width", "9"},
       .input = "a {\nb {\nc\n}\n}\n",
       .status = 0,
       .out = "a {\n\tb {\n\t\tc\n\t}\n}\n"},
      {.name = "indent width with plus",
       .args = {"--indent-width=+2"},
       .input = "a {\nb\n}\n",
       .status = 0,
       .out = "a {\n  b\n}\n"},
      {.name = "always double",
       .args = {"--quote-style", "always-double"},
       .input = "root /var/www\n",
       .status = 0,
       .out = "root \"/var/www\"\n"},
      {.name = "no normalize",
       .args = {"--no-normalize-quotes"},
       .input = "root /var/www r\"a b\" \"c\"\n",
       .status = 0,
       .out = "root \"/var/www\" r\"a b\" \"c\"\n"},
      {.name = "sort inside blocks only",
       .args = {"--sort-directives"},
       .input = "snippet s {\nc\n# k\nb\n}\nz 1\na 2\n",
       .status = 0,
       .out = "snippet s {\n    # k\n    b\n    c\n}\nz 1\na 2\n"},
      {.name = "continuation kept",
       .input = "x a \\\n  b c\n",
       .status = 0,
       .out = "x a \\\nb c\n"},
      {.name = "floats", .input = "x 1.50 2.0 -0.0\n", .status = 0, .out = "x 1.5 2 0\n"},
      {.name = "address",
       .input = "[::FFFF:1.2.3.4]:80 {\n}\n",
       .status = 0,
       .out = "[::ffff:1.2.3.4]:80 {\n}\n"},
      {.name = "in place without a file",
       .args = {"-i"},
       .input = kMessy,
       .status = 1,
       .err = "--in-place requires a file argument\n"},
      {.name = "parse error before the missing file",
       .args = {"-i"},
       .input = "a {",
       .status = 1,
       .err =
           "Parse error: Parse error at line 1, column 4: Unexpected end of file, expected '}'\n"},
      {.name = "lexer error",
       .input = "x \"a\\q\"\n",
       .status = 1,
       .err = "Parse error: Parse error at line 1, column 5: Invalid escape sequence \\q\n"},
      {.name = "parse error leaves the file alone",
       .args = {"-i", "in.conf"},
       .files_before = {{"in.conf", "a 1; # c\n"}},
       .status = 1,
       .err = "Parse error: Parse error at line 1, column 6: Unexpected token TrailingComment, "
              "expected "
              "'match', 'identifier', '[', '@', 'number' or '*'\n",
       .files_after = {{"in.conf", "a 1; # c\n"}}},
      {.name = "missing file",
       .args = {"nope.conf"},
       .status = 1,
       .err = "Error reading nope.conf: No such file or directory (os error 2)\n"},
      {.name = "directory as input",
       .args = {"."},
       .status = 1,
       .err = "Error reading .: Is a directory (os error 21)\n"},
      {.name = "input not UTF-8",
       .input = "a \xff\n",
       .status = 1,
       .err = "Error reading stdin: Invalid or incomplete multibyte or wide character (os error "
              "84)\n"},
      {.name = "file not UTF-8",
       .args = {"in.conf"},
       .files_before = {{"in.conf", "a \xC0\x80\n"}},
       .status = 1,
       .err = "Error reading in.conf: Invalid or incomplete multibyte or wide character (os error "
              "84)\n",
       .files_after = {{"in.conf", "a \xC0\x80\n"}}},
      {.name = "output into a missing directory",
       .args = {"-o", "no/such.conf"},
       .input = "a\n",
       .status = 1,
       .err = "Error writing no/such.conf: No such file or directory (os error 2)\n"},
      {.name = "output to a full device",
       .args = {"-o", "/dev/full"},
       .input = "a\n",
       .status = 1,
       .err = "Error writing /dev/full: No space left on device (os error 28)\n",
       .posix_only = true},
      {.name = "output onto a directory",
       .args = {"-o", "."},
       .input = "a\n",
       .status = 1,
       .err = "Error writing .: Is a directory (os error 21)\n"},
      {.name = "output below a file",
       .args = {"-o", "in.conf/x"},
       .input = "a\n",
       .files_before = {{"in.conf", "a\n"}},
       .status = 1,
       .err = "Error writing in.conf/x: Not a directory (os error 20)\n",
       .files_after = {{"in.conf", "a\n"}}},
      // A layout the read-back refuses leaves everything as it was.
      {.name = "read-back refuses the layout",
       .input = kUnwritable,
       .status = 1,
       .err = "Error formatting stdin: the result would change its meaning at line 3, column 3\n"},
      {.name = "read-back refuses the layout in place",
       .args = {"-i", "in.conf"},
       .files_before = {{"in.conf", kUnwritable}},
       .status = 1,
       .err = "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       .files_after = {{"in.conf", kUnwritable}}},
      {.name = "read-back refuses the layout to an output file",
       .args = {"-o", "out.conf", "in.conf"},
       .files_before = {{"in.conf", kUnwritable}},
       .status = 1,
       .err = "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       .files_after = {{"in.conf", kUnwritable}}},
      {.name = "read-back refuses the layout under check",
       .args = {"--check", "in.conf"},
       .files_before = {{"in.conf", kUnwritable}},
       .status = 1,
       .err = "Error formatting in.conf: the result would change its meaning at line 3, column 3\n",
       .files_after = {{"in.conf", kUnwritable}}},
      {.name = "indentation too large",
       // The largest width the option takes, whatever the target's word size.
       .args = {"--indent-width", std::to_string(SIZE_MAX)},
       .input = "a {\nb {\nc\n}\n}\n",
       .status = 101,
       .err = "Error: memory exhausted: requested size too large\n"},
  };
  for (const auto& row : cases) {
    // The skip happens before a directory is made or the program is started, so the remaining rows
    // still run on other systems.
    if (row.posix_only && !common::testing::kPosix) {
      continue;
    }
    SCOPED_TRACE(row.name);
    // Each row gets a new directory, since the listing at the end must show only what this row put
    // there or the program made.
    TempDir dir;
    // The shared check calls the formatter inside the test process, in addition to the run of the
    // program. The unwritable text is left out because its formatted form cannot mean the same,
    // which the check would report as a failure. Inputs that are not UTF-8 or do not parse may
    // stay, as the check passes over them.
    if (row.input != kUnwritable) {
      vessun_fmt::testing::expect_faithful_format(row.input, "standard input");
    }
    for (const auto& [name, content] : row.files_before) {
      spit(dir / name, content);
      if (content != kUnwritable) {
        vessun_fmt::testing::expect_faithful_format(content, name);
      }
    }
    // The input is supplied even when a file is named. The row with the file "-" uses this: its
    // input is "ignored", yet the output has to come from the file.
    Outcome outcome = run(dir.path(), row.args, row.input);
    EXPECT_EQ(outcome.shell_status(), row.status);
    EXPECT_EQ(outcome.out, row.out);
    // The rows hold system error texts in one wording, and platforms word them differently, so a
    // predicate compares them instead of plain equality. EXPECT_PRED2 prints both texts on a
    // failure.
    EXPECT_PRED2(common::testing::is_text_here, outcome.err, row.err);
    std::vector<std::string> expected_names;
    for (const auto& [name, content] : row.files_after) {
      expected_names.push_back(name);
      EXPECT_EQ(slurp(dir / name), content) << name;
    }
    // Comparing the whole listing catches a temporary left behind or an output file that should
    // not exist. It also catches a missing file that was expected to be empty, which reading alone
    // would accept. The expected names come out of a map and are therefore sorted already.
    EXPECT_EQ(listing(dir.path()), expected_names);
  }
}

TEST(Program, CommandLineErrorsEndWithStatusTwo) {
  // The rows cover different ways to misuse the command line: option values are case-sensitive, so
  // Tabs is refused; a flag takes no value and may not be repeated; only one file may be named; -o
  // needs a value; and --output and -o are the same option, so giving both counts as a repeat.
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
  // One directory serves all rows, because none of them may create anything. The listing after the
  // loop checks this for all of them together.
  TempDir dir;
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    // The second argument is traced as well, since two rows share --check as their first. Rows
    // with a single argument trace an empty string.
    SCOPED_TRACE(args.size() > 1 ? args[1] : std::string());
    Outcome outcome = run(dir.path(), args, "");
    EXPECT_EQ(outcome.shell_status(), 2);
    EXPECT_EQ(outcome.out, "");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The wording after "error:" is left open.
    EXPECT_EQ(outcome.err.rfind("error:", 0), 0u) << outcome.err;
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(Program, HelpShowsEveryOption) {
  TempDir dir;
  // Help that was asked for is a success: it goes to standard output with status 0 and leaves
  // standard error empty. Both forms must contain every text below, in whatever order and layout.
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    Outcome outcome = run(dir.path(), {option}, "");
    EXPECT_EQ(outcome.shell_status(), 0);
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
  // These longer explanations are required of --help alone. The test does not say whether -h shows
  // them too.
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
  spit(dir / "real.conf", kMessy);
  // Mode 0640 differs from the 0644 or 0600 that a new file commonly gets, so a rewritten file
  // that merely took default permissions would be noticed.
  fs::permissions(dir / "real.conf", fs::perms(0640));
  // The target is relative and is resolved from the link's own directory, so the link works
  // wherever the temporary directory lies.
  fs::create_symlink("real.conf", dir / "link.conf");
  Outcome outcome = run(dir.path(), {"-i", "link.conf"}, "");
  EXPECT_EQ(outcome.shell_status(), 0);
  EXPECT_EQ(outcome.err, "");
  // Renaming a finished file onto the path as given would replace the link with a plain file. The
  // link must survive, and the new content must be in the file it points to.
  EXPECT_TRUE(fs::is_symlink(dir / "link.conf"));
  EXPECT_EQ(slurp(dir / "real.conf"), kTidy);
  // The status also holds the file type and is masked down to the permission bits, nine of them
  // for owner, group and others.
  EXPECT_EQ(fs::status(dir / "real.conf").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"link.conf", "real.conf"}));
}

TEST(Program, FailedWriteLeavesTheOldFile) {
  VESSUN_POSIX_ONLY("directory permission bits");
  TempDir dir;
  spit(dir / "in.conf", kMessy);
  // Everyone may read the file, so the run gets past reading and parsing, and the error it reports
  // is about writing.
  fs::permissions(dir / "in.conf", fs::perms(0644));
  // Mode 0555 still lets everyone enter and list the directory but refuses new names, so no
  // temporary can be created beside the file.
  fs::permissions(dir.path(), fs::perms(0555));
  // Permission bits do not hold root back, so under root the program has to run as the
  // unprivileged user for the write to fail.
  Outcome outcome = run(dir.path(), {"-i", "in.conf"}, "", std::nullopt, true);
  EXPECT_EQ(outcome.shell_status(), 1);
  EXPECT_EQ(outcome.err, "Error writing in.conf: Permission denied (os error 13)\n");
  // Write permission is given back because removing the directory's entries at the end of the test
  // needs it for anyone but root.
  fs::permissions(dir.path(), fs::perms(0755));
  EXPECT_EQ(slurp(dir / "in.conf"), kMessy);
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
  // Used as both user and group id. The rows run by the service depend on it being the user that
  // an unprivileged run becomes: their file has mode 0600, so apart from root only its owner can
  // read it.
  constexpr uid_t kService = 65534;
  // Owner and mode describe the file before the run and are expected again after it. The flag
  // by_service picks the unprivileged user instead of root, and each row's directory belongs to
  // root. That user can therefore rewrite its own file but cannot create new.conf beside it, which
  // is why only the last row fails.
  const struct {
    const char* name;
    std::vector<std::string> args;
    uid_t owner;
    mode_t mode;
    bool by_service;
    int status;
    const char* err;
  } rows[] = {
      {.name = "root's own file",
       .args = {"-i", "in.conf"},
       .owner = 0,
       .mode = 0640,
       .by_service = false,
       .status = 0,
       .err = ""},
      {.name = "a service's file, by root",
       .args = {"-i", "in.conf"},
       .owner = kService,
       .mode = 0640,
       .by_service = false,
       .status = 0,
       .err = ""},
      {.name = "set-ID bits outlive the change of owner",
       .args = {"-i", "in.conf"},
       .owner = kService,
       .mode = 06750,
       .by_service = false,
       .status = 0,
       .err = ""},
      {.name = "the service's file in root's directory",
       .args = {"-i", "in.conf"},
       .owner = kService,
       .mode = 0600,
       .by_service = true,
       .status = 0,
       .err = ""},
      {.name = "no new file in root's directory",
       .args = {"-o", "new.conf", "in.conf"},
       .owner = kService,
       .mode = 0600,
       .by_service = true,
       .status = 1,
       .err = "Error writing new.conf: Permission denied (os error 13)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Others may enter and list the directory but not add names to it. The service's row therefore
    // succeeds only if the existing file is written directly, without a temporary beside it.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir / "in.conf";
    spit(file, kMessy);
    ASSERT_EQ(::chown(file.c_str(), row.owner, row.owner), 0);
    // The mode is set after the owner because changing the owner can clear the set-ID bits. In the
    // other order the row with mode 06750 might start without them.
    ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
    Outcome outcome = run(dir.path(), row.args, "", std::nullopt, row.by_service);
    EXPECT_EQ(outcome.shell_status(), row.status);
    EXPECT_EQ(outcome.err, row.err);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.owner);
    EXPECT_EQ(st.st_gid, row.owner);
    // The mask 07777 takes in the set-ID and sticky bits as well as the nine permission bits. With
    // 0777 the loss of the bits in 06750 would go unnoticed.
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    // Only a successful in-place run changes in.conf. In the row with -o the file is just the
    // input, so it must still hold the original text.
    EXPECT_EQ(slurp(file), row.status == 0 && row.args[0] == "-i" ? kTidy : kMessy);
    // The same single name is right for every row: a successful run leaves no temporary, and the
    // refused one leaves no new.conf.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.conf"});
  }
}

// The temporary exists from its open on; the program is signalled while
// that open waits, and must remove the file before ending by the signal.
TEST(Program, SignalWhileTheTemporaryExistsRemovesIt) {
  // All three signals end a process by default, so without a handler the program would die and
  // leave its temporary behind.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    spit(dir / "in.conf", kMessy);
    // Within the loop this result hides the helper function of the same name. The prefix
    // ".in.conf." tells the open of the temporary from the other opens in the directory, and the
    // signal is sent at that one.
    const auto run = common::testing::run_signalled_at_open(
        {.program = VESSUN_FMT_BINARY, .args = {"-i", "in.conf"}, .cwd = dir.path()}, dir.path(),
        ".in.conf.", signal_number);
    // Without the right to watch opens the moment cannot be hit. The skip leaves the whole test,
    // not just this signal.
    if (!run.watched) {
      GTEST_SKIP() << "watching opens needs root";
    }
    // An empty name means that no matching open was seen. The checks on the files below would then
    // say nothing about cleaning up, so this has to fail by itself.
    EXPECT_NE(run.name, "") << "no temporary was opened";
    // The program must end by the signal itself and not by an ordinary exit after handling it, so
    // that whoever started it can see why it stopped.
    EXPECT_EQ(run.result.signal(), signal_number) << run.result.err;
    // The signal arrives before the temporary could take the file's place, so the old content must
    // be complete.
    EXPECT_EQ(slurp(dir / "in.conf"), kMessy);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.conf"});
  }
}
#endif

TEST(Program, StandardOutputFailureIsFatal) {
  VESSUN_POSIX_ONLY("/dev/full");
  TempDir dir;
  // Every write to /dev/full fails for lack of space. As standard output this ends with status
  // 101, while the same device named with -o gives status 1 in the table above.
  Outcome outcome = run(dir.path(), {}, "a 1\n", std::string("/dev/full"));
  EXPECT_EQ(outcome.shell_status(), 101);
  EXPECT_EQ(outcome.err, "Error: failed to write output: No space left on device (os error 28)\n");
  // A device given as the output is written in place, not replaced.
  Outcome device = run(dir.path(), {"-o", "/dev/null"}, "a 1\n");
  EXPECT_EQ(device.shell_status(), 0);
  EXPECT_EQ(device.err, "");
}

TEST(Program, LargeInputThroughPipes) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    // Every block is 14 characters plus the digits of its number, before and after formatting. All
    // 20000 come to 368890 bytes in each direction, more than the 64 KiB a Linux pipe holds by
    // default, so neither side can hand over its text in one piece without the other reading.
    input.append("d").append(std::to_string(i)).append("   x  {\n y\n}\n");
    expected.append("d").append(std::to_string(i)).append(" x {\n    y\n}\n");
  }
  TempDir dir;
  Outcome outcome = run(dir.path(), {}, input);
  EXPECT_EQ(outcome.shell_status(), 0);
  EXPECT_EQ(outcome.err, "");
  // Compared as a plain condition, because EXPECT_EQ would print both texts, several hundred
  // kilobytes, on a mismatch.
  EXPECT_TRUE(outcome.out == expected);
}

}  // namespace
