#pragma once

// A KDL document reader: KDL 2.0, and KDL 1.0 for documents that are not
// valid 2.0. Every entry is kept in written order, repeated properties
// included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/int128.hpp"
#include "common/result.hpp"

namespace kdl {

struct Null {
  bool operator==(const Null&) const = default;
};

// Integers hold at least the signed 128-bit range.
#ifdef __SIZEOF_INT128__
// Kept as two 64-bit halves and read as a common::Int128: the compiler's
// 128-bit integer would align every Value, and so every Entry, to 16 bytes
// (80 bytes an entry instead of 64), for the rare integer that needs more
// than 64 bits.
struct Integer {
  std::uint64_t low = 0;
  std::int64_t high = 0;
  constexpr Integer() = default;
  constexpr Integer(common::Int128 value)
      : low(static_cast<std::uint64_t>(value)), high(static_cast<std::int64_t>(value >> 64)) {}
  constexpr operator common::Int128() const {
    return static_cast<common::Int128>(
        static_cast<common::UInt128>(static_cast<std::uint64_t>(high)) << 64 | low);
  }
  // Compared, and computed with, as the common::Int128 it converts to.
};
#else
// Already two 64-bit halves.
using Integer = common::Int128;
#endif

using Value = std::variant<std::string, Integer, double, bool, Null>;

// An optional text kept out of line, for the parts most nodes and entries do
// without (property names, type annotations): each of them then costs one
// pointer instead of a whole string. Reads like std::optional<std::string>.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}
  OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  OptionalText(const char* text) : OptionalText(std::string(text)) {}
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) {
      text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    }
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  ~OptionalText() = default;

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Only when has_value().
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }

 private:
  std::unique_ptr<std::string> text_;
};

struct Entry {
  // Absent for an argument, the property's name for a property.
  OptionalText name;
  Value value;
  // The type annotation, parsed and kept but not interpreted.
  OptionalText type;
  // Byte offset of the value as written (after its type annotation), so that
  // a float can be shown exactly as written even where a double cannot hold
  // it (1.23E+1000). Not part of equality: where a value was written does
  // not change what it is.
  std::size_t offset = 0;
  bool operator==(const Entry& other) const {
    return name == other.name && value == other.value && type == other.type;
  }
};

struct Node;

// A node's children block, kept out of line: most nodes have none, and each
// of them then costs one pointer instead of an empty optional vector. Reads
// like std::optional<std::vector<Node>>.
class OptionalNodes {
 public:
  OptionalNodes() = default;
  OptionalNodes(std::nullopt_t) {}
  OptionalNodes(std::vector<Node> nodes);
  OptionalNodes(const OptionalNodes& other);
  OptionalNodes(OptionalNodes&&) noexcept = default;
  OptionalNodes& operator=(const OptionalNodes& other);
  OptionalNodes& operator=(OptionalNodes&&) noexcept = default;
  ~OptionalNodes();

