// The KDL 2.0 reader: one function per grammar production, on the shared
// scanner. Children blocks recurse, bounded by kMaxNestingDepth.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/utf8.hpp"
#include "reader_base.hpp"
#include "readers.hpp"
#include "scanner.hpp"

namespace kdl::detail {
namespace {

constexpr bool is_newline(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x0B || c == 0x0C || c == 0x2028 ||
         c == 0x2029;
}

// Code points that may not appear literally anywhere in a 2.0 document.
constexpr bool is_disallowed(char32_t c) {
  // The gap from 0x09 to 0x0D leaves tab and the line ends allowed. The byte order mark is listed
  // here, and find_wall() exempts it at offset 0.
  return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

constexpr std::array<bool, 128> kIdentifierAscii = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0x21; c < 0x7F; ++c) {
    table[c] = std::u32string_view(U"\\/(){};[]\"#=").find(c) == std::u32string_view::npos;
  }
  return table;
}();

// What a quoted string holds without a second look: not the closing quote,
// a backslash or a newline.
constexpr std::array<bool, 128> kPlainStringAscii = [] {
  // Starting at 0x20 leaves line ends false, so the plain run stops there and quoted() can report
  // them; tab is added back afterwards.
  std::array<bool, 128> table{};
  for (char32_t c = 0x20; c < 0x80; ++c) {
    table[c] = c != '"' && c != '\\' && c != 0x7F;
  }
  table['\t'] = true;
  return table;
}();

// Plain spaces and tabs; with line feeds for line-space.
constexpr std::array<bool, 128> kSpaceAscii = [] {
  std::array<bool, 128> table{};
  table[' '] = true;
  table['\t'] = true;
  return table;
}();
constexpr std::array<bool, 128> kLineSpaceAscii = [] {
  // CR stays out, so that line_space() passes CR LF through newline().
  std::array<bool, 128> table = kSpaceAscii;
  table['\n'] = true;
  return table;
}();

bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return kIdentifierAscii[c];
  }
  return c != kEnd && c != kWall && !is_unicode_space(c) && !is_newline(c);
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero exactly when a byte of `word` equals `c`.
std::uint64_t bytes_equal(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHigh;
}

// Nonzero exactly when a byte of `word` is outside 0x20..0x7E: a control
// character, DEL or beyond ASCII.
std::uint64_t unprintable_bytes(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return (word & kHigh) | below_space | bytes_equal(word, 0x7F);
}

// True when the eight bytes at `p` are all a quoted string's plain text
// (kPlainStringAscii, tab aside): printable, no quote, no backslash.
bool is_plain_string_word(const char* p) {
  const std::uint64_t word = load_word(p);
  return (unprintable_bytes(word) | bytes_equal(word, '"') | bytes_equal(word, '\\')) == 0;
}

// Nonzero exactly when a byte of `word` is one a 2.0 document never holds
// literally (a control character other than tab, the line breaks and form
// feed, or DEL) or is beyond ASCII. Each byte is tested on its low seven bits
// alone, so that no sum carries into the next byte and every byte's answer is
// exact.
std::uint64_t not_allowed_ascii_bytes(std::uint64_t word) {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t low = word & kLow;
  const std::uint64_t from_space = (low + kOnes * 0x60) & kHigh;
  const std::uint64_t from_tab = (low + kOnes * (0x80 - 0x09)) & kHigh;
  const std::uint64_t from_shift_out = (low + kOnes * (0x80 - 0x0E)) & kHigh;
  const std::uint64_t del = (low + kOnes) & kHigh;
  const std::uint64_t allowed_control = ~from_space & from_tab & ~from_shift_out & kHigh;
  return (word & kHigh) | (~from_space & kHigh & ~allowed_control) | del;
}

// Offset of the first byte sequence at or after `from` that a 2.0 document can
// never hold: bytes that are not UTF-8, or a disallowed code point (the byte
// order mark only counts after the document's first position). `from` starts
// a character. One pass: eight allowed ASCII bytes at a time, line breaks
// included, and each other character decoded and checked where it stands.
std::size_t find_wall(std::string_view text, std::size_t from) {
  static constexpr std::array<bool, 128> kDisallowedAscii = [] {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 0x80; ++c) {
      table[c] = is_disallowed(c);
    }
    return table;
  }();
  for (std::size_t p = from; p < text.size();) {
    if (p + 8 <= text.size() && not_allowed_ascii_bytes(load_word(text.data() + p)) == 0) {
      p += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[p]);
    if (b < 0x80) {
      if (kDisallowedAscii[b]) {
        return p;
      }
      ++p;
      continue;
    }
    const auto decoded = common::utf8::decode(text, p);
    if (!decoded) {
      return p;
    }
    const char32_t c = decoded->code_point;
    if (is_disallowed(c) && !(c == 0xFEFF && p == 0)) {
      return p;
    }
    p += decoded->length;
  }
  return text.size();
}

