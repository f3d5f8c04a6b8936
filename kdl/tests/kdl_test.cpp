/*
 * Checks kdl::parse and kdl::parse_top_level_range on texts held in or built by the tests: the
 * tree they give, the values and byte offsets in it, and the error kind and offset for faulty
 * input. Several tests walk a table of rows, with SCOPED_TRACE naming the row that failed. A call
 * to kdl::parse without a version goes through the fallback, which tries 2.0 before 1.0, so its
 * errors are those of 2.0. The tests share no state and may run in any order.
 */
#include "kdl/kdl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical.hpp"

namespace {

using kdl::ErrorKind;
using kdl::Version;

// Gives the printed tree or "error at N" as one string, so that a table can hold both outcomes in
// one column. Printing uses the 2.0 form whichever version did the reading.
std::string dump(const std::string& text, Version version = Version::V2) {
  auto nodes = kdl::parse(text, version);
  if (!nodes.ok()) {
    return std::string("error at ").append(std::to_string(nodes.error().offset));
  }
  return kdl::testing::canonical(nodes.value(), text, Version::V2);
}

TEST(Reader, KeepsEveryEntryInWrittenOrderRepeatedPropertiesIncluded) {
  for (const Version version : {Version::V2, Version::V1}) {
    auto nodes = kdl::parse("node p=1 \"x\" q=2 p=3 \"y\" p=4\n", version);
    ASSERT_TRUE(nodes.ok());
    const auto& entries = nodes.value().at(0).entries;
    ASSERT_EQ(entries.size(), 6u);
    // nullopt stands for a plain argument. p appears three times and is neither merged nor moved:
    // entries 0, 3 and 5 hold 1, 3 and 4.
    const std::vector<std::optional<std::string>> names = {"p", std::nullopt, "q", "p",
                                                           std::nullopt, "p"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& name = entries[i].name;
      EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, names[i]) << "entry " << i;
    }
    EXPECT_EQ(entries[3].value, kdl::Value{kdl::Integer{3}});
    EXPECT_EQ(entries[5].value, kdl::Value{kdl::Integer{4}});
  }
}

TEST(Reader, TellsAnAbsentChildrenBlockFromAnEmptyOne) {
  // The block of e is struck out by "/-", so e must look like a, which has no block, and not like
  // b, whose block is there but empty.
  auto nodes = kdl::parse("a\nb {}\nc { d; }\ne /-{ f }\n");
  ASSERT_TRUE(nodes.ok());
  const auto& n = nodes.value();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_FALSE(n[0].children.has_value());
  ASSERT_TRUE(n[1].children.has_value());
  EXPECT_TRUE(n[1].children->empty());
  ASSERT_TRUE(n[2].children.has_value());
  EXPECT_EQ(n[2].children->size(), 1u);
  EXPECT_FALSE(n[3].children.has_value());
}

