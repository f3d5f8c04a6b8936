// The KDL 1.0 reader, for documents of the previous language version that
// are not valid 2.0. One function per grammar production; children blocks
// recurse, bounded by kMaxNestingDepth.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader_base.hpp"
#include "readers.hpp"
#include "scanner.hpp"

namespace kdl::detail {
namespace {

// A lone carriage return counts too. The base's newline() tries "\r\n" before asking here, so that
// pair is taken as one line end.
bool is_newline(char32_t c) {
  return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x0C || c == 0x2028 || c == 0x2029;
}

// 1.0 counts the byte order mark as white space wherever it stands.
bool is_ws_char(char32_t c) { return is_unicode_space(c) || c == 0xFEFF; }

// Entries up to 0x20 stay false, so spaces and control characters end a bare word. Digits, signs
// and "#" are true, which is why classify() has to tell numbers and raw strings apart before it
// settles on a bare word.
constexpr std::array<bool, 128> kIdentifierAscii = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0x21; c < 0x80; ++c) {
    table[c] = std::u32string_view(U"\\/(){}<>;[]=,\"").find(c) == std::u32string_view::npos;
  }
  return table;
}();

// What a quoted string holds without a second look.
constexpr std::array<bool, 128> kPlainStringAscii = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 0x80; ++c) {
    table[c] = c != '"' && c != '\\';
  }
  return table;
}();

// Both end marks have to be refused here, or a bare word would run on past the text or into its
// invalid bytes.
bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return kIdentifierAscii[c];
  }
  return c != kEnd && c != kWall && !is_ws_char(c) && !is_newline(c);
}

bool is_keyword(std::string_view word) {
  return word == "true" || word == "false" || word == "null";
}

// What classify() finds at the current position. It looks ahead but consumes nothing, so a caller
// can still choose which production reads the text.
enum class Start { Quoted, Raw, Number, Bare, Nothing };

class Reader : public ReaderBase<Reader> {
 public:
  // The wall stands at the first byte that is not valid UTF-8. Loops that copy or skip text
  // therefore test for kWall as well as kEnd.
  explicit Reader(std::string_view text) : ReaderBase(text, first_invalid_utf8(text)) {}

  Parsed<std::vector<Node>> document() { return node_list(0, false); }

 private:
  // The base calls is_newline_char(), line_space() and node(), which are private here.
  friend ReaderBase;

  static bool is_newline_char(char32_t c) { return is_newline(c); }

  // --- white space and comments ---

  // ws*: white space and block comments.
  Parsed<bool> ws() {
    // Tells the caller whether anything was consumed: node_body() needs that to insist on space
    // before an entry.
    bool any = false;
    while (true) {
      if (is_ws_char(s_.peek())) {
        s_.advance();
      } else if (s_.looking_at("/*")) {
        KDL_TRY(skip_block_comment(s_));
      } else {
        return any;
      }
      any = true;
    }
  }

  // node-space*: ws and line continuations (which need a newline or a line
  // comment after the backslash).
  Parsed<bool> node_space() {
    bool any = false;
    while (true) {
      auto spaced = ws();
      if (!spaced.ok()) {
        return spaced;
      }
      any = any || spaced.value();
      if (s_.peek() != '\\') {
        return any;
      }
      s_.advance();
      // White space and block comments may stand between the backslash and the line end. A line
      // comment needs no newline() after it, since line_comment() takes its own line end.
      KDL_TRY(ws());
      if (s_.looking_at("//")) {
        line_comment();
      } else if (!newline()) {
        return s_.error_here(s_.peek() == '/' ? ErrorKind::ExpectedSingleLineComment
                                              : ErrorKind::ExpectedNewline);
      }
      any = true;
    }
  }

  // linespace*: ws, newlines and line comments.
  Step line_space() {
    // Line continuations are not taken here, so a backslash between two nodes is left for node(),
    // which fails on it with ExpectedString.
    while (true) {
      KDL_TRY(ws());
      if (s_.looking_at("//")) {
        line_comment();
      } else if (!newline()) {
        return common::Ok{};
      }
    }
  }

  // --- nodes ---

  Step node(std::size_t depth) {
    // A node behind "/-" is read in full like any other, so a fault inside it still fails the
    // document. Only end_node() treats it differently, by not adding it to its siblings.
    const bool dashed = s_.skip("/-");
    if (dashed) {
      KDL_TRY(node_space());
    }
    Node node;
    if (s_.peek() == '(') {
      auto type = type_annotation();
      if (!type.ok()) {
        return std::move(type).error();
      }
      node.type = std::move(type).value();
    }
    // No space is skipped after the annotation: "(t)node" reads, "(t) node" is ExpectedString.
    auto name = identifier();
    if (!name.ok()) {
      return std::move(name).error();
    }
    node.name = std::move(name).value();
    KDL_TRY(node_body(node, depth));
    return end_node(std::move(node), dashed);
  }