  bool has_value() const { return nodes_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Only when has_value().
  const std::vector<Node>& operator*() const { return *nodes_; }
  std::vector<Node>& operator*() { return *nodes_; }
  const std::vector<Node>* operator->() const { return nodes_.get(); }
  std::vector<Node>* operator->() { return nodes_.get(); }

  friend bool operator==(const OptionalNodes& a, const OptionalNodes& b);

 private:
  std::unique_ptr<std::vector<Node>> nodes_;
};

struct Node {
  std::string name;
  OptionalText type;
  std::vector<Entry> entries;
  // Absent without a children block; present and empty for "{}".
  OptionalNodes children;
  bool operator==(const Node&) const = default;
};

inline OptionalNodes::OptionalNodes(std::vector<Node> nodes)
    : nodes_(std::make_unique<std::vector<Node>>(std::move(nodes))) {}
inline OptionalNodes::OptionalNodes(const OptionalNodes& other)
    : nodes_(other.nodes_ ? std::make_unique<std::vector<Node>>(*other.nodes_) : nullptr) {}
inline OptionalNodes& OptionalNodes::operator=(const OptionalNodes& other) {
  if (this != &other) {
    nodes_ = other.nodes_ ? std::make_unique<std::vector<Node>>(*other.nodes_) : nullptr;
  }
  return *this;
}
inline OptionalNodes::~OptionalNodes() = default;
inline bool operator==(const OptionalNodes& a, const OptionalNodes& b) {
  return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
}

// What the reader found wrong, at ParseError::offset.
enum class ErrorKind {
  // An entry written right after the previous one ("node\"a\"", "1\"b\"").
  ExpectedSpace,
  // A type annotation not closed where its name ends.
  ExpectedCloseParen,
  // A "/" after a line continuation's backslash that starts no comment.
  ExpectedSingleLineComment,
  // Something other than a line end where one is required: after a line
  // continuation, after a node's children, after the opening quotes of a
  // multi-line string, before its closing quotes.
  ExpectedNewline,
  // No string where a node name, property name or type name belongs.
  ExpectedString,
  // No value after "=", after a type annotation or after "/-".
  ExpectedValue,
  // A "}" outside any children block, or right after "/-".
  UnexpectedCloseBrace,
  // A line end inside a single-line string.
  UnexpectedNewline,
  InvalidNumber,
  // "#" followed by a word that is not a keyword.
  InvalidKeyword,
  // A bare identifier that is a keyword without its "#" (true, inf, ...).
  InvalidIdentifier,
  InvalidEscape,
  // A multi-line string line that lacks the closing line's indentation.
  InvalidIndentation,
  MultipleChildren,
  // The text ends inside a string, comment, block or node that needs more.
  UnexpectedEof,
  // A character allowed nowhere, or not where it stands; bytes that are not
  // UTF-8.
  InvalidCharacter,
  // Children blocks nested deeper than kMaxNestingDepth.
  NestingTooDeep,
};

struct ParseError {
  ErrorKind kind = ErrorKind::UnexpectedEof;
  // Byte offset into the text; the text's length for UnexpectedEof.
  std::size_t offset = 0;
  // The offending character, for InvalidCharacter; U+FFFD for bytes that
  // are not UTF-8.
  char32_t character = 0;
  bool operator==(const ParseError&) const = default;
};

enum class Version { V1, V2 };

// Children blocks nested deeper than this are NestingTooDeep: the reader and
// every consumer that walks the tree recursively stay far from the stack's end.
inline constexpr std::size_t kMaxNestingDepth = 1000;

// Reads the text as one document of the given version. Fails at the first
// fault; an integer outside the signed 128-bit range is InvalidNumber, a float
// beyond the double range reads as an infinity or zero. Time is linear in the
// text's length.
common::Result<std::vector<Node>, ParseError> parse(std::string_view text, Version version);

// Where a piece of a document starts: between two top-level nodes, or
// between two children of a top-level node whose children block an earlier
// piece left open.
enum class PieceStart { BetweenNodes, InsideBlock };

// A piece of a KDL 2.0 document, read on its own.
struct Piece {
  // For a piece that starts inside a block: the children it adds to it.
  std::vector<Node> continued;
  // Whether that block, and so its node, ends in this piece; always true for
  // a piece that starts between top-level nodes.
  bool closes = true;
  // The top-level nodes that begin in this piece, in order.
  std::vector<Node> nodes;
  // Whether the piece ends inside a children block that the next piece
  // goes on with: that of the last of `nodes`, or the continued one when
  // it does not close.
  bool ends_open = false;
};

// Reads text[begin, end) as a piece of a 2.0 document that starts as
// `start` says, `end` being a cut when it is before the text's end (offsets
// of entries and errors are offsets into `text`). When the pieces between
// the cuts of piece_cuts() each read without error, every piece but the
// first starting inside a block exactly when the one before it ends open,
// their nodes joined (each piece's continued children appended to the open
// block, each open node completed by the pieces after it) are the whole
// document's 2.0 reading (see the properties stated above the reader's
// read_v2() and the proof at piece_cuts()).
common::Result<Piece, ParseError> parse_piece(std::string_view text, std::size_t begin,
                                              std::size_t end, PieceStart start);

// Offsets at which `text` may be cut into about `count` pieces of similar
// size: 0, then line starts (offsets right after a "\n"), then the text's
// length; ascending, no piece empty. Of the next lines after each place
// aimed at, a cut goes before the first that is least indented, which is
// most likely between top-level nodes or children of one.
std::vector<std::size_t> piece_cuts(std::string_view text, std::size_t count);

// How a piece starting at the cut most likely starts: inside a block when
// its line is indented. Only a guess: the reading of the piece before
// tells.
PieceStart likely_start(std::string_view text, std::size_t cut);

// Reads KDL 2.0, falling back to KDL 1.0; when both fail, the 2.0 error.
common::Result<std::vector<Node>, ParseError> parse(std::string_view text);

}  // namespace kdl
