#pragma once

// The syntax tree of a vessun.conf text: plain records and tagged unions held
// by value, so copying a Document copies the whole tree.
//
// Positions: `line` is 1-based and counted by line feeds (a carriage return
// never starts a line); `column` is 1-based and counts Unicode scalar values,
// so a tab, a carriage return or a non-ASCII letter is one column. Nodes built
// by the translator carry 0 and 0. Both take 32 bits, as tokens do: the lexer
// reads only texts below 4 GiB, and a large file's tree is most of its memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vessunconf {

struct Statement;

struct Literal {
  std::string text;
  bool operator==(const Literal&) const = default;
};

// A dotted path between "{{" and "}}", held as its pieces.
struct Interpolation {
  std::vector<std::string> segments;
  bool operator==(const Interpolation&) const = default;
};

using StringPart = std::variant<Literal, Interpolation>;

namespace value {
struct String {
  std::string text;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const String&) const = default;
};
struct Integer {
  std::int64_t value = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Integer&) const = default;
};
struct Float {
  double value = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Float&) const = default;
};
struct Bool {
  bool value = false;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Bool&) const = default;
};
struct InterpolatedString {
  std::vector<StringPart> parts;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const InterpolatedString&) const = default;
};
}  // namespace value

// One directive argument, kinds in their declared order.
using Value = std::variant<value::String, value::Integer, value::Float, value::Bool,
                           value::InterpolatedString>;

namespace operand {
struct Variable {
  std::vector<std::string> segments;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Variable&) const = default;
};
struct String {
  std::string text;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const String&) const = default;
};
struct Integer {
  std::int64_t value = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Integer&) const = default;
};
struct Float {
  double value = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Float&) const = default;
};
}  // namespace operand

using Operand = std::variant<operand::Variable, operand::String, operand::Integer, operand::Float>;

enum class Operator { Eq, Neq, Regex, NotRegex, In };

struct Condition {
  Operand left;
  Operator op = Operator::Eq;
  Operand right;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Condition&) const = default;
};

// An IPv4 address uses the first four octets; an IPv6 address all sixteen.
struct IpAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> octets{};
  bool operator==(const IpAddress&) const = default;
};

namespace host {
struct Name {
  std::vector<std::string> labels;
  bool operator==(const Name&) const = default;
};
struct Address {
  IpAddress address;
  bool operator==(const Address&) const = default;
};
struct Wildcard {
  bool operator==(const Wildcard&) const = default;
};
}  // namespace host

using Host = std::variant<host::Name, host::Address, host::Wildcard>;

struct HostPattern {
  std::optional<std::string> prefix;
  Host host;
  std::optional<std::uint16_t> port_number;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const HostPattern&) const = default;
};

// Statement index -> blank lines before it (only non-zero counts stored).
using BlankLineMap = std::unordered_map<std::size_t, std::size_t>;
// Statement index -> the comment that followed it on its last line.
using TrailingCommentMap = std::unordered_map<std::size_t, std::string>;

// The body between "{" and "}"; line and column are those of the "{".
struct Block {
  std::vector<Statement> statements;
  BlankLineMap blank_lines;
  TrailingCommentMap trailing_comments;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Block&) const;
};

struct Document {
  std::vector<Statement> statements;
  BlankLineMap blank_lines;
  TrailingCommentMap trailing_comments;
  bool operator==(const Document&) const;
};

// A block held out of line, so that the statements that may hold one stay
// small: most hold none, and a block's lists and maps would otherwise widen
// every statement of every list. Copies and compares as the block itself.
// The members that copy or make a block are defined below, where Statement
// is complete.
class BlockBox {
 public:
  BlockBox();
  BlockBox(Block block);
  BlockBox(const BlockBox& o);
  BlockBox(BlockBox&& o) noexcept = default;
  BlockBox& operator=(const BlockBox& o);
  BlockBox& operator=(BlockBox&& o) noexcept = default;
  BlockBox& operator=(Block block);
  ~BlockBox() = default;
  Block& operator*() { return *block_; }
  const Block& operator*() const { return *block_; }
  Block* operator->() { return block_.get(); }
  const Block* operator->() const { return block_.get(); }
  operator Block&() { return *block_; }
  operator const Block&() const { return *block_; }
  bool operator==(const BlockBox& o) const;

 private:
  // Never null but after a move.
  std::unique_ptr<Block> block_;
};