// True for an empty line as well, which dedent() relies on for blank lines and for closing quotes
// without indentation.
bool is_space_only(std::string_view line) {
  Scanner s(line, line.size());
  while (!s.at_end()) {
    if (!is_unicode_space(s.peek())) {
      return false;
    }
    s.advance();
  }
  return true;
}

bool is_disallowed_keyword(std::string_view word) {
  return word == "true" || word == "false" || word == "null" || word == "inf" || word == "-inf" ||
         word == "nan";
}

// Resolves the escapes of text whose escapes were checked while it was read.
void resolve_escapes(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 's':
        out += ' ';
        break;
      case 'u': {
        char32_t c = 0;
        for (i += 2; text[i] != '}'; ++i) {
          const char h = text[i];
          c = c * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        append_utf8(out, c);
        break;
      }
      default:
        out += e;
        break;  // '"' and '\\'
    }
  }
}

enum class Start { Quoted, Raw, Keyword, Number, Identifier, Nothing };

// How far a node has come. A children block, commented out or not, ends the entries; a
// commented-out one still lets one real block follow. So "a /-{} {}" is accepted, "a {} /-{}" too,
// and "a {} {}" is MultipleChildren.
enum class Stage { Entries, AfterDashedChildren, AfterChildren };

class Reader : public ReaderBase<Reader> {
 public:
  // Reading starts at `begin`, which is 0 or an offset between two top-level
  // nodes; the text ends where `text` does.
  Reader(std::string_view text, std::size_t begin) : ReaderBase(text, find_wall(text, begin)) {
    // Text before begin is neither checked nor read, but stays in the scanner so that offsets
    // count from the start of text.
    s_.set_pos(begin);
  }

  Parsed<std::vector<Node>> document() {
    if (s_.pos() == 0) {
      s_.skip("\xEF\xBB\xBF");
    }
    return node_list(0, false);
  }

  // The text from `begin` to a cut (`open_end`) or to the document's end,
  // starting between top-level nodes or inside the children block of a kept
  // top-level node.
  Parsed<Piece> piece(PieceStart start, bool open_end) {
    open_end_ = open_end;
    Piece piece;
    if (start == PieceStart::InsideBlock) {
      auto continued = node_list(1, true, true);
      if (!continued.ok()) {
        return std::move(continued).error();
      }
      piece.continued = std::move(continued).value();
      if (left_open_) {
        piece.closes = false;
        piece.ends_open = true;
        return piece;
      }
      // The rest of the node whose block just closed; a commented-out block
      // is all that may follow it, and that one may not stay open.
      Node rest;
      KDL_TRY(node_body(rest, 0, true, Stage::AfterChildren));
      KDL_TRY(end_node(std::move(rest), true));
    } else if (s_.pos() == 0) {
      s_.skip("\xEF\xBB\xBF");
    }
    auto nodes = node_list(0, false);
    if (!nodes.ok()) {
      return std::move(nodes).error();
    }
    piece.nodes = std::move(nodes).value();
    piece.ends_open = left_open_;
    return piece;
  }

 private:
  friend ReaderBase;

  static bool is_newline_char(char32_t c) { return is_newline(c); }

  // --- white space and comments ---

  // A backslash, white space, then a line comment, a newline or the end.
  Step escline() {
    s_.advance();
    while (true) {
      if (is_unicode_space(s_.peek())) {
        s_.advance();
      } else if (s_.looking_at("/*")) {
        KDL_TRY(skip_block_comment(s_));
      } else {
        break;
      }
    }
    if (s_.looking_at("//")) {
      line_comment();
      return common::Ok{};
    }
    // Unlike in 1.0, the end of the text also completes a continuation.
    if (newline() || s_.peek() == kEnd) {
      return common::Ok{};
    }
    return s_.error_here(s_.peek() == '/' ? ErrorKind::ExpectedSingleLineComment
                                          : ErrorKind::ExpectedNewline);
  }

