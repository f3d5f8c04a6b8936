// Runs the program on every case of tests/cases/*.cases (format in
// cases/README.md) in a temporary directory of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/os_errors.hpp"
#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"
#include "kdl/kdl.hpp"
#ifdef KDL2VESSUN_HAVE_PARSER
#include "formatted_meaning.hpp"
#endif

namespace {

namespace fs = std::filesystem;

// One `--- kind path` part of a case; text holds its lines joined by newlines, without a final
// one.
struct Section {
  std::string kind;
  std::string path;
  std::string text;
};

struct Case {
  std::string file;
  std::string name;
  std::vector<Section> sections;
};

// Binary mode keeps carriage returns and other bytes as they are, so comparisons see exactly what
// was written.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Splits the text into lines, then lets `=== ` lines open a case and `--- ` lines open a section
// in it. Lines before the first section of a case belong to nothing and are dropped.
std::vector<Case> parse_cases(const std::string& file, const std::string& text) {
  std::vector<Case> cases;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // A text that ends in a newline leaves start equal to the size here, so no empty last line
      // is added.
      if (start < text.size()) {
        lines.push_back(text.substr(start));
      }
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Points into the sections of the last case. Growing either vector may move its elements, so the
  // pointer is cleared at a new case and taken again after a new section is pushed.
  Section* open = nullptr;
  bool first_line = true;
  for (const std::string& line : lines) {
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back(Case{.file = file, .name = line.substr(4)});
      open = nullptr;
      continue;
    }
    if (line.rfind("--- ", 0) == 0 && !cases.empty()) {
      std::string head = line.substr(4);
      // `--- file a/b.kdl` gives kind `file` and path `a/b.kdl`. Without a space, as in `---
      // stderr`, npos makes the whole head the kind and the path stays empty.
      const std::size_t space = head.find(' ');
      Section section{head.substr(0, space),
                      space == std::string::npos ? "" : head.substr(space + 1), ""};
      cases.back().sections.push_back(section);
      open = &cases.back().sections.back();
      first_line = true;
      continue;
    }
    if (open) {
      // The flag, rather than a test for empty text, keeps leading blank lines: the lines "" and
      // "a" give "\na".
      if (!first_line) {
        open->text += '\n';
      }
      open->text += line;
      first_line = false;
    }
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(KDL2VESSUN_CASES_DIR)) {
    if (entry.path().extension() == ".cases") {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting keeps the indices in the test names the same
  // from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    for (Case& c : parse_cases(file.stem().string(), read_whole(file))) {
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// "<HEX>" in an expected text stands for a generated name's digits.
bool text_matches_one(const std::string& expected, const std::string& actual) {
  if (expected.find("<HEX>") == std::string::npos) {
    return expected == actual;
  }
  std::string pattern;
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 5, "<HEX>") == 0) {
      pattern += "[0-9a-f]{1,16}";
      // The marker is five characters long; the loop's own increment skips the fifth.
      i += 4;
      continue;
    }
    // The rest of the expected text must match literally, so a `.` or `{` in it is escaped before
    // it enters the pattern.
    if (kSpecial.find(expected[i]) != std::string::npos) {
      pattern += '\\';
    }
    pattern += expected[i];
  }
  return std::regex_match(actual, std::regex(pattern));
}

// One expected text may stand for several accepted ones, as texts_here returns them; a match with
// one is enough.
bool text_matches(const std::string& expected, const std::string& actual) {
  for (const std::string& text : common::testing::texts_here(expected)) {
    if (text_matches_one(text, actual)) {
      return true;
    }
  }
  return false;
}

struct RunResult {
  int status = -1;
  std::string err;
};

// Standard output is discarded, so a case can check the exit status, standard error and files, and
// NO_COLOR asks for plain messages.
RunResult run_program(const fs::path& dir, const std::vector<std::string>& args) {
  const common::testing::RunResult result = common::testing::run_program({
      .program = KDL2VESSUN_BINARY,
      .args = args,
      .env_add = {"NO_COLOR=1"},
      .cwd = dir.string(),
      .stdout_path = "/dev/null",
  });
  return RunResult{.status = result.shell_status(), .err = result.err};
}

bool reader_available() { return kdl::parse("a\n").ok(); }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }

class CliCase : public testing::TestWithParam<Case> {};

TEST_P(CliCase, RunsAsExpected) {
  if (!reader_available()) {
    GTEST_SKIP() << "the KDL reader is not built yet";
  }
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ": " + c.name);
  const common::testing::TempDir temp;
  const fs::path dir = temp.path();

  // These arguments hold unless the case has an `args` section, which replaces them all, one
  // argument per line.
  std::vector<std::string> args = {"input.kdl", "output.conf"};
  std::string expected_err;
  bool check_err = true;
  int expected_status = 0;
  // This first pass sets up the input files and expectations before the program runs; `expect` and
  // `absent` sections wait for the second pass below.
  for (const Section& s : c.sections) {
    if (s.kind == "file") {
      fs::create_directories((dir / s.path).parent_path());
      std::ofstream(dir / s.path, std::ios::binary) << s.text;
    } else if (s.kind == "args") {
      args.clear();
      std::istringstream lines(s.text);
      for (std::string line; std::getline(lines, line);) {
        args.push_back(line);
      }
    } else if (s.kind == "stderr") {
      expected_err = s.text;
    } else if (s.kind == "stderr-any") {
      check_err = false;
    } else if (s.kind == "status") {
      expected_status = std::atoi(s.text.c_str());
    }
  }

  const RunResult result = run_program(dir, args);
  EXPECT_EQ(result.status, expected_status);
  EXPECT_TRUE(!check_err || text_matches(expected_err, result.err)) << "stderr was:\n"
                                                                    << result.err << "\nexpected:\n"
                                                                    << expected_err;
  for (const Section& s : c.sections) {
    if (s.kind == "expect") {
      SCOPED_TRACE(s.path);
      ASSERT_TRUE(fs::exists(dir / s.path)) << "missing output file";
      const std::string actual = read_whole(dir / s.path);
      EXPECT_TRUE(text_matches(s.text, actual)) << "file was:\n"
                                                << actual << "\nexpected:\n"
                                                << s.text;
#ifdef KDL2VESSUN_HAVE_PARSER
      // Output of a successful run must also be laid out as the formatter would leave it; a run
      // expected to fail is not held to this.
      if (expected_status == 0) {
        EXPECT_EQ(kdl2vessun_test::formatting_changes(actual), "");
      }
#endif
    } else if (s.kind == "absent") {
      EXPECT_FALSE(fs::exists(dir / s.path)) << s.path << " should not exist";
    }
  }
  fs::remove_all(dir);
}

// GoogleTest allows only letters, digits and underscores in these names. Names such as "a-b" and
// "a b" both turn into "a_b", and the index keeps them apart. The file stem is not converted, so a
// .cases file must itself be named with allowed characters.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file + "_" + std::to_string(info.index) + "_";
  for (char ch : info.param.name) {
    const bool word =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += word ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, testing::ValuesIn(all_cases()), case_name);

}  // namespace
