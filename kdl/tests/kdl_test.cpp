/*
 * Exercises the reader through its public functions, parse for whole texts and parse_piece for
 * byte ranges. Most tests are tables of inputs, each run in a loop with a trace that names the
 * failing row, and they check either the resulting entries or the error's kind and offset. Offsets
 * are byte positions in the full text, also when only a piece of it is read. Passing a version
 * pins one reader; without it a text that fails as 2.0 is tried as 1.0 as well, so an input meant
 * to fail must then be invalid in both.
 */
#include "kdl/kdl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical.hpp"

namespace {

using kdl::ErrorKind;
using kdl::Version;

// The version chooses how the text is read; the output is in 2.0 form whichever it is. A failure
// becomes a string with its offset, so one comparison covers good and bad rows alike, but the kind
// of error is not shown.
std::string dump(const std::string& text, Version version = Version::V2) {
  auto nodes = kdl::parse(text, version);
  if (!nodes.ok()) {
    return std::string("error at ").append(std::to_string(nodes.error().offset));
  }
  return kdl::testing::canonical(nodes.value(), text, Version::V2);
}

// The reader must not merge repeated properties: all three entries named p stay, with arguments at
// indices 1 and 4 between them. Choosing the rightmost is left to later code, such as the
// canonical printer. The strings are quoted so that the same text is valid in both versions.
TEST(Reader, KeepsEveryEntryInWrittenOrderRepeatedPropertiesIncluded) {
  for (const Version version : {Version::V2, Version::V1}) {
    auto nodes = kdl::parse("node p=1 \"x\" q=2 p=3 \"y\" p=4\n", version);
    ASSERT_TRUE(nodes.ok());
    const auto& entries = nodes.value().at(0).entries;
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::optional<std::string>> names = {"p", std::nullopt, "q",
                                                           "p", std::nullopt, "p"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& name = entries[i].name;
      // Copying the name into an optional string gives both sides one type; an argument has no
      // name and compares as nullopt.
      EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, names[i]) << "entry " << i;
    }
    // Indices 3 and 5 are the second and third p, which shows that each kept its own value.
    EXPECT_EQ(entries[3].value, kdl::Value{kdl::Integer{3}});
    EXPECT_EQ(entries[5].value, kdl::Value{kdl::Integer{4}});
  }
}

// Four cases: no block at all, an empty one, one with a child, and one commented out by the
// slash-dash, which must count as no block. The canonical printer hides the difference between the
// first two, so the fields are checked directly.
TEST(Reader, TellsAnAbsentChildrenBlockFromAnEmptyOne) {
  auto nodes = kdl::parse("a\nb {}\nc { d; }\ne /-{ f }\n");
  ASSERT_TRUE(nodes.ok());
  const auto& n = nodes.value();
  ASSERT_EQ(n.size(), 4u);
  EXPECT_FALSE(n[0].children.has_value());
  // Stops the test here if the block is missing, since the next line dereferences it.
  ASSERT_TRUE(n[1].children.has_value());
  EXPECT_TRUE(n[1].children->empty());
  ASSERT_TRUE(n[2].children.has_value());
  EXPECT_EQ(n[2].children->size(), 1u);
  EXPECT_FALSE(n[3].children.has_value());
}

