/*
 * Checks when a string may stay bare and how it is escaped once quoted. quote_decision returns the
 * finished text, with quotes if it needs them, and write_escaped produces only the inner part. The
 * printer tests cover the further quoting that depends on where a string is used.
 */
#include "vessunconf/quoting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessunconf {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  write_escaped(text, out);
  return out;
}

TEST(Quoting, BareOrQuotedInAutoStyle) {
  // Unicode spaces force quotes but are not escaped, while the control character 0x1F stays bare.
  // Some literals are split before b because a hex escape would otherwise take the b as another
  // digit.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "\"\""},
      {"/var/www", "/var/www"},
      {"example.com", "example.com"},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\\tb\""},
      {"a\xC2\xA0"
       "b",
       "\"a\xC2\xA0"
       "b\""},
      {"a\xE2\x80\xA8"
       "b",
       "\"a\xE2\x80\xA8"
       "b\""},
      {"a\xE3\x80\x80"
       "b",
       "\"a\xE3\x80\x80"
       "b\""},
      {"a,b", "\"a,b\""},
      {"a;b", "\"a;b\""},
      {"a#b", "\"a#b\""},
      {"a{b", "\"a{b\""},
      {"a}b", "\"a}b\""},
      {"a[0]", "\"a[0]\""},
      {"]", "\"]\""},
      {"{{x}}", "\"{{x}}\""},
      {"say\"hi", "\"say\\\"hi\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"it's", "it's"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"line\nbreak", "\"line\\nbreak\""},
      {"a\rb", "\"a\\rb\""},
      {"a\x0B"
       "b",
       "\"a\x0B"
       "b\""},
      {"a\x0C"
       "b",
       "\"a\x0C"
       "b\""},
      {"a\x1F"
       "b",
       "a\x1F"
       "b"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto), row.expected);
  }
}

// Words match by exact case and as a whole, so True and in2 stay bare.
TEST(Quoting, WordsOfTheLanguageAreQuoted) {
  const struct {
    std::string text;
    bool quoted;
  } cases[] = {
      {"in", true},   {"true", true},     {"false", true}, {"match", true},  {"snippet", true},
      {"==", true},   {"!=", true},       {"~", true},     {"~=", true},     {"!~", true},
      {"in2", false}, {"True", false},    {"~x", false},   {"FALSE", false}, {"=", false},
      {"!", false},   {"matches", false}, {"*", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    // Quoting adds at least two characters, so any difference from the input means quotes were
    // used.
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto) != row.text, row.quoted);
  }
}

// In these rows a leading digit or sign leads to quotes unless the text contains a dot. Floats
// such as 1.5 therefore stay bare here, and the printer quotes them itself.
TEST(Quoting, TextsThatLookLikeNumbers) {
  const struct {
    std::string text;
    bool quoted;
  } cases[] = {
      {"123", true},     {"+5", true},       {"-5", true},   {"0", true},     {"+", true},
      {"-", true},       {"7", true},        {"10s", true},  {"1e5", true},   {"0x1F", true},
      {"1_000", true},   {"-x", true},       {"1.5", false}, {"-1.5", false}, {"1.", false},
      {"12.5.6", false}, {"+.5", false},     {"-.", false},  {".5", false},   {".x", false},
      {"v1", false},     {"1.2.3.4", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(quote_decision(row.text, QuoteStyle::Auto) != row.text, row.quoted);
  }
}

TEST(Quoting, AlwaysDoubleQuotesEverything) {
  EXPECT_EQ(quote_decision("/var/www", QuoteStyle::AlwaysDouble), "\"/var/www\"");
  EXPECT_EQ(quote_decision("", QuoteStyle::AlwaysDouble), "\"\"");
  // A backslash alone does not call for quotes in Auto style, but once quoted it has to be
  // doubled.
  EXPECT_EQ(quote_decision("a\\b", QuoteStyle::AlwaysDouble), "\"a\\\\b\"");
}

TEST(Quoting, EscapesExactlyTheFiveLexerEscapes) {
  EXPECT_EQ(escaped("\t\n\r\"\\"), "\\t\\n\\r\\\"\\\\");
  // The explicit length keeps the text from ending at the null character, which passes through
  // unescaped like the apostrophe.
  EXPECT_EQ(escaped(std::string("a\0b'", 4)), std::string("a\0b'", 4));
  EXPECT_EQ(escaped("\x01\x7F\xC3\xA9{{}}"), "\x01\x7F\xC3\xA9{{}}");
  EXPECT_EQ(escaped(""), "");
}

}  // namespace
}  // namespace vessunconf