  // Entries, then at most one children block (commented out or not). The
  // last node of a block may end at its "}" without a terminator, as 1.0
  // documents commonly do.
  Step node_body(Node& node, std::size_t depth) {
    // All open nodes share entries_. Nested nodes push above this mark and take their own entries
    // off before children() returns, so take(mark) yields just this node's entries, even those
    // written before the block.
    const std::size_t mark = entries_.mark();
    bool had_children = false;
    while (true) {
      auto spaced = node_space();
      if (!spaced.ok()) {
        return std::move(spaced).error();
      }
      // The terminator is looked at but not consumed: end_node() takes a ";", line end or comment,
      // while a "}" is left for node_list() to close the block with.
      if (at_node_end()) {
        node.entries = entries_.take(mark);
        return common::Ok{};
      }
      // Taken before "/-", so that errors about a commented-out entry or block point at its dash.
      const std::size_t start = s_.pos();
      const bool dashed = s_.skip("/-");
      if (dashed) {
        KDL_TRY(node_space());
      }
      // Blocks are handled before the space test below, so "node{" needs no space. A second block
      // fails even when the first was commented out: "node /-{} {}" is MultipleChildren at the
      // last "{".
      if (s_.peek() == '{') {
        if (had_children) {
          return s_.error_at(ErrorKind::MultipleChildren, start);
        }
        auto children = this->children(depth);
        if (!children.ok()) {
          return std::move(children).error();
        }
        if (!dashed) {
          node.children = std::move(children).value();
        }
        had_children = true;
        continue;
      }
      if (!dashed && !can_start_entry()) {
        return s_.invalid_character();
      }
      if (had_children) {
        return s_.error_at(ErrorKind::ExpectedNewline, start);
      }
      // `spaced` was recorded before any "/-", so space after the dash does not count. In "node
      // 1\"b\"" the number's run stops at the quote, nothing separates the two, and the error
      // falls on the quote.
      if (!spaced.value()) {
        return s_.error_at(ErrorKind::ExpectedSpace, start);
      }
      auto entry = this->entry();
      if (!entry.ok()) {
        return std::move(entry).error();
      }
      if (!dashed) {
        entries_.push(std::move(entry).value());
      }
    }
  }

  // Raw strings, numbers and signs need no test of their own, as "r", digits, "+" and "-" are all
  // identifier characters.
  bool can_start_entry() const {
    const char32_t c = s_.peek();
    return c == '"' || c == '(' || is_identifier_char(c);
  }

  // "(" identifier ")", with nothing around the identifier.
  Parsed<std::string> type_annotation() {
    s_.advance();
    auto name = identifier();
    if (!name.ok()) {
      return name;
    }
    if (s_.peek() != ')') {
      return s_.error_here(ErrorKind::ExpectedCloseParen);
    }
    s_.advance();
    return name;
  }

  // Whether an argument or a property is being read shows only after the first word or string, by
  // a "=" directly behind it. A leading "(" settles it early, because an annotation belongs to a
  // value and not to a property's name.
  Parsed<Entry> entry() {
    if (s_.peek() == '(') {
      return typed_value();
    }
    const std::size_t start = s_.pos();
    const Start kind = classify();
    if (kind == Start::Number) {
      return typed_value();
    }
    if (kind == Start::Bare) {
      const std::string_view word = bare_run();
      if (s_.peek() != '=') {
        // Without a "=" the word has to be a value, so it is read again from its start: "true"
        // becomes a bool, while "abc" ends as ExpectedValue in value().
        s_.set_pos(start);
        return typed_value();
      }
      if (is_keyword(word)) {
        return s_.error_at(ErrorKind::InvalidIdentifier, start);
      }
      s_.advance();
      return property(std::string(word));
    }
    auto text = string();
    if (!text.ok()) {
      return std::move(text).error();
    }
    if (s_.peek() == '=') {
      s_.advance();
      return property(std::move(text).value());
    }
    return Entry{std::nullopt, std::move(text).value(), std::nullopt, start};
  }

  // Called with the "=" already consumed. The annotation comes after it, as in "a=(t)1", and the
  // entry's offset is that of the value, not of the name. A space after "=" is ExpectedValue.
  Parsed<Entry> property(std::string name) {
    auto entry = typed_value();
    if (entry.ok()) {
      entry.value().name = std::move(name);
    }
    return entry;
  }

  Parsed<Entry> typed_value() {
    OptionalText type;
    if (s_.peek() == '(') {
      auto annotation = type_annotation();
      if (!annotation.ok()) {
        return std::move(annotation).error();
      }
      type = std::move(annotation).value();
    }
    const std::size_t start = s_.pos();
    auto value = this->value();
    if (!value.ok()) {
      return std::move(value).error();
    }
    return Entry{std::nullopt, std::move(value).value(), std::move(type), start};
  }

  // --- values ---