TEST(Reader, ReadsIntegersOfTheFullSigned128BitRange) {
  // The limits are 2^127 - 1 and -2^127. One past the top, 2^127, and the hexadecimal 2^128 must
  // fail instead of wrapping, at offset 2 where the number starts after "n ".
  const struct {
    const char* text;
    const char* printed;
  } rows[] = {
      {"n 18446744073709551617", "n 18446744073709551617\n"},
      {"n 0xABCDEF0123456789abcdef", "n 207698809136909011942886895\n"},
      {"n 170141183460469231731687303715884105727",
       "n 170141183460469231731687303715884105727\n"},
      {"n -170141183460469231731687303715884105728",
       "n -170141183460469231731687303715884105728\n"},
      {"n -0x8000_0000_0000_0000_0000_0000_0000_0000",
       "n -170141183460469231731687303715884105728\n"},
      {"n 170141183460469231731687303715884105728", "error at 2"},
      {"n 0x1_0000_0000_0000_0000_0000_0000_0000_0000", "error at 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(dump(row.text), row.printed);
  }
}

TEST(Reader, ReadsEveryKindOfValue) {
  // The last line of the multi-line string sets the indentation to remove, here four spaces, so
  // the line with "two" keeps two of its six.
  auto nodes = kdl::parse(
      "(t)node \"a\\tb\" #\"r\\n\"# 1.5e3 #true #null #-inf (u8)7 k=(date)bare\n"
      "multi \"\"\"\n    one\n      two\n    \"\"\"\n");
  ASSERT_TRUE(nodes.ok());
  const auto& n = nodes.value();
  ASSERT_EQ(n.size(), 2u);
  ASSERT_TRUE(n[0].type);
  EXPECT_EQ(*n[0].type, "t");
  // A row holds the name, the value and the type annotation. The raw string keeps its backslash
  // and n as two characters, while "\t" in the plain one becomes a tab.
  const std::vector<kdl::Entry> expected = {
      {std::nullopt, std::string("a\tb"), std::nullopt},
      {std::nullopt, std::string("r\\n"), std::nullopt},
      {std::nullopt, 1500.0, std::nullopt},
      {std::nullopt, true, std::nullopt},
      {std::nullopt, kdl::Null{}, std::nullopt},
      {std::nullopt, -std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nullopt, kdl::Integer{7}, "u8"},
      {"k", std::string("bare"), "date"},
  };
  EXPECT_EQ(n[0].entries, expected);
  ASSERT_EQ(n[1].entries.size(), 1u);
  EXPECT_EQ(n[1].entries[0].value, kdl::Value{std::string("one\n  two")});
}

TEST(Reader, FallsBackToVersion1OnlyWhenVersion2Fails) {
  // Valid only as 1.0: raw string and bare keywords.
  auto v1 = kdl::parse("node r\"C:\\dir\" true null \"multi\nline\"\n");
  ASSERT_TRUE(v1.ok());
  const std::vector<kdl::Entry> expected = {
      {std::nullopt, std::string("C:\\dir"), std::nullopt},
      {std::nullopt, true, std::nullopt},
      {std::nullopt, kdl::Null{}, std::nullopt},
      {std::nullopt, std::string("multi\nline"), std::nullopt},
  };
  EXPECT_EQ(v1.value().at(0).entries, expected);

  // Valid in neither: the 2.0 error (1.0 would stop at "#true").
  auto neither = kdl::parse("node r\"raw\" #true");
  ASSERT_FALSE(neither.ok());
  // In 2.0 the r at offset 5 is a string by itself, so the quote at 6 follows without the space it
  // needs. The last field is the character at fault, 0 for an error that names none.
  EXPECT_EQ(neither.error(), (kdl::ParseError{ErrorKind::ExpectedSpace, 6, 0}));
}

TEST(Reader, ReportsTheKindAndOffsetOfTheFirstFault) {
  // Unfinished input is reported at the length of the text, 9 for the first row. A bad number is
  // reported at its first character, not at the second dot of 1.0.0, and a bad escape at its
  // backslash. In the indentation row, offset 13 starts the line " b", which has one space where
  // the closing line has two.
  const struct {
    const char* text;
    ErrorKind kind;
    std::size_t offset;
  } rows[] = {
      {"node \"abc", ErrorKind::UnexpectedEof, 9},
      {"a {\n  b\n", ErrorKind::UnexpectedEof, 8},
      {"node 0n", ErrorKind::InvalidNumber, 5},
      {"node 1.0.0 x", ErrorKind::InvalidNumber, 5},
      {"a\n}", ErrorKind::UnexpectedCloseBrace, 2},
      {"node\"a\"", ErrorKind::ExpectedSpace, 4},
      {"node 1 2\"a\"", ErrorKind::ExpectedSpace, 8},
      {"(t node", ErrorKind::ExpectedCloseParen, 3},
      {"node \\ x", ErrorKind::ExpectedNewline, 7},
      {"node \\ /x", ErrorKind::ExpectedSingleLineComment, 7},
      {"node {} x", ErrorKind::ExpectedNewline, 8},
      {"node key=}", ErrorKind::ExpectedValue, 9},
      {"(t)1", ErrorKind::ExpectedString, 3},
      {"node {} {}", ErrorKind::MultipleChildren, 8},
      {"node \"a\\qb\"", ErrorKind::InvalidEscape, 7},
      {"node \"\\u{D800}\"", ErrorKind::InvalidEscape, 6},
      {"node #maybe", ErrorKind::InvalidKeyword, 5},
      {"node true=1", ErrorKind::InvalidIdentifier, 5},
      {"node \"\"\"\n  a\n b\n  \"\"\"", ErrorKind::InvalidIndentation, 13},
      {"node \"\"\"\n  a\n  b\"\"\"", ErrorKind::ExpectedNewline, 16},
      {"node [x]", ErrorKind::InvalidCharacter, 5},
      {"a { /- }", ErrorKind::UnexpectedCloseBrace, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto nodes = kdl::parse(row.text);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().kind, row.kind);
    EXPECT_EQ(nodes.error().offset, row.offset);
  }
}

TEST(Reader, NamesTheCharacterThatMayNotAppear) {
  // Bytes that are no valid UTF-8 are reported as U+FFFD, while a well-formed but forbidden
  // character is reported as itself: E2 80 8E is U+200E.
  const struct {
    std::string text;
    std::size_t offset;
    char32_t character;
  } rows[] = {
      {"node \x01", 5, 0x01},
      {"node a\xE2\x80\x8E", 6, 0x200E},
      {"a\xFF", 1, 0xFFFD},
      {"node \"ok\" \xC3", 10, 0xFFFD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto nodes = kdl::parse(row.text);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error(),
              (kdl::ParseError{ErrorKind::InvalidCharacter, row.offset, row.character}));
  }
}

TEST(Reader, RefusesNestingDeeperThanTheLimitWithoutExhaustingTheStack) {
  // chain(2) is "n{n{}}": the opening brace of level d is at offset 2d - 1.
  const auto chain = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
      text += "n{";
    }
    return text.append(depth, '}');
  };
  for (const Version version : {Version::V2, Version::V1}) {
    EXPECT_TRUE(kdl::parse(chain(kdl::kMaxNestingDepth), version).ok());
    // The fault lies at the brace that goes one level too deep, number kMaxNestingDepth + 1, hence
    // the offset 2 * kMaxNestingDepth + 1.
    auto too_deep = kdl::parse(chain(kdl::kMaxNestingDepth + 1), version);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(),
              (kdl::ParseError{ErrorKind::NestingTooDeep, 2 * kdl::kMaxNestingDepth + 1, 0}));
    auto far_too_deep = kdl::parse(chain(1'000'000), version);
    ASSERT_FALSE(far_too_deep.ok());
    EXPECT_EQ(far_too_deep.error().kind, ErrorKind::NestingTooDeep);
  }
}