// A block that may be absent, held out of line, with the calls of
// std::optional that the tree's users make.
class OptionalBlock {
 public:
  OptionalBlock() = default;
  OptionalBlock(std::nullopt_t) {}
  OptionalBlock(Block block);
  OptionalBlock(std::optional<Block> block);
  OptionalBlock(const OptionalBlock& o);
  OptionalBlock(OptionalBlock&& o) noexcept = default;
  OptionalBlock& operator=(const OptionalBlock& o);
  OptionalBlock& operator=(OptionalBlock&& o) noexcept = default;
  OptionalBlock& operator=(std::nullopt_t) {
    block_.reset();
    return *this;
  }
  OptionalBlock& operator=(Block block);
  ~OptionalBlock() = default;
  Block& emplace();
  void reset() { block_.reset(); }
  bool has_value() const { return block_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  Block& operator*() { return *block_; }
  const Block& operator*() const { return *block_; }
  Block* operator->() { return block_.get(); }
  const Block* operator->() const { return block_.get(); }
  bool operator==(const OptionalBlock& o) const;
  bool operator==(std::nullopt_t) const { return !has_value(); }

 private:
  std::unique_ptr<Block> block_;
};

namespace statement {
struct Directive {
  std::string name;
  std::vector<Value> args;
  OptionalBlock nested_block;
  std::optional<std::string> trailing_comment;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const Directive&) const;
};
struct HostBlock {
  std::vector<HostPattern> hosts;
  BlockBox nested_block;
  std::optional<std::string> trailing_comment;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const HostBlock&) const;
};
struct MatchBlock {
  std::string name;
  std::vector<Condition> conditions;
  std::optional<std::string> trailing_comment;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const MatchBlock&) const = default;
};
struct BareBlock {
  BlockBox block;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const BareBlock&) const;
};
struct SnippetBlock {
  std::string name;
  BlockBox nested_block;
  std::optional<std::string> trailing_comment;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const SnippetBlock&) const;
};
// `text` starts with its "#" and ends before the line feed.
struct CommentLine {
  std::string text;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool operator==(const CommentLine&) const = default;
};
}  // namespace statement

struct Statement {
  std::variant<statement::Directive, statement::HostBlock, statement::MatchBlock,
               statement::BareBlock, statement::SnippetBlock, statement::CommentLine>
      kind;
  bool operator==(const Statement&) const = default;
};

// Defined out of line because they compare vectors of Statement, which is
// incomplete above.
inline bool Block::operator==(const Block& o) const {
  return statements == o.statements && blank_lines == o.blank_lines &&
         trailing_comments == o.trailing_comments && line == o.line && column == o.column;
}
inline bool Document::operator==(const Document& o) const {
  return statements == o.statements && blank_lines == o.blank_lines &&
         trailing_comments == o.trailing_comments;
}
inline BlockBox::BlockBox() : block_(std::make_unique<Block>()) {}
inline BlockBox::BlockBox(Block block) : block_(std::make_unique<Block>(std::move(block))) {}
inline BlockBox::BlockBox(const BlockBox& o) : block_(std::make_unique<Block>(*o.block_)) {}
inline BlockBox& BlockBox::operator=(const BlockBox& o) {
  block_ = std::make_unique<Block>(*o.block_);
  return *this;
}
inline BlockBox& BlockBox::operator=(Block block) {
  block_ = std::make_unique<Block>(std::move(block));
  return *this;
}
inline bool BlockBox::operator==(const BlockBox& o) const { return *block_ == *o.block_; }

inline OptionalBlock::OptionalBlock(Block block)
    : block_(std::make_unique<Block>(std::move(block))) {}
inline OptionalBlock::OptionalBlock(std::optional<Block> block)
    : block_(block ? std::make_unique<Block>(std::move(*block)) : nullptr) {}
inline OptionalBlock::OptionalBlock(const OptionalBlock& o)
    : block_(o.block_ ? std::make_unique<Block>(*o.block_) : nullptr) {}
inline OptionalBlock& OptionalBlock::operator=(const OptionalBlock& o) {
  block_ = o.block_ ? std::make_unique<Block>(*o.block_) : nullptr;
  return *this;
}
inline OptionalBlock& OptionalBlock::operator=(Block block) {
  block_ = std::make_unique<Block>(std::move(block));
  return *this;
}
inline Block& OptionalBlock::emplace() {
  block_ = std::make_unique<Block>();
  return *block_;
}
inline bool OptionalBlock::operator==(const OptionalBlock& o) const {
  return has_value() == o.has_value() && (!has_value() || *block_ == *o.block_);
}
namespace statement {
inline bool Directive::operator==(const Directive& o) const {
  return name == o.name && args == o.args && nested_block == o.nested_block &&
         trailing_comment == o.trailing_comment && line == o.line && column == o.column;
}
inline bool HostBlock::operator==(const HostBlock& o) const {
  return hosts == o.hosts && nested_block == o.nested_block &&
         trailing_comment == o.trailing_comment && line == o.line && column == o.column;
}
inline bool BareBlock::operator==(const BareBlock& o) const {
  return block == o.block && line == o.line && column == o.column;
}
inline bool SnippetBlock::operator==(const SnippetBlock& o) const {
  return name == o.name && nested_block == o.nested_block &&
         trailing_comment == o.trailing_comment && line == o.line && column == o.column;
}
}  // namespace statement

}  // namespace vessunconf