  // node-space*: white space, block comments and line continuations; true
  // when there was any.
  Parsed<bool> node_space() {
    bool any = false;
    while (true) {
      if (!s_.take_run(kSpaceAscii, [](char32_t) { return false; }).empty()) {
        any = true;
      }
      const char32_t c = s_.peek();
      if (is_unicode_space(c)) {
        s_.advance();
      } else if (s_.looking_at("/*")) {
        KDL_TRY(skip_block_comment(s_));
      } else if (c == '\\') {
        KDL_TRY(escline());
      } else {
        return any;
      }
      any = true;
    }
  }

  // line-space*: node-space, newlines and line comments.
  Step line_space() {
    while (true) {
      // Indentation and plain line feeds, the bulk of it, without decoding.
      s_.take_run(kLineSpaceAscii, [](char32_t) { return false; });
      const char32_t c = s_.peek();
      if (is_unicode_space(c) || c == '\r' || is_newline(c)) {
        // newline() goes first, so CR LF is passed as one; when it declines, c is a space.
        if (!newline()) {
          s_.advance();
        }
      } else if (s_.looking_at("/*")) {
        KDL_TRY(skip_block_comment(s_));
      } else if (s_.looking_at("//")) {
        line_comment();
      } else if (c == '\\') {
        KDL_TRY(escline());
      } else {
        return common::Ok{};
      }
    }
  }

  // --- nodes ---

  // One node with its terminator, gathered unless it is commented out.
  Step node(std::size_t depth) {
    const bool dashed = s_.skip("/-");
    if (dashed) {
      KDL_TRY(line_space());
      if (s_.peek() == '}') {
        return s_.error_here(ErrorKind::UnexpectedCloseBrace);
      }
    }
    Node node;
    if (s_.peek() == '(') {
      auto type = type_annotation();
      if (!type.ok()) {
        return std::move(type).error();
      }
      node.type = std::move(type).value();
      KDL_TRY(node_space());
    }
    KDL_TRY(string(ErrorKind::ExpectedString, node.name));
    KDL_TRY(node_body(node, depth, dashed, Stage::Entries));
    if (left_open_) {
      nodes_.push(std::move(node));
      return common::Ok{};
    }
    return end_node(std::move(node), dashed);
  }

  // Entries and children blocks, up to the node's terminator.
  Step node_body(Node& node, std::size_t depth, bool dashed, Stage stage) {
    const std::size_t mark = entries_.mark();
    while (true) {
      auto spaced = node_space();
      if (!spaced.ok()) {
        return std::move(spaced).error();
      }
      if (at_node_end()) {
        node.entries = entries_.take(mark);
        return common::Ok{};
      }
      if (s_.looking_at("/-")) {
        KDL_TRY(dashed_item(stage, depth));
        continue;
      }
      if (s_.peek() == '{') {
        if (stage == Stage::AfterChildren) {
          return s_.error_here(ErrorKind::MultipleChildren);
        }
        auto children = this->children(depth, !dashed);
        if (!children.ok()) {
          return std::move(children).error();
        }
        node.children = std::move(children).value();
        stage = Stage::AfterChildren;
        if (left_open_) {
          node.entries = entries_.take(mark);
          return common::Ok{};
        }
        continue;
      }
      if (!can_start_entry()) {
        return s_.invalid_character();
      }
      if (stage != Stage::Entries) {
        return s_.error_here(ErrorKind::ExpectedNewline);
      }
      if (!spaced.value()) {
        return s_.error_here(ErrorKind::ExpectedSpace);
      }
      KDL_TRY(entry(entries_.emplace()));
    }
  }

  // A commented-out entry or children block inside a node.
  Step dashed_item(Stage& stage, std::size_t depth) {
    const std::size_t dash = s_.pos();
    s_.skip("/-");
    KDL_TRY(line_space());
    if (s_.peek() == '{') {
      KDL_TRY(children(depth));
      if (stage == Stage::Entries) {
        stage = Stage::AfterDashedChildren;
      }
      return common::Ok{};
    }
    if (stage != Stage::Entries) {
      return s_.error_at(ErrorKind::ExpectedNewline, dash);
    }
    if (at_node_end()) {
      return s_.error_here(ErrorKind::ExpectedValue);
    }
    Entry discarded;
    return entry(discarded);
  }