// The rows sit on the edges of the range: 2^64 + 1 needs more than 64 bits, 2^127 - 1 and -2^127
// are the last values that fit, and 2^127 and 2^128 are refused. The hexadecimal 0x8000... is
// 2^127, so it fits only with the minus sign. A refused number is reported at its first character,
// offset 2 after "n ".
TEST(Reader, ReadsIntegersOfTheFullSigned128BitRange) {
  const struct {
    const char* text;
    const char* printed;
  } rows[] = {
      {.text = "n 18446744073709551617", .printed = "n 18446744073709551617\n"},
      {.text = "n 0xABCDEF0123456789abcdef", .printed = "n 207698809136909011942886895\n"},
      {.text = "n 170141183460469231731687303715884105727",
       .printed = "n 170141183460469231731687303715884105727\n"},
      {.text = "n -170141183460469231731687303715884105728",
       .printed = "n -170141183460469231731687303715884105728\n"},
      {.text = "n -0x8000_0000_0000_0000_0000_0000_0000_0000",
       .printed = "n -170141183460469231731687303715884105728\n"},
      {.text = "n 170141183460469231731687303715884105728", .printed = "error at 2"},
      {.text = "n 0x1_0000_0000_0000_0000_0000_0000_0000_0000", .printed = "error at 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(dump(row.text), row.printed);
  }
}

TEST(Reader, ReadsEveryKindOfValue) {
  // The raw string keeps its backslash and "n" as two characters, whereas the escape in the first
  // string becomes a tab. In the multi-line string the four spaces before the closing quotes are
  // removed from each line, which leaves two before "two".
  auto nodes = kdl::parse(
      "(t)node \"a\\tb\" #\"r\\n\"# 1.5e3 #true #null #-inf (u8)7 k=(date)bare\n"
      "multi \"\"\"\n    one\n      two\n    \"\"\"\n");
  ASSERT_TRUE(nodes.ok());
  const auto& n = nodes.value();
  ASSERT_EQ(n.size(), 2u);
  ASSERT_TRUE(n[0].type);
  EXPECT_EQ(*n[0].type, "t");
  // Each row is name, value and type annotation. The annotation is kept as text and does not
  // change the value: (u8)7 is still a plain integer. Offsets are not given here, because they
  // take no part in the comparison.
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
  // As 2.0 this text already fails at the quote right after "r", so a success shows that the
  // second attempt was made. Its last string also spans a line break within single quotes.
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
  // To the 2.0 reader "r" at offset 5 is a bare word, so the quote at offset 6 follows it without
  // the space it needs.
  EXPECT_EQ(neither.error(), (kdl::ParseError{ErrorKind::ExpectedSpace, 6, 0}));
}

TEST(Reader, ReportsTheKindAndOffsetOfTheFirstFault) {
  const struct {
    const char* text;
    ErrorKind kind;
    std::size_t offset;
  } rows[] = {
      {.text = "node \"abc", .kind = ErrorKind::UnexpectedEof, .offset = 9},
      {.text = "a {\n  b\n", .kind = ErrorKind::UnexpectedEof, .offset = 8},
      {.text = "node 0n", .kind = ErrorKind::InvalidNumber, .offset = 5},
      {.text = "node 1.0.0 x", .kind = ErrorKind::InvalidNumber, .offset = 5},
      {.text = "a\n}", .kind = ErrorKind::UnexpectedCloseBrace, .offset = 2},
      {.text = "node\"a\"", .kind = ErrorKind::ExpectedSpace, .offset = 4},
      {.text = "node 1 2\"a\"", .kind = ErrorKind::ExpectedSpace, .offset = 8},
      {.text = "(t node", .kind = ErrorKind::ExpectedCloseParen, .offset = 3},
      {.text = "node \\ x", .kind = ErrorKind::ExpectedNewline, .offset = 7},
      {.text = "node \\ /x", .kind = ErrorKind::ExpectedSingleLineComment, .offset = 7},
      {.text = "node {} x", .kind = ErrorKind::ExpectedNewline, .offset = 8},
      {.text = "node key=}", .kind = ErrorKind::ExpectedValue, .offset = 9},
      {.text = "(t)1", .kind = ErrorKind::ExpectedString, .offset = 3},
      {.text = "node {} {}", .kind = ErrorKind::MultipleChildren, .offset = 8},
      {.text = "node \"a\\qb\"", .kind = ErrorKind::InvalidEscape, .offset = 7},
      {.text = "node \"\\u{D800}\"", .kind = ErrorKind::InvalidEscape, .offset = 6},
      {.text = "node #maybe", .kind = ErrorKind::InvalidKeyword, .offset = 5},
      {.text = "node true=1", .kind = ErrorKind::InvalidIdentifier, .offset = 5},
      {.text = "node \"\"\"\n  a\n b\n  \"\"\"",
       .kind = ErrorKind::InvalidIndentation,
       .offset = 13},
      {.text = "node \"\"\"\n  a\n  b\"\"\"", .kind = ErrorKind::ExpectedNewline, .offset = 16},
      {.text = "node [x]", .kind = ErrorKind::InvalidCharacter, .offset = 5},
      {.text = "a { /- }", .kind = ErrorKind::UnexpectedCloseBrace, .offset = 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // No version is given, so a new row must also be invalid as 1.0; otherwise the fallback would
    // read it and the next check would fail.
    auto nodes = kdl::parse(row.text);
    // Leaves the whole test, not just this row, so that error() is not asked of a successful
    // result.
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().kind, row.kind);
    EXPECT_EQ(nodes.error().offset, row.offset);
  }
}

TEST(Reader, NamesTheCharacterThatMayNotAppear) {
  const struct {
    std::string text;
    std::size_t offset;
    // A well-formed character is reported as its code point, such as U+200E for the three bytes E2
    // 80 8E. Bytes that are not well-formed UTF-8 have none and are reported as U+FFFD, whether
    // the byte is invalid anywhere (FF) or starts a sequence the text cuts short (C3).
    char32_t character;
  } rows[] = {
      {.text = "node \x01", .offset = 5, .character = 0x01},
      {.text = "node a\xE2\x80\x8E", .offset = 6, .character = 0x200E},
      {.text = "a\xFF", .offset = 1, .character = 0xFFFD},
      {.text = "node \"ok\" \xC3", .offset = 10, .character = 0xFFFD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto nodes = kdl::parse(row.text);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error(),
              (kdl::ParseError{ErrorKind::InvalidCharacter, row.offset, row.character}));
  }
}

// The reader looks at plain text several bytes at a time: every ASCII byte,
// at every place within such a group, is refused exactly when it may not
// appear, and nowhere else.
TEST(Reader, RefusesEachDisallowedAsciiByteWhereverItStands) {
  for (int byte = 0; byte < 0x80; ++byte) {
    // Among the control bytes this leaves 0x09 to 0x0D as allowed: the tab and the line-breaking
    // characters.
    const bool disallowed = byte <= 0x08 || (byte >= 0x0E && byte <= 0x1F) || byte == 0x7F;
    // Sixteen starting positions move the byte through each place of a group of up to sixteen
    // bytes.
    for (std::size_t before = 0; before < 16; ++before) {
      // Inside a comment a byte such as a quote or a brace has no meaning, so only the character
      // check can refuse it. A line feed ends the comment early and leaves the b's as a node of
      // their own, which still reads. The byte is appended as a char, so zero stays in the text
      // too.
      const std::string text = "// " + std::string(before, 'a') + static_cast<char>(byte) +
                               std::string(19, 'b') + "\nnode\n";
      SCOPED_TRACE("byte " + std::to_string(byte) + " after " + std::to_string(before));
      // The version is fixed so that the 1.0 reader cannot accept what 2.0 refuses.
      auto nodes = kdl::parse(text, Version::V2);
      if (disallowed) {
        ASSERT_FALSE(nodes.ok());
        // Three bytes of "// " come before the a's: with before = 5 the error is at offset 8.
        EXPECT_EQ(nodes.error(), (kdl::ParseError{ErrorKind::InvalidCharacter, 3 + before,
                                                  static_cast<char32_t>(byte)}));
      } else {
        EXPECT_TRUE(nodes.ok());
      }
    }
  }
}

TEST(Reader, RefusesNestingDeeperThanTheLimitWithoutExhaustingTheStack) {
  // A depth of 2 gives "n{n{}}": two bytes for each opening level, then all closing braces.
  const auto chain = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
      text += "n{";
    }
    return text.append(depth, '}');
  };
  for (const Version version : {Version::V2, Version::V1}) {
    // The limit itself is still accepted; one level more is the first to fail.
    EXPECT_TRUE(kdl::parse(chain(kdl::kMaxNestingDepth), version).ok());
    auto too_deep = kdl::parse(chain(kdl::kMaxNestingDepth + 1), version);
    ASSERT_FALSE(too_deep.ok());
    // The error is at the opening brace that goes too deep. Level k has its brace at offset 2(k -
    // 1) + 1, which for the limit plus one is twice the limit plus one.
    EXPECT_EQ(too_deep.error(),
              (kdl::ParseError{ErrorKind::NestingTooDeep, 2 * kdl::kMaxNestingDepth + 1, 0}));
    // Deep enough to show that the reader stops at the limit instead of recursing on; overrunning
    // the stack would end the whole test program.
    auto far_too_deep = kdl::parse(chain(1'000'000), version);
    ASSERT_FALSE(far_too_deep.ok());
    EXPECT_EQ(far_too_deep.error().kind, ErrorKind::NestingTooDeep);
  }
}

