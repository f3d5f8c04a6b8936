#include "continuations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "source_analysis.hpp"
#include "vessunconf/parser.hpp"

namespace vessun_fmt {
namespace {

namespace vc = vessunconf;

// Texts made at random of the bytes the scans tell apart, plain words
// among them so that runs of each kind come up; some bytes are not UTF-8.
std::vector<std::string> random_texts(std::uint32_t seed, int count, std::uint32_t pieces) {
  const std::string_view bytes[] = {
      "a", "bc", " ",  "\t", "\x0B",     "\"",       "\\",           "#",    ",",   ";",
      "{", "}",  "\n", "\r", "\xC3\xA9", "\xC2\xA0", "\xE3\x80\x80", "\xFF", "\x80"};
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  std::vector<std::string> texts;
  for (int k = 0; k < count; ++k) {
    std::string text;
    for (std::uint32_t n = next() % pieces; n > 0; --n) {
      text += next() % 3 == 0 ? bytes[next() % std::size(bytes)] : "word";
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Whether the text after a backslash holds only blanks and perhaps a
// comment before its line ends (a carriage return ends a comment too).
bool continues_line(std::string_view rest) {
  const std::string_view line = rest.substr(0, rest.find('\n'));
  std::size_t at = line.find_first_not_of(" \t\f");
  if (at != std::string_view::npos && line[at] == '#') {
    at = line.find('\r', at);
  }
  return at == std::string_view::npos || line[at] == '\r';
}

// The words and quoted strings of a text as the continuation scan counts
// them, read a character at a time: White_Space, a backslash that continues
// its line and the separators end a word, a double quote opens a string,
// where a backslash escapes the next character.
std::size_t tokens_read_slowly(std::string_view text) {
  std::size_t count = 0;
  bool in_quote = false;
  bool in_word = false;
  bool escaped = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    const auto decoded = common::utf8::decode(text, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    const bool white = decoded ? common::unicode::is_white_space(decoded->code_point) : false;
    pos += length;
    if (escaped) {
      escaped = false;
    } else if (in_quote) {
      in_quote = c != '"';
      escaped = c == '\\';
    } else if (c == '"') {
      in_quote = true;
      in_word = false;
      ++count;
    } else if (white || std::string_view("#,;{}").find(c) != std::string_view::npos) {
      in_word = false;
    } else if (c == '\\' && continues_line(text.substr(pos))) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++count;
    }
  }
  return count;
}

TEST(Continuations, CountsTokensAsReadACharacterAtATime) {
  for (const std::string& text : random_texts(11, 4000, 40)) {
    SCOPED_TRACE(text);
    EXPECT_EQ(count_tokens(text), tokens_read_slowly(text));
  }
}

// A directive finds the same on its line whatever stands before it there
// and however much text follows, which decides how its column is found.
TEST(Continuations, FindTheSameWhateverPrecedesTheDirective) {
  const struct {
    std::string before;
    std::set<std::size_t> expected;
  } cases[] = {
      {.before = "", .expected = {2}},
      {.before = "    ", .expected = {2}},
      {.before = "\t\t", .expected = {2}},
      {.before = "a \"q\"; ", .expected = {2}},
      {.before = "a\"q\"b; ", .expected = {2}},
      {.before = "a \"\\\"\" { ", .expected = {2}},
      // What the line's start reads as an open string holds the directive.
      {.before = "a \"q\\\" { "},
      {.before = "\xC3\xA9 { ", .expected = {2}},
      {.before = "a C:\\p { ", .expected = {2}},
      {.before = "aaaaaaaaaaaa { ", .expected = {2}},
      {.before = "aaaaaaaaaaaaa { ", .expected = {2}},
      {.before = "aaaa \"q\" aaaaaa { ", .expected = {2}},
  };
  for (const auto& row : cases) {
    for (const std::string_view line_before : {"", "z\n"}) {
      const std::string text = std::string(line_before) + row.before + "x a b \\\n  c";
      for (const std::string& source : {text, text + "\n" + std::string(20, 'z')}) {
        SCOPED_TRACE(source);
        SourceAnalysis analysis;
        analysis.continuation_positions = find_continuations(source);
        const vc::statement::Directive directive{
            .name = "x",
            .args = std::vector<vc::Value>(3, vc::value::String{.text = "v"}),
            .line = line_before.empty() ? 1u : 2u,
            .column = static_cast<std::uint32_t>(common::utf8::count_chars(row.before) + 1)};
        ContinuationIndex index;
        EXPECT_EQ(continued_arguments(index, analysis, source, directive), row.expected);
      }
    }
  }
}

// Random documents of lines that open and close strings, continue, hold
// paths and escapes: the scans that share what they found, with their
// finds kept one after another, find for each directive what its scan
// alone finds.
TEST(Continuations, SharedScansFindWhatEachFindsAlone) {
  const std::string_view units[] = {
      R"(d a "q\"" b \
  c)",
      R"(d "open
e" \
  f)",
      R"(f r"x\" \
  g)",
      R"(# " c)",
      R"(s {
  m a \
    b
})",
      R"(g C:\x \d+)",
      R"(h a \ # "
  i)",
      R"(n "\"" o \
  p)",
      R"(plain a b)",
      R"(k "a\\" \
  l)",
      R"(t r"y\" { u v \
  w })",
  };
  std::uint32_t seed = 5;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  int compared = 0;
  for (int k = 0; k < 2000; ++k) {
    std::string text;
    for (std::uint32_t n = 1 + next() % 30; n > 0; --n) {
      text.append(units[next() % std::size(units)]).append("\n");
    }
    const auto parsed = vc::parse_text(text);
    if (!parsed.ok()) {
      continue;
    }
    SCOPED_TRACE(text);
    const SourceAnalysis analysis = analyze_source(text);
    ContinuationIndex shared;
    ContinuedArguments continued;
    index_continuations(shared, analysis, text, parsed.value().statements, continued);
    std::function<void(const std::vector<vc::Statement>&)> walk =
        [&](const std::vector<vc::Statement>& statements) {
          for (const auto& statement : statements) {
            if (const auto* d = std::get_if<vc::statement::Directive>(&statement.kind)) {
              ContinuationIndex alone;
              const std::set<std::size_t> expected = continued_arguments(alone, analysis, text, *d);
              const std::set<std::size_t>* found = continued.find(*d);
              EXPECT_EQ(found == nullptr ? std::set<std::size_t>{} : *found, expected)
                  << "line " << d->line;
              compared += expected.empty() ? 0 : 1;
              if (d->nested_block) {
                walk(d->nested_block->statements);
              }
            } else if (const auto* b = std::get_if<vc::statement::BareBlock>(&statement.kind)) {
              walk(b->block->statements);
            }
          }
        };
    walk(parsed.value().statements);
  }
  // Enough of them continue for the check to mean something.
  EXPECT_GT(compared, 500);
}

}  // namespace
}  // namespace vessun_fmt