  bool can_start_entry() const {
    const char32_t c = s_.peek();
    return c == '"' || c == '#' || c == '(' || is_identifier_char(c);
  }

  Parsed<std::string> type_annotation() {
    s_.advance();
    KDL_TRY(node_space());
    std::string name;
    KDL_TRY(string(ErrorKind::ExpectedString, name));
    KDL_TRY(node_space());
    if (s_.peek() != ')') {
      return s_.error_here(ErrorKind::ExpectedCloseParen);
    }
    s_.advance();
    return name;
  }

  // An argument or a property, read into `out` (a new Entry), where it
  // stays: entries and their strings are built in place, not moved there.
  Step entry(Entry& out) {
    if (s_.peek() == '(') {
      KDL_TRY(typed_value(out));
      if (std::holds_alternative<std::string>(out.value)) {
        // A type annotation never precedes a property's name.
        const std::size_t after = s_.pos();
        KDL_TRY(node_space());
        if (s_.peek() == '=') {
          return s_.invalid_character();
        }
        s_.set_pos(after);
      }
      return common::Ok{};
    }
    out.offset = s_.pos();
    const Start kind = classify();
    if (kind != Start::Quoted && kind != Start::Raw && kind != Start::Identifier) {
      return value(out.value);
    }
    std::string& text = out.value.emplace<std::string>();
    KDL_TRY(string(ErrorKind::ExpectedString, text));
    const std::size_t after = s_.pos();
    KDL_TRY(node_space());
    if (s_.peek() != '=') {
      s_.set_pos(after);
      return common::Ok{};
    }
    s_.advance();
    KDL_TRY(node_space());
    out.name = std::move(text);
    return typed_value(out);
  }

  // A value with its optional type annotation, into `out`'s value, type and
  // offset.
  Step typed_value(Entry& out) {
    if (s_.peek() == '(') {
      auto annotation = type_annotation();
      if (!annotation.ok()) {
        return std::move(annotation).error();
      }
      out.type = std::move(annotation).value();
      KDL_TRY(node_space());
    }
    out.offset = s_.pos();
    return value(out.value);
  }

  // --- values ---

  Start classify() const {
    const char32_t c = s_.peek();
    if (c == '"') {
      return Start::Quoted;
    }
    if (c == '#') {
      // The run starts at the first "#": #"a"# has a quote behind it and is raw, while #true has a
      // t there and is a keyword.
      if (s_.at(s_.end_of_run(s_.pos(), '#')) == '"') {
        return Start::Raw;
      }
      return Start::Keyword;
    }
    const char32_t c1 = s_.peek_ahead(1);
    // Must come before the identifier test, as digits and signs are identifier characters too. -5
    // is a number, -a and a lone - are identifiers.
    if (is_digit(c) || (is_sign(c) && is_digit(c1))) {
      return Start::Number;
    }
    // ".5" and "+.5" are neither numbers nor identifiers: read them as
    // numbers so that they fail as one.
    if ((c == '.' && is_digit(c1)) || (is_sign(c) && c1 == '.' && is_digit(s_.peek_ahead(2)))) {
      return Start::Number;
    }
    if (is_identifier_char(c)) {
      return Start::Identifier;
    }
    return Start::Nothing;
  }

  Step value(Value& out) {
    switch (classify()) {
      case Start::Quoted:
      case Start::Raw:
      case Start::Identifier:
        return string(ErrorKind::ExpectedValue, out.emplace<std::string>());
      case Start::Keyword:
        return assign(keyword(), out);
      case Start::Number:
        return assign(number(), out);
      case Start::Nothing:
        break;
    }
    return s_.error_here(ErrorKind::ExpectedValue);
  }

  static Step assign(Parsed<Value> value, Value& out) {
    if (!value.ok()) {
      return std::move(value).error();
    }
    out = std::move(value).value();
    return common::Ok{};
  }

  std::string_view identifier_run() { return s_.take_run(kIdentifierAscii, is_identifier_char); }

  Parsed<Value> number() {
    const std::size_t start = s_.pos();
    auto value = parse_number(identifier_run());
    if (!value) {
      return s_.error_at(ErrorKind::InvalidNumber, start);
    }
    return std::move(*value);
  }