// Runs that a careless reader rescans once per character; at this length a
// quadratic reader takes minutes instead of milliseconds.
TEST(Reader, ReadsLongRunsInLinearTime) {
  // Each row is one long run with its fault at the end: hashes without a word, hashes that open a
  // raw string, hashes before a string that never closes, nested comment openers, and comments
  // between a word and its equals sign. The last makes the reader pass all of them before it knows
  // that "a" is a property name. Time is not measured, so a slow reader shows in how long the test
  // runs.
  const std::size_t n = 2'000'000;
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
      out.append(piece);
    }
    return out;
  };
  const struct {
    std::string text;
    // Fixed for each row, so that a single reader meets the run and no fallback reads it again.
    Version version;
    ErrorKind kind;
  } rows[] = {
      {.text = "node " + std::string(n, '#'),
       .version = Version::V2,
       .kind = ErrorKind::InvalidKeyword},
      {.text = "node r" + std::string(n, '#') + "x",
       .version = Version::V1,
       .kind = ErrorKind::ExpectedValue},
      {.text = "node " + std::string(n, '#') + "\"" + std::string(n, 'a'),
       .version = Version::V2,
       .kind = ErrorKind::UnexpectedEof},
      {.text = repeat("/*", n), .version = Version::V2, .kind = ErrorKind::UnexpectedEof},
      {.text = "node a" + repeat(" /**/", n) + "=}",
       .version = Version::V2,
       .kind = ErrorKind::ExpectedValue},
  };
  for (const auto& row : rows) {
    auto nodes = kdl::parse(row.text, row.version);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().kind, row.kind);
  }
}

