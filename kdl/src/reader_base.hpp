#pragma once

// What the two version readers do alike, on the shared scanner. `Derived`
// supplies its newline set (`static bool is_newline_char(char32_t)`) and the
// productions that differ between the versions: `line_space()` and
// `node(depth)`. Calls go through the static type, so they inline as before.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner.hpp"

namespace kdl::detail {

template <class Derived>
class ReaderBase {
 protected:
  ReaderBase(std::string_view text, std::size_t wall) : s_(text, wall) {}

  Derived& derived() { return static_cast<Derived&>(*this); }

  bool newline() {
    if (s_.skip("\r\n")) {
      return true;
    }
    if (Derived::is_newline_char(s_.peek())) {
      s_.advance();
      return true;
    }
    return false;
  }

  void line_comment() {
    s_.skip("//");
    while (s_.peek() != kEnd && s_.peek() != kWall && !Derived::is_newline_char(s_.peek())) {
      s_.advance();
    }
    newline();
  }

  bool at_node_end() const {
    const char32_t c = s_.peek();
    return c == kEnd || c == ';' || c == '}' || Derived::is_newline_char(c) || s_.looking_at("//");
  }

  // After a node's entries and children: its terminator, then the node
  // joins its list's siblings unless "/-" commented it out. Gathered here
  // rather than handed back, so that a node is moved once on its way into
  // the tree.
  Step end_node(Node&& node, bool dashed) {
    if (s_.peek() == ';') {
      s_.advance();
    } else if (s_.looking_at("//")) {
      line_comment();
    } else if (!newline() && open_end_ && s_.peek() == kEnd) {
      // A node that reaches a cut without its terminator may go on after it.
      return s_.error_here(ErrorKind::UnexpectedEof);
    }
    if (!dashed) {
      nodes_.push(std::move(node));
    }
    return common::Ok{};
  }

  // `may_stay_open`: the list is the children block of a top-level node that
  // is kept, which a cut may end (left_open_).
  Parsed<std::vector<Node>> node_list(std::size_t depth, bool in_block,
                                      bool may_stay_open = false) {
    const std::size_t mark = nodes_.mark();
    while (true) {
      KDL_TRY(derived().line_space());
      const char32_t c = s_.peek();
      if (c == kEnd) {
        if (in_block) {
          if (open_end_ && may_stay_open) {
            left_open_ = true;
            return nodes_.take(mark);
          }
          return s_.error_here(ErrorKind::UnexpectedEof);
        }
        return nodes_.take(mark);
      }
      if (c == '}') {
        if (!in_block) {
          return s_.error_here(ErrorKind::UnexpectedCloseBrace);
        }
        s_.advance();
        return nodes_.take(mark);
      }
      KDL_TRY(derived().node(depth));
      if (left_open_) {
        return nodes_.take(mark);
      }
    }
  }

  // `may_stay_open` for the children block of a kept top-level node.
  Parsed<std::vector<Node>> children(std::size_t depth, bool may_stay_open = false) {
    if (depth + 1 > kMaxNestingDepth) {
      return s_.error_here(ErrorKind::NestingTooDeep);
    }
    s_.advance();
    return node_list(depth + 1, true, may_stay_open && depth == 0);
  }

  // After "\u" (the escape starts at `start`): "{", one to six hex digits
  // naming a scalar value, "}". Surrogates have no UTF-8 form, so they are
  // refused like values past the last code point.
  Parsed<char32_t> unicode_escape(std::size_t start) {
    s_.advance();
    if (s_.peek() != '{') {
      return s_.error_at(ErrorKind::InvalidEscape, start);
    }
    s_.advance();
    char32_t value = 0;
    std::size_t digits = 0;
    while (is_hex_digit(s_.peek()) && digits <= 6) {
      const char32_t h = s_.peek();
      value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      ++digits;
      s_.advance();
    }
    if (digits == 0 || digits > 6 || s_.peek() != '}' || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return s_.error_at(ErrorKind::InvalidEscape, start);
    }
    s_.advance();
    return value;
  }

  Scanner s_;
  // The text ends at a cut inside the document, not at its end: a node must
  // not end there without its terminator, and the children block of a kept
  // top-level node may stay open there.
  bool open_end_ = false;
  // Reading stopped at that cut inside such a block: every list and node
  // being read returns what it has so far, up to the top level.
  bool left_open_ = false;
  Gatherer<Node> nodes_;
  Gatherer<Entry> entries_;
};

}  // namespace kdl::detail