  Parsed<Value> keyword() {
    // Kept at "#" so that the error points there. The run takes the whole word, so #truex is
    // InvalidKeyword and not #true with a rest.
    const std::size_t start = s_.pos();
    s_.advance();
    const std::string_view word = identifier_run();
    if (word == "true") {
      return Value{true};
    }
    if (word == "false") {
      return Value{false};
    }
    if (word == "null") {
      return Value{Null{}};
    }
    if (word == "inf") {
      return Value{std::numeric_limits<double>::infinity()};
    }
    if (word == "-inf") {
      return Value{-std::numeric_limits<double>::infinity()};
    }
    if (word == "nan") {
      // A NaN is unequal to itself, so an Entry holding one does not compare equal even to its own
      // copy.
      return Value{std::numeric_limits<double>::quiet_NaN()};
    }
    return s_.error_at(ErrorKind::InvalidKeyword, start);
  }

  // A string of any form, into `out` (empty); `otherwise` when none starts
  // here.
  Step string(ErrorKind otherwise, std::string& out) {
    switch (classify()) {
      case Start::Quoted:
        return quoted(out);
      case Start::Raw:
        return raw(out);
      case Start::Identifier:
        return identifier(out);
      case Start::Keyword:
      case Start::Number:
      case Start::Nothing:
        break;
    }
    return s_.error_here(otherwise);
  }

  Step identifier(std::string& out) {
    const std::size_t start = s_.pos();
    const std::string_view word = identifier_run();
    if (is_disallowed_keyword(word)) {
      return s_.error_at(ErrorKind::InvalidIdentifier, start);
    }
    out.append(word);
    return common::Ok{};
  }

  Step quoted(std::string& out) {
    if (s_.looking_at("\"\"\"")) {
      s_.skip("\"\"\"");
      return multi_line(false, 0, out);
    }
    s_.advance();
    // Most strings hold no escape: take them whole, eight bytes at a time
    // while they are plain ASCII.
    const std::size_t begin = s_.pos();
    std::size_t p = begin;
    while (p + 8 <= s_.wall() && is_plain_string_word(s_.text().data() + p)) {
      p += 8;
    }
    s_.set_pos(p);
    s_.take_run(kPlainStringAscii, [](char32_t c) { return !is_newline(c); });
    out.append(s_.text().substr(begin, s_.pos() - begin));
    while (true) {
      const char32_t c = s_.peek();
      if (c == '"') {
        s_.advance();
        return common::Ok{};
      }
      if (c == '\\') {
        const std::size_t start = s_.pos();
        auto whitespace = escape();
        if (!whitespace.ok()) {
          return std::move(whitespace).error();
        }
        if (!whitespace.value()) {
          resolve_escapes(s_.text().substr(start, s_.pos() - start), out);
        }
      } else if (c == kEnd || c == kWall) {
        return s_.error_here(ErrorKind::UnexpectedEof);
      } else if (is_newline(c)) {
        return s_.error_here(ErrorKind::UnexpectedNewline);
      } else {
        s_.copy_char(out);
      }
    }
  }