  Start classify() const {
    const char32_t c = s_.peek();
    if (c == '"') {
      return Start::Quoted;
    }
    // Has to come before the bare word test, since "r" and "#" are identifier characters too. The
    // look past the hashes decides: r#"a" is raw, while r#a is a bare word.
    if (c == 'r') {
      if (s_.at(s_.end_of_run(s_.pos() + 1, '#')) == '"') {
        return Start::Raw;
      }
    }
    // A sign needs a digit right behind it: "-1" is a number, "-" and "-a" are bare words.
    if (is_digit(c) || (is_sign(c) && is_digit(s_.peek_ahead(1)))) {
      return Start::Number;
    }
    if (is_identifier_char(c)) {
      return Start::Bare;
    }
    return Start::Nothing;
  }

  std::string_view bare_run() { return s_.take_run(kIdentifierAscii, is_identifier_char); }

  // A value: a string, a number or a keyword; a bare identifier is none.
  Parsed<Value> value() {
    const std::size_t start = s_.pos();
    switch (classify()) {
      case Start::Quoted:
      case Start::Raw: {
        auto text = string();
        if (!text.ok()) {
          return std::move(text).error();
        }
        return Value{std::move(text).value()};
      }
      case Start::Number: {
        // The whole run is handed over, so "12abc" is judged as one number instead of being split
        // into 12 and a word.
        auto number = parse_number(bare_run());
        if (!number) {
          return s_.error_at(ErrorKind::InvalidNumber, start);
        }
        return std::move(*number);
      }
      case Start::Bare: {
        const std::string_view word = bare_run();
        if (word == "true" || word == "false") {
          return Value{word == "true"};
        }
        if (word == "null") {
          return Value{Null{}};
        }
        return s_.error_at(ErrorKind::ExpectedValue, start);
      }
      case Start::Nothing:
        break;
    }
    return s_.error_here(ErrorKind::ExpectedValue);
  }

  // A node name, property name or type: a bare identifier or a string.
  Parsed<std::string> identifier() {
    // Keywords are refused only when bare; the quoted name "true" is allowed. A number cannot be a
    // name, so "12" is ExpectedString.
    const std::size_t start = s_.pos();
    switch (classify()) {
      case Start::Quoted:
      case Start::Raw:
        return string();
      case Start::Bare: {
        const std::string_view word = bare_run();
        if (is_keyword(word)) {
          return s_.error_at(ErrorKind::InvalidIdentifier, start);
        }
        return std::string(word);
      }
      case Start::Number:
      case Start::Nothing:
        break;
    }
    return s_.error_here(ErrorKind::ExpectedString);
  }

  Parsed<std::string> string() { return s_.peek() == 'r' ? raw() : quoted(); }

  Parsed<std::string> quoted() {
    s_.advance();
    // Most strings hold no escape: take them whole.
    std::string out(s_.take_run(kPlainStringAscii, [](char32_t) { return true; }));
    // Goes on from where the run stopped, one character or escape at a time. Line ends have no
    // case of their own: they are copied as content, so a string may span lines.
    while (true) {
      const char32_t c = s_.peek();
      if (c == '"') {
        s_.advance();
        return out;
      }
      if (c == kEnd || c == kWall) {
        return s_.error_here(ErrorKind::UnexpectedEof);
      }
      if (c == '\\') {
        KDL_TRY(escape(out));
      } else {
        s_.copy_char(out);
      }
    }
  }

  // Entered at the backslash, whose position is kept so that a bad escape is reported there and
  // not at the character after it.
  Step escape(std::string& out) {
    const std::size_t start = s_.pos();
    s_.advance();
    const char32_t c = s_.peek();
    switch (c) {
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
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case '"':
        out += '"';
        break;
      case 'u': {
        auto value = unicode_escape(start);
        if (!value.ok()) {
          return std::move(value).error();
        }
        append_utf8(out, value.value());
        return common::Ok{};
      }
      case kEnd:
      case kWall:
        return s_.error_here(ErrorKind::UnexpectedEof);
      default:
        return s_.error_at(ErrorKind::InvalidEscape, start);
    }
    s_.advance();
    return common::Ok{};
  }

  // Reached only after classify() has seen the "r", its hashes and the opening quote, so these are
  // stepped over without a test.
  Parsed<std::string> raw() {
    s_.advance();
    std::size_t hashes = 0;
    while (s_.peek() == '#') {
      s_.advance();
      ++hashes;
    }
    s_.advance();
    // The string ends at a quote followed by as many hashes as opened it. In r##"a"#b"## the
    // closing text is "## and so the inner "# is copied, giving a"#b. Backslashes are copied as
    // they stand.
    const std::string closing = std::string(1, '"').append(hashes, '#');
    std::string out;
    while (!s_.skip(closing)) {
      if (s_.peek() == kEnd || s_.peek() == kWall) {
        return s_.error_here(ErrorKind::UnexpectedEof);
      }
      s_.copy_char(out);
    }
    return out;
  }
};

}  // namespace

common::Result<std::vector<Node>, ParseError> read_v1(std::string_view text) {
  return Reader(text).document();
}

}  // namespace kdl::detail