// Runs that a careless reader rescans once per character; at this length a
// quadratic reader takes minutes instead of milliseconds.
TEST(Reader, ReadsLongRunsInLinearTime) {
  const std::size_t n = 2'000'000;
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
      out.append(piece);
    }
    return out;
  };
  // The rows hold hash runs that open nothing, a raw string never closed, comments nested n deep,
  // and a long gap the reader must cross before "=" tells it that a is a property name.
  const struct {
    std::string text;
    Version version;
    ErrorKind kind;
  } rows[] = {
      {"node " + std::string(n, '#'), Version::V2, ErrorKind::InvalidKeyword},
      {"node r" + std::string(n, '#') + "x", Version::V1, ErrorKind::ExpectedValue},
      {"node " + std::string(n, '#') + "\"" + std::string(n, 'a'), Version::V2,
       ErrorKind::UnexpectedEof},
      {repeat("/*", n), Version::V2, ErrorKind::UnexpectedEof},
      {"node a" + repeat(" /**/", n) + "=}", Version::V2, ErrorKind::ExpectedValue},
  };
  for (const auto& row : rows) {
    auto nodes = kdl::parse(row.text, row.version);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().kind, row.kind);
  }
}

TEST(Reader, KeepsTheOffsetOfEachValue) {
  const std::string text = "node (t)1.5 k=2";
  auto nodes = kdl::parse(text);
  ASSERT_TRUE(nodes.ok());
  // The offset is that of the value itself: 8 is past the annotation "(t)", 14 past "k=".
  EXPECT_EQ(nodes.value()[0].entries[0].offset, 8u);
  EXPECT_EQ(nodes.value()[0].entries[1].offset, 14u);
}