// The offset is that of the value itself, after any annotation or property name: 8 is the "1"
// behind "(t)", and 14 is the "2" behind "k=". The canonical printer depends on this to find the
// spelling of a float.
TEST(Reader, KeepsTheOffsetOfEachValue) {
  const std::string text = "node (t)1.5 k=2";
  auto nodes = kdl::parse(text);
  ASSERT_TRUE(nodes.ok());
  EXPECT_EQ(nodes.value()[0].entries[0].offset, 8u);
  EXPECT_EQ(nodes.value()[0].entries[1].offset, 14u);
}

TEST(Reader, ReadsAPieceWithOffsetsIntoTheWholeText) {
  const std::string text =
      "\xEF\xBB\xBF"
      "a 1\nb {\n    c \"x\" k=2\n}\nd 3\n";
  // From just after "a 1\n" (offset 7) to just after "}\n" (offset 27).
  auto range = kdl::parse_piece(text, 7, 27, kdl::PieceStart::BetweenNodes);
  ASSERT_TRUE(range.ok());
  ASSERT_EQ(range.value().nodes.size(), 1u);
  const kdl::Node& b = range.value().nodes[0];
  EXPECT_EQ(b.name, "b");
  ASSERT_TRUE(b.children.has_value());
  EXPECT_EQ(b.children->at(0).entries.at(0).offset, 17u);
  EXPECT_EQ(b.children->at(0).entries.at(1).offset, 23u);
  auto whole = kdl::parse(text);
  ASSERT_TRUE(whole.ok());
  // Reading the piece alone must give the same node as reading everything. Equality ignores
  // offsets, so the next check compares one separately.
  EXPECT_EQ(b, whole.value()[1]);
  EXPECT_EQ(whole.value()[1].children->at(0).entries.at(0).offset, 17u);
}

