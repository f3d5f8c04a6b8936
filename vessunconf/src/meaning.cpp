/*
 * Compares two statement trees, the input and the output, and returns the position in the input of
 * the first difference, or nothing when they agree. lists() walks two lists in step and hands each
 * pair to statement(), which compares the statements' own parts and then calls lists() again on
 * their nested blocks, so the search goes depth first. Comment lines, trailing comments, blank
 * lines and positions don't count as differences. The same_* helpers decide equality for the
 * single parts, and the options can make the walk read nested input blocks in sorted order.
 */
#include "vessunconf/meaning.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace vessunconf {
namespace {

bool is_comment(const Statement& statement) {
  return std::holds_alternative<statement::CommentLine>(statement.kind);
}

// Compares as integers, since a large int64 turned into a double may round: 9007199254740993 would
// become 9007199254740992.0 and match a different number. 3.0 and 3 are the same, 3.5 and 3 are
// not.
bool same_number(double real, std::int64_t integer) {
  // 2^63, exact as a double; every integral double in [-2^63, 2^63) converts
  // to int64 without loss.
  constexpr double kLimit = 9223372036854775808.0;
  // The tests before the cast must stay first, as converting an out-of-range double to int64 is
  // undefined. NaN fails the trunc comparison, because it doesn't equal itself, and the infinities
  // fail the range.
  return std::trunc(real) == real && real >= -kLimit && real < kLimit &&
         static_cast<std::int64_t>(real) == integer;
}

// The parts with adjacent literals joined and empty ones dropped, which
// neither reading nor writing tells apart.
std::vector<StringPart> joined_literals(const std::vector<StringPart>& parts) {
  // For example "a", "", "b" followed by a non-literal part becomes "ab" and that part. Literals
  // on either side of a non-literal part stay separate.
  std::vector<StringPart> joined;
  for (const auto& part : parts) {
    if (const auto* literal = std::get_if<Literal>(&part)) {
      if (literal->text.empty()) {
        continue;
      }
      if (!joined.empty()) {
        if (auto* last = std::get_if<Literal>(&joined.back())) {
          last->text += literal->text;
          continue;
        }
      }
    }
    joined.push_back(part);
  }
  return joined;
}

bool same_parts(const std::vector<StringPart>& a, const std::vector<StringPart>& b) {
  // Equal lists are settled without building the joined copies, which are needed only when the raw
  // parts differ.
  return a == b || joined_literals(a) == joined_literals(b);
}

bool same_value(const Value& a, const Value& b) {
  // Most arguments are plain strings on both sides.
  if (const auto* x = std::get_if<value::String>(&a)) {
    if (const auto* y = std::get_if<value::String>(&b)) {
      return x->text == y->text;
    }
  }
  // The catch-all overload answers false for any pair not listed, so a new kind of value needs its
  // own overload here, or two equal values of it would count as different. A plain string and an
  // interpolated one differ even if their text is the same.
  return std::visit(
      common::Overloaded{
          [](const value::String& x, const value::String& y) { return x.text == y.text; },
          [](const value::Integer& x, const value::Integer& y) { return x.value == y.value; },
          [](const value::Float& x, const value::Float& y) { return x.value == y.value; },
          [](const value::Float& x, const value::Integer& y) {
            return same_number(x.value, y.value);
          },
          [](const value::Integer& x, const value::Float& y) {
            return same_number(y.value, x.value);
          },
          [](const value::Bool& x, const value::Bool& y) { return x.value == y.value; },
          [](const value::InterpolatedString& x, const value::InterpolatedString& y) {
            return same_parts(x.parts, y.parts);
          },
          [](const auto&, const auto&) { return false; },
      },
      a, b);
}

bool same_operand(const Operand& a, const Operand& b) {
  return std::visit(
      common::Overloaded{
          [](const operand::Variable& x, const operand::Variable& y) {
            return x.segments == y.segments;
          },
          [](const operand::String& x, const operand::String& y) { return x.text == y.text; },
          [](const operand::Integer& x, const operand::Integer& y) { return x.value == y.value; },
          [](const operand::Float& x, const operand::Float& y) { return x.value == y.value; },
          [](const operand::Float& x, const operand::Integer& y) {
            return same_number(x.value, y.value);
          },
          [](const operand::Integer& x, const operand::Float& y) {
            return same_number(y.value, x.value);
          },
          [](const auto&, const auto&) { return false; },
      },
      a, b);
}

template <class T, class Same>
bool same_lists(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  // The sizes must be compared first: this form of std::equal takes no end for the second list and
  // would read past it if b were shorter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

bool same_host(const HostPattern& a, const HostPattern& b) {
  return a.prefix == b.prefix && a.host == b.host && a.port_number == b.port_number;
}

bool same_condition(const Condition& a, const Condition& b) {
  return a.op == b.op && same_operand(a.left, b.left) && same_operand(a.right, b.right);
}

// A directive's own parts, its block but for its presence left out.
bool same_directive_head(const statement::Directive& x, const statement::Directive& y) {
  return x.name == y.name && x.nested_block.has_value() == y.nested_block.has_value() &&
         same_lists(x.args, y.args, same_value);
}

// The statements' own parts, nested blocks but for their presence left out.
bool same_head(const Statement& a, const Statement& b) {
  // Equal indexes mean both sides hold the same kind, which the std::get calls below rely on;
  // otherwise they would throw.
  if (a.kind.index() != b.kind.index()) {
    return false;
  }
  // There is no catch-all here, so a new kind of statement fails to compile until its own parts
  // are compared.
  return std::visit(
      common::Overloaded{
          [&](const statement::Directive& x) {
            return same_directive_head(x, std::get<statement::Directive>(b.kind));
          },
          [&](const statement::HostBlock& x) {
            return same_lists(x.hosts, std::get<statement::HostBlock>(b.kind).hosts, same_host);
          },
          [&](const statement::MatchBlock& x) {
            const auto& y = std::get<statement::MatchBlock>(b.kind);
            return x.name == y.name && same_lists(x.conditions, y.conditions, same_condition);
          },
          [&](const statement::SnippetBlock& x) {
            return x.name == std::get<statement::SnippetBlock>(b.kind).name;
          },
          [](const statement::BareBlock&) { return true; },
          [](const statement::CommentLine&) { return true; },
      },
      a.kind);
}

class Comparison {
 public:
  explicit Comparison(const MeaningOptions& options) : options_(options) {}

  // `owner` is the statement that holds the lists, or nothing at the top.
  std::optional<Position> lists(std::span<const Statement> input, std::span<const Statement> output,
                                const Statement* owner) {
    // Top-level lists have no owner and are compared in written order even when the option is set.
    const bool sorted = owner != nullptr && options_.sorted_blocks;
    std::vector<std::size_t> order;
    if (sorted) {
      for (std::size_t i = 0; i < input.size(); ++i) {
        if (!is_comment(input[i])) {
          order.push_back(i);
        }
      }
      // Only the input is sorted; the output is expected to be in this order already. Indexes are
      // sorted so that the statements stay in place. Stability keeps statements with equal keys in
      // written order, so swapping two directives of the same name is still a difference. With the
      // names root, listen, index the order becomes 2, 1, 0.
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sort_key(input[a]) < sort_key(input[b]);
      });
    }
    const Statement* last = nullptr;
    std::size_t in = 0;
    std::size_t out = 0;
    while (true) {
      const Statement* a = nullptr;
      if (sorted) {
        a = in < order.size() ? &input[order[in++]] : nullptr;
      } else {
        while (in < input.size() && is_comment(input[in])) {
          ++in;
        }
        a = in < input.size() ? &input[in++] : nullptr;
      }
      while (out < output.size() && is_comment(output[out])) {
        ++out;
      }
      const Statement* b = out < output.size() ? &output[out++] : nullptr;
      if (a == nullptr && b == nullptr) {
        return std::nullopt;
      }
      if (a == nullptr) {
        // The extra statement exists only in the output, so the nearest input position is
        // reported: the last statement that matched, else the owner of the block, else the start
        // of the text.
        const Statement* at = last != nullptr ? last : owner;
        return at != nullptr ? statement_position(*at) : Position{1, 1};
      }
      if (b == nullptr) {
        return statement_position(*a);
      }
      if (auto difference = statement(*a, *b)) {
        return difference;
      }
      last = a;
    }
  }