TEST(Reader, ReadsATopLevelRangeWithOffsetsIntoTheWholeText) {
  // The literal is split after the byte order mark because the hexadecimal escape would otherwise
  // take in the a that follows.
  const std::string text = "\xEF\xBB\xBF" "a 1\nb {\n    c \"x\" k=2\n}\nd 3\n";
  // From just after "a 1\n" (offset 7) to just after "}\n" (offset 27).
  auto range = kdl::parse_top_level_range(text, 7, 27);
  ASSERT_TRUE(range.ok());
  ASSERT_EQ(range.value().size(), 1u);
  const kdl::Node& b = range.value()[0];
  EXPECT_EQ(b.name, "b");
  ASSERT_TRUE(b.children.has_value());
  EXPECT_EQ(b.children->at(0).entries.at(0).offset, 17u);
  EXPECT_EQ(b.children->at(0).entries.at(1).offset, 23u);
  auto whole = kdl::parse(text);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(b, whole.value()[1]);
  EXPECT_EQ(whole.value()[1].children->at(0).entries.at(0).offset, 17u);
}

TEST(Reader, ATopLevelRangeEndsAndFailsOnItsOwn) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t begin;
    std::size_t end;
    // The error kind and offset, or nodes read when `fails` is false.
    bool fails;
    ErrorKind kind;
    std::size_t offset;
    std::size_t nodes;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The end is exclusive. In the third row 9 lies just after "b {", so the brace that closes it is
  // not seen. An end beyond the text, 5 for a text of 2 bytes, is an error at the text's length.
  const Row rows[] = {
      {"byte order mark at the start is skipped", bom + "a\n", 0, 4, false, {}, 0, 1},
      {"byte order mark later is no white space", "a\n" + bom + "b\n", 2, 7, true,
       ErrorKind::InvalidCharacter, 2, 0},
      {"the range end ends the text", "a {\n}\nb {\n}\n", 0, 9, true, ErrorKind::UnexpectedEof,
       9, 0},
      {"text after the range is not read", "a\nb \"unclosed\n", 0, 2, false, {}, 0, 1},
      {"an error offset is one of the whole text", "a\nb =\n", 2, 6, true,
       ErrorKind::InvalidCharacter, 4, 0},
      {"a multi-line string cut by the range", "a \"\"\"\n}\n\"\"\"\n", 0, 8, true,
       ErrorKind::UnexpectedEof, 8, 0},
      {"an empty range", "a\n", 2, 2, false, {}, 0, 0},
      {"a range outside the text", "a\n", 1, 5, true, ErrorKind::UnexpectedEof, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto nodes = kdl::parse_top_level_range(row.text, row.begin, row.end);
    ASSERT_EQ(!nodes.ok(), row.fails);
    if (row.fails) {
      EXPECT_EQ(nodes.error().kind, row.kind);
      EXPECT_EQ(nodes.error().offset, row.offset);
    } else {
      EXPECT_EQ(nodes.value().size(), row.nodes);
    }
  }
}

}  // namespace