  // Checks one escape and moves past it. True for a whitespace escape, which
  // is passed over whole; otherwise the text passed over is one escape that
  // resolve_escapes reads.
  Parsed<bool> escape() {
    const std::size_t start = s_.pos();
    s_.advance();
    const char32_t c = s_.peek();
    if (is_unicode_space(c) || is_newline(c)) {
      while (is_unicode_space(s_.peek()) || is_newline(s_.peek())) {
        s_.advance();
      }
      return true;
    }
    switch (c) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '"':
      case 'b':
      case 'f':
      case 's':
        s_.advance();
        return false;
      case 'u':
        break;
      case kEnd:
      case kWall:
        return s_.error_here(ErrorKind::UnexpectedEof);
      default:
        return s_.error_at(ErrorKind::InvalidEscape, start);
    }
    KDL_TRY(unicode_escape(start));
    return false;
  }

  Step raw(std::string& out) {
    std::size_t hashes = 0;
    while (s_.peek() == '#') {
      s_.advance();
      ++hashes;
    }
    if (s_.skip("\"\"\"")) {
      return multi_line(true, hashes, out);
    }
    s_.advance();
    const std::string closing = std::string(1, '"').append(hashes, '#');
    while (!s_.skip(closing)) {
      const char32_t c = s_.peek();
      if (c == kEnd || c == kWall) {
        return s_.error_here(ErrorKind::UnexpectedEof);
      }
      if (is_newline(c)) {
        return s_.error_here(ErrorKind::UnexpectedNewline);
      }
      s_.copy_char(out);
    }
    return common::Ok{};
  }

  // The body of a multi-line string, after its opening quotes: lines are
  // gathered with whitespace escapes already removed but other escapes kept as
  // written, because the indentation is taken off before those are resolved.
  Step multi_line(bool is_raw, std::size_t hashes, std::string& out) {
    if (!newline()) {
      return s_.error_here(ErrorKind::ExpectedNewline);
    }
    const std::string closing = std::string(3, '"').append(hashes, '#');
    std::string body;
    std::vector<std::size_t> line_starts{s_.pos()};
    std::size_t close = 0;
    while (true) {
      if (s_.looking_at(closing)) {
        close = s_.pos();
        s_.skip(closing);
        break;
      }
      const char32_t c = s_.peek();
      if (c == kEnd || c == kWall) {
        return s_.error_here(ErrorKind::UnexpectedEof);
      }
      if (c == '\\' && !is_raw) {
        const std::size_t start = s_.pos();
        auto whitespace = escape();
        if (!whitespace.ok()) {
          return std::move(whitespace).error();
        }
        if (!whitespace.value()) {
          body.append(s_.text().substr(start, s_.pos() - start));
        }
      } else if (newline()) {
        body += '\n';
        line_starts.push_back(s_.pos());
      } else {
        s_.copy_char(body);
      }
    }
    return dedent(body, line_starts, is_raw, close, out);
  }

  Step dedent(std::string_view body, const std::vector<std::size_t>& line_starts, bool is_raw,
              std::size_t close, std::string& out) {
    const std::size_t last_start =
        body.rfind('\n') == std::string_view::npos ? 0 : body.rfind('\n') + 1;
    const std::string_view prefix = body.substr(last_start);
    if (!is_space_only(prefix)) {
      return s_.error_at(ErrorKind::ExpectedNewline, close);
    }
    std::size_t line_begin = 0;
    for (std::size_t i = 0; line_begin < last_start; ++i) {
      const std::size_t line_end = body.find('\n', line_begin);
      const std::string_view line = body.substr(line_begin, line_end - line_begin);
      if (i > 0) {
        out += '\n';
      }
      if (!is_space_only(line)) {
        if (line.substr(0, prefix.size()) != prefix) {
          return s_.error_at(ErrorKind::InvalidIndentation, line_starts[i]);
        }
        if (is_raw) {
          out.append(line.substr(prefix.size()));
        } else {
          resolve_escapes(line.substr(prefix.size()), out);
        }
      }
      line_begin = line_end + 1;
    }
    return common::Ok{};
  }
};

}  // namespace

// What reading a large document in pieces relies on (parse_piece() between
// the cuts of piece_cuts(), in pieces.cpp, whose proof rests on this list;
// kdl2vessun keeps the pieces only when every one reads). A change here that
// breaks one of these breaks that proof, and the differential fuzzer that
// checks it:
//  - Between two top-level nodes the reader stands in node_list() at depth 0
//    with nothing pending; between two children of a top-level node it
//    stands in that block's node_list() at depth 1 with nothing pending but
//    the node the block belongs to, which after its block takes only
//    commented-out blocks and its terminator. What it reads from either
//    place depends only on the text from there on; reading a piece from
//    `begin` starts in exactly that state.
//  - A byte order mark is skipped only at offset 0, never at `begin`.
//  - The reader never looks past a line end to decide where a token ends: a
//    single-line string, a line comment and a line continuation end at it,
//    and no look-ahead that starts before a line feed reaches past it.
//  - At a cut (open_end_), whatever is still open fails with UnexpectedEof:
//    a string, a comment, a whitespace escape, a node without its
//    terminator, a block below depth 1, a commented-out block or the block
//    of a commented-out node; a "}" right after "/-" is UnexpectedCloseBrace.
//    Only node_list() at depth 0, or at depth 1 in the block of a kept
//    top-level node, ends at the cut without an error.
//  - A version marker ("/- kdl-version 2") is an ordinary slash-dashed node.
common::Result<std::vector<Node>, ParseError> read_v2(std::string_view text, std::size_t begin) {
  return Reader(text, begin).document();
}

common::Result<Piece, ParseError> read_v2_piece(std::string_view text, std::size_t begin,
                                                PieceStart start, bool open_end) {
  return Reader(text, begin).piece(start, open_end);
}

}  // namespace kdl::detail