// A range end is not treated like the end of the text. "n 1" may end a whole text without a
// newline, but a piece that stops after "b 1" fails, since the node could go on beyond it. A
// top-level block may stay open at the cut, and its node is counted. An end beyond the text is an
// unexpected end at the text's length, 2 in the last row, not at the requested 5.
TEST(Reader, APieceEndsAndFailsOnItsOwn) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t begin;
    // One past the last byte read, so equal begin and end make an empty piece, which succeeds with
    // no nodes.
    std::size_t end;
    // The error kind and offset, or nodes read when `fails` is false.
    bool fails;
    // Kind and offset are compared only for rows that fail, and the node count only for rows that
    // read; the other fields are just filled in.
    ErrorKind kind;
    std::size_t offset;
    std::size_t nodes;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Row rows[] = {
      {.name = "byte order mark at the start is skipped",
       .text = bom + "a\n",
       .begin = 0,
       .end = 5,
       .fails = false,
       .kind = {},
       .offset = 0,
       .nodes = 1},
      {.name = "byte order mark later is no white space",
       .text = "a\n" + bom + "b\n",
       .begin = 2,
       .end = 7,
       .fails = true,
       .kind = ErrorKind::InvalidCharacter,
       .offset = 2,
       .nodes = 0},
      {.name = "a cut leaves the block of a top-level node open",
       .text = "a {\n}\nb {\n}\n",
       .begin = 0,
       .end = 9,
       .fails = false,
       .kind = {},
       .offset = 0,
       .nodes = 2},
      {.name = "a cut ends a node without its terminator",
       .text = "a {\n}\nb 1\nc\n",
       .begin = 0,
       .end = 9,
       .fails = true,
       .kind = ErrorKind::UnexpectedEof,
       .offset = 9,
       .nodes = 0},
      {.name = "text after the range is not read",
       .text = "a\nb \"unclosed\n",
       .begin = 0,
       .end = 2,
       .fails = false,
       .kind = {},
       .offset = 0,
       .nodes = 1},
      {.name = "an error offset is one of the whole text",
       .text = "a\nb =\n",
       .begin = 2,
       .end = 6,
       .fails = true,
       .kind = ErrorKind::InvalidCharacter,
       .offset = 4,
       .nodes = 0},
      {.name = "a multi-line string cut by the range",
       .text = "a \"\"\"\n}\n\"\"\"\n",
       .begin = 0,
       .end = 8,
       .fails = true,
       .kind = ErrorKind::UnexpectedEof,
       .offset = 8,
       .nodes = 0},
      {.name = "an empty range",
       .text = "a\n",
       .begin = 2,
       .end = 2,
       .fails = false,
       .kind = {},
       .offset = 0,
       .nodes = 0},
      {.name = "a range outside the text",
       .text = "a\n",
       .begin = 1,
       .end = 5,
       .fails = true,
       .kind = ErrorKind::UnexpectedEof,
       .offset = 2,
       .nodes = 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto nodes = kdl::parse_piece(row.text, row.begin, row.end, kdl::PieceStart::BetweenNodes);
    // Both outcomes are settled here first, so the branches below ask for an error or a value only
    // where there is one.
    ASSERT_EQ(!nodes.ok(), row.fails);
    if (row.fails) {
      EXPECT_EQ(nodes.error().kind, row.kind);
      EXPECT_EQ(nodes.error().offset, row.offset);
    } else {
      EXPECT_EQ(nodes.value().nodes.size(), row.nodes);
    }
  }
}

}  // namespace
