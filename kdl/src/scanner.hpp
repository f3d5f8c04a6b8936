#pragma once

// The character cursor both version readers share. The text is checked once
// up front: everything before the "wall" (the first byte sequence the version
// does not allow anywhere) is well-formed UTF-8, so the readers decode without
// further checks, and an error raised at the wall becomes InvalidCharacter no
// matter which rule ran into it.

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"

namespace kdl::detail {

// What peek() yields past the last character and at the wall.
inline constexpr char32_t kEnd = 0xFFFFFFFF;
inline constexpr char32_t kWall = 0xFFFFFFFE;

template <class T>
using Parsed = common::Result<T, ParseError>;
using Step = common::Result<common::Ok, ParseError>;

// Returns the error of a failed step from the enclosing function.
#define KDL_TRY(expr)                      \
  do {                                     \
    auto kdl_step_ = (expr);               \
    if (!kdl_step_.ok()) {                 \
      return std::move(kdl_step_).error(); \
    }                                      \
  } while (false)

class Scanner {
 public:
  // `wall` is the offset of the first character the version never allows, or
  // the text's length.
  Scanner(std::string_view text, std::size_t wall) : text_(text), wall_(wall) {}

  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }
  std::string_view text() const { return text_; }
  std::size_t wall() const { return wall_; }

  char32_t peek() const { return at(pos_); }
  // The character `n` characters ahead (n small).
  char32_t peek_ahead(std::size_t n) const {
    std::size_t p = pos_;
    for (std::size_t i = 0; i < n && p < wall_; ++i) {
      p += width(p);
    }
    return at(p);
  }
  // The offset after the run of the ASCII character `c` that starts at `p`.
  std::size_t end_of_run(std::size_t p, char c) const {
    while (p < wall_ && text_[p] == c) {
      ++p;
    }
    return p;
  }
  char32_t at(std::size_t p) const {
    if (p >= wall_) {
      return p >= text_.size() ? kEnd : kWall;
    }
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text_[p + i]); };
    const unsigned char b0 = b(0);
    if (b0 < 0x80) {
      return b0;
    }
    if (b0 < 0xE0) {
      return (char32_t{b0} & 0x1F) << 6 | (b(1) & 0x3F);
    }
    if (b0 < 0xF0) {
      return (char32_t{b0} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F);
    }
    return (char32_t{b0} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 |
           (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
  }
  std::size_t width(std::size_t p) const {
    const auto b0 = static_cast<unsigned char>(text_[p]);
    return b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  void advance() {
    if (pos_ < wall_) {
      pos_ += width(pos_);
    }
  }
  // True when the ASCII text `s` follows (before the wall).
  bool looking_at(std::string_view s) const {
    return pos_ + s.size() <= wall_ && text_.substr(pos_, s.size()) == s;
  }
  bool skip(std::string_view s) {
    if (!looking_at(s)) {
      return false;
    }
    pos_ += s.size();
    return true;
  }
  // Moves past the longest run of characters for which `accept` holds; ASCII
  // is looked up in `ascii` without decoding.
  template <class Accept>
  std::string_view take_run(const std::array<bool, 128>& ascii, Accept accept) {
    const std::size_t start = pos_;
    while (pos_ < wall_) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b < 0x80) {
        if (!ascii[b]) {
          break;
        }
        ++pos_;
      } else if (accept(at(pos_))) {
        pos_ += width(pos_);
      } else {
        break;
      }
    }
    return text_.substr(start, pos_ - start);
  }

  // Appends the current character's bytes to `out` and moves past it.
  void copy_char(std::string& out) {
    const std::size_t w = width(pos_);
    out.append(text_.substr(pos_, w));
    pos_ += w;
  }

  // The error of `kind` at `offset`, unless the fault there is the wall or
  // the end of the text, which have kinds of their own.
  ParseError error_at(ErrorKind kind, std::size_t offset) const {
    if (offset >= wall_ && offset < text_.size()) {
      return ParseError{ErrorKind::InvalidCharacter, wall_, wall_character()};
    }
    if (offset >= text_.size()) {
      return ParseError{ErrorKind::UnexpectedEof, text_.size(), 0};
    }
    return ParseError{kind, offset, 0};
  }
  ParseError error_here(ErrorKind kind) const { return error_at(kind, pos_); }
  // InvalidCharacter for the character at the cursor.
  ParseError invalid_character() const {
    if (pos_ >= wall_) {
      return error_here(ErrorKind::InvalidCharacter);
    }
    return ParseError{ErrorKind::InvalidCharacter, pos_, peek()};
  }

 private:
  char32_t wall_character() const;

  std::string_view text_;
  std::size_t wall_;
  std::size_t pos_ = 0;
};

// Siblings (nodes of one list, entries of one node) are gathered on one
// shared stack and moved out into a vector of exactly their number when the
// list ends, so that no vector of the finished tree carries growth slack.
template <class T>
class Gatherer {
 public:
  std::size_t mark() const { return items_.size(); }
  void push(T&& item) { items_.push_back(std::move(item)); }
  // A new last item, to be filled in place.
  T& emplace() { return items_.emplace_back(); }
  std::vector<T> take(std::size_t mark) {
    std::vector<T> out(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(mark)),
                       std::make_move_iterator(items_.end()));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(mark), items_.end());
    return out;
  }

 private:
  std::vector<T> items_;
};

// At "/*": passes the comment and the comments nested in it.
Step skip_block_comment(Scanner& s);

// Offset of the first byte that is not well-formed UTF-8, or the length.
std::size_t first_invalid_utf8(std::string_view text);

// A number token ("1_000", "-0x1F", "1.5e3") as a value; nothing when the
// token is not a number of the common KDL number syntax or is an integer
// outside the 128-bit range.
std::optional<Value> parse_number(std::string_view token);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_sign(char32_t c) { return c == '+' || c == '-'; }

// The non-newline white space both versions share.
inline bool is_unicode_space(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace kdl::detail