 private:
  std::optional<Position> statement(const Statement& a, const Statement& b) {
    // Most statements are directives, compared without a visit.
    if (const auto* x = std::get_if<statement::Directive>(&a.kind)) {
      const auto* y = std::get_if<statement::Directive>(&b.kind);
      if (y == nullptr || !same_directive_head(*x, *y)) {
        return statement_position(a);
      }
      // The heads agree on whether a block is present, so y has none either, and past this point
      // both can be dereferenced.
      if (!x->nested_block) {
        return std::nullopt;
      }
      return lists(x->nested_block->statements, y->nested_block->statements, &a);
    }
    if (!same_head(a, b)) {
      return statement_position(a);
    }
    const Block* block_a = nested_block(a);
    const Block* block_b = nested_block(b);
    if (block_a == nullptr || block_b == nullptr) {
      return std::nullopt;
    }
    return lists(block_a->statements, block_b->statements, &a);
  }

  MeaningOptions options_;
};

}  // namespace

std::optional<Position> first_meaning_difference(const Document& input, const Document& output,
                                                 const MeaningOptions& options) {
  return Comparison(options).lists(input.statements, output.statements, nullptr);
}

std::optional<Position> first_meaning_difference(std::span<const Statement> input,
                                                 std::span<const Statement> output,
                                                 const MeaningOptions& options) {
  return Comparison(options).lists(input, output, nullptr);
}

// The pointer refers into the statement and lasts no longer than the block it holds. A match block
// gives null because its conditions are compared as part of its head.
const Block* nested_block(const Statement& statement) {
  return std::visit(
      common::Overloaded{
          [](const statement::Directive& s) { return s.nested_block ? &*s.nested_block : nullptr; },
          [](const statement::HostBlock& s) { return &*s.nested_block; },
          [](const statement::SnippetBlock& s) { return &*s.nested_block; },
          [](const statement::BareBlock& s) { return &*s.block; },
          [](const statement::MatchBlock&) -> const Block* { return nullptr; },
          [](const statement::CommentLine&) -> const Block* { return nullptr; },
      },
      statement.kind);
}

Position statement_position(const Statement& statement) {
  return std::visit([](const auto& s) { return Position{s.line, s.column}; }, statement.kind);
}

// The view refers to the statement's own name, so the statement must outlive it. Host and bare
// blocks have an empty key: they sort before every named statement and keep their order among
// themselves.
std::string_view sort_key(const Statement& statement) {
  return std::visit(common::Overloaded{
                        [](const statement::Directive& s) { return std::string_view(s.name); },
                        [](const statement::MatchBlock& s) { return std::string_view(s.name); },
                        [](const statement::SnippetBlock& s) { return std::string_view(s.name); },
                        [](const statement::HostBlock&) { return std::string_view(); },
                        [](const statement::BareBlock&) { return std::string_view(); },
                        [](const statement::CommentLine&) { return std::string_view(); },
                    },
                    statement.kind);
}

}  // namespace vessunconf
