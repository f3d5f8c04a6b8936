#pragma once

// End-to-end cases of the directive handlers: each row is the body of a
// `globals` block, run through the built program, and the exact output file,
// standard error and exit status it must give.
//
// Expected texts are written without the boilerplate around them: `block`
// holds the statements of the translated block unindented (the runner adds
// the braces and the four spaces), `todos` and `warnings` one message per
// line without the "# TODO(vessun-kdl2vessun): " or "Warning: " in front. A
// row with an `error` expects that one error line, status 1 and no output
// file at all.
//
// `prelude` holds top-level nodes written before the `globals` block, for
// the snippets that `use` needs.
//
// The names invented for simulated locations and www redirects are random;
// the runner checks their form and replaces each distinct one by its prefix
// and "#1", "#2", ... in order of first appearance, so a row can still say
// that a match block and the `if` that uses it carry the same name.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"
#include "formatted_meaning.hpp"

namespace kdl2vessun_test {

struct HandlerCase {
  std::string_view kdl;
  std::string_view block;
  std::string_view todos = {};
  std::string_view warnings = {};
  std::string_view error = {};
  // Top-level nodes before the `globals` block, such as snippets.
  std::string_view prelude = {};
};

struct RunResult {
  int status = -1;
  bool output_exists = false;
  std::string output;
  std::string out;
  std::string err;
};

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each case writes into a fresh directory of its own, so that cases run in
// parallel never meet.
using common::testing::TempDir;

// Runs the program on an input file from the working directory `cwd` (where
// include patterns resolve), writing into the scratch directory, and
// collects everything it leaves behind.
inline RunResult run_program_on(const std::filesystem::path& input,
                                const std::filesystem::path& cwd, const TempDir& dir) {
  RunResult result;
  const std::filesystem::path output = dir / "output.conf";
  const common::testing::RunResult run = common::testing::run_program({
      .program = KDL2VESSUN_BINARY,
      .args = {input.string(), output.string()},
      .cwd = cwd.string(),
  });
  if (run.wait_status == -1) {
    ADD_FAILURE() << "cannot start " << KDL2VESSUN_BINARY;
    return result;
  }
  result.status = run.shell_status();
  result.output_exists = std::filesystem::exists(output);
  if (result.output_exists) {
    result.output = read_whole(output);
  }
  result.out = run.out;
  result.err = run.err;
  return result;
}

// Runs the program on the KDL text, written to a scratch directory.
inline RunResult run_program(std::string_view kdl) {
  TempDir dir;
  if (dir.path().empty()) {
    ADD_FAILURE() << "cannot create a scratch directory";
    return {};
  }
  const std::filesystem::path input = dir / "input.kdl";
  std::ofstream(input, std::ios::binary) << kdl;
  return run_program_on(input, dir.path(), dir);
}

inline bool is_lower_hex_without_leading_zero(std::string_view digits) {
  if (digits.empty() || digits.size() > 16 || digits[0] == '0') {
    return false;
  }
  for (char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Each invented name as its prefix and "#n", numbered per prefix in order of
// first appearance; a malformed name fails the test.
inline std::string number_generated_names(std::string text) {
  for (std::string_view prefix : {"vessun2__location_", "vessun2__wwwredirect_"}) {
    std::map<std::string, int> numbers;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
      std::size_t start = at + prefix.size();
      std::size_t end = start;
      while (end < text.size() &&
             ((text[end] >= '0' && text[end] <= '9') || (text[end] >= 'a' && text[end] <= 'z'))) {
        ++end;
      }
      std::string digits = text.substr(start, end - start);
      EXPECT_TRUE(is_lower_hex_without_leading_zero(digits)) << "generated name " << digits;
      auto [entry, fresh] = numbers.emplace(digits, static_cast<int>(numbers.size()) + 1);
      std::string number = std::to_string(entry->second);
      number.insert(0, 1, '#');
      text.replace(start, end - start, number);
      at = start + number.size();
    }
  }
  return text;
}

// Each line of the text with the prefix in front and a line feed after.
inline std::string prefixed_lines(std::string_view text, std::string_view prefix) {
  std::string out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    out += prefix;
    out += line;
    out += '\n';
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

// The statements of the block indented by four spaces, empty lines kept.
inline std::string indented(std::string_view block) {
  std::string out;
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (!line.empty()) {
      out += "    ";
    }
    out += line;
    out += '\n';
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  }
  return out;
}

// What the program writes must read back as configuration text, and mean
// the same once vessun-fmt has laid it out.
inline void expect_reads_back(const std::string& text) { EXPECT_EQ(formatting_changes(text), ""); }

inline std::string expected_output(const HandlerCase& row) {
  std::string todos = prefixed_lines(row.todos, "# TODO(vessun-kdl2vessun): ");
  if (!todos.empty()) {
    todos += '\n';
  }
  return todos + "{\n" + indented(row.block) + "}";
}

inline void check_case(const HandlerCase& row) {
  SCOPED_TRACE(std::string(row.prelude) + std::string(row.kdl));
  RunResult run =
      run_program(std::string(row.prelude) + "\nglobals {\n" + std::string(row.kdl) + "\n}\n");
  EXPECT_EQ(run.out, "");
  if (!row.error.empty()) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error converting the server configuration: " + std::string(row.error) + "\n");
    EXPECT_FALSE(run.output_exists);
    return;
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, prefixed_lines(row.warnings, "Warning: "));
  EXPECT_TRUE(run.output_exists);
  EXPECT_EQ(number_generated_names(run.output), expected_output(row));
  expect_reads_back(run.output);
}

template <std::size_t N>
void check_cases(const HandlerCase (&rows)[N]) {
  for (const HandlerCase& row : rows) {
    check_case(row);
  }
}

// A version-2 text that no version-3 name can hold: as written inside a KDL
// string, and as the messages quote it, escaped onto one line.
struct UnwritableName {
  std::string_view kdl;
  std::string_view quoted;
};

inline constexpr UnwritableName kUnwritableNames[] = {
    {.kdl = "john.doe@example.com", .quoted = "john.doe@example.com"},
    {.kdl = "office lan", .quoted = "office lan"},
    // Would close the block and start configuration of its own.
    {.kdl = "x}\\nroot /etc\\nusers {", .quoted = "x}\\nroot /etc\\nusers {"},
    {.kdl = "match", .quoted = "match"},
    {.kdl = "o'neil", .quoted = "o\\'neil"},
    {.kdl = "_x", .quoted = "_x"},
    {},
};

// The pattern with every "NAME" replaced by the text.
inline std::string with_name(std::string_view pattern, std::string_view name) {
  std::string out;
  std::size_t at = 0;
  while ((at = pattern.find("NAME")) != std::string_view::npos) {
    out += pattern.substr(0, at);
    out += name;
    pattern.remove_prefix(at + 4);
  }
  out += pattern;
  return out;
}

// The TODO and the warning of one node skipped because of its name.
inline std::string unwritable_todo(std::string_view directive, std::string_view quoted) {
  return "Directive '" + std::string(directive) + "' was not converted, as the name '" +
         std::string(quoted) + "' cannot be written in Vessun 3.";
}

inline std::string unwritable_warning(std::string_view directive, std::string_view quoted) {
  return "Directive '" + std::string(directive) + "' was ignored because the name '" +
         std::string(quoted) + "' is not a valid Vessun 3 name.";
}

// For each unwritable name, the KDL pattern with NAME replaced by it must
// give exactly `block` (unchanged by the name), with that directive's TODO
// and warning once.
inline void check_unwritable_names(std::string_view directive, std::string_view kdl_pattern,
                                   std::string_view block) {
  for (const UnwritableName& name : kUnwritableNames) {
    const std::string kdl = with_name(kdl_pattern, name.kdl);
    const std::string todo = unwritable_todo(directive, name.quoted);
    const std::string warning = unwritable_warning(directive, name.quoted);
    check_case({.kdl = kdl, .block = block, .todos = todo, .warnings = warning});
  }
}

}  // namespace kdl2vessun_test
