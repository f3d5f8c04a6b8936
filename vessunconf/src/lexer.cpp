#include "vessunconf/lexer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "lexer_resume.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What reading a text in pieces relies on (the argument is in pieces.cpp):
// between two tokens the lexer holds nothing but its position and the kind
// and line of the last token that was not a comment, which LexResume
// carries, and after a skip that passed a line break (not as a line
// continuation) only the position matters, and whether that kind opens value
// context (a character dropped outside value context makes the lexer forget
// the line break); only quoted and raw
// strings take a line break into a token, and every other scan of a token
// stops before one; a skip passes a line break as a continuation only after
// a backslash on the same line; and the end-of-input token says whether
// whitespace came before it. A change that keeps more state across tokens,
// or lets another token reach over a line break, must be carried into
// LexResume and the piece checks, or piece_cuts() no longer holds.

namespace vessunconf {

namespace {

struct Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// What one run of skipped whitespace and line continuations saw.
struct Skip {
  // A CR LF pair counts once, and a break joined by a backslash is not counted at all.
  std::size_t line_breaks = 0;
  // Stays false across a backslash continuation, which is how value context carries over to the
  // joined line.
  bool saw_line_break = false;
  bool saw_space = false;
};

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  return common::unicode::is_white_space(c);
}

// Classes of bytes for the scans that run over every byte of a text: a
// table lookup in place of a chain of comparisons.
enum ByteClass : std::uint8_t {
  // Continues an identifier: an ASCII letter or digit, "-" or "_".
  kWordByte = 1,
  // Ends a bare string: the ASCII whitespace and "\"#,;[]{}".
  kBareStop = 2,
  // Starts a multi-byte character, or continues one.
  kNonAscii = 4,
  // Ends a run of a quoted string's bytes that move the column by one each.
  kStringStop = 8,
  kLineFeed = 16,
};

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    table[c] = static_cast<std::uint8_t>((word ? kWordByte : 0) | (c >= 0x80 ? kNonAscii : 0));
  }
  for (char c : std::string_view("\"#,;[]{} \t\n\v\f\r")) {
    table[static_cast<unsigned char>(c)] |= kBareStop;
  }
  for (char c : std::string_view("\"\\\n")) {
    table[static_cast<unsigned char>(c)] |= kStringStop;
  }
  table['\n'] |= kLineFeed;
  return table;
}();

bool has_class(char c, std::uint8_t classes) {
  return (kByteClass[static_cast<unsigned char>(c)] & classes) != 0;
}

#if defined(__SSE2__)
__m128i load16(const char* data) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)); }

__m128i same(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
#endif

// The first byte from `pos` on that ends a run of a quoted string's bytes
// that move the column by one each. A string runs longer than a word, so
// sixteen bytes are passed at once where the processor compares them so; a
// byte of 0x80 or more is negative and stops the run.
std::size_t end_of_string_run(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = load16(data + pos);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(same(bytes, '"'), same(bytes, '\\')),
                     _mm_or_si128(same(bytes, '\n'), _mm_cmplt_epi8(bytes, _mm_setzero_si128())));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (marks != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(marks));
    }
  }
#endif
  while (pos < size && !has_class(data[pos], kStringStop | kNonAscii)) {
    ++pos;
  }
  return pos;
}

// What the byte after a backslash in a quoted string stands for, or zero
// where the escape is invalid.
constexpr std::array<char, 256> kEscaped = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// The kinds after which, on the same line, unquoted text is a value.
bool opens_value_context(TokenKind kind) {
  // With no default label, a compiler that checks enum switches can point out a kind that has not
  // been sorted into either group.
  switch (kind) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::StringQuoted:
    case TokenKind::StringRaw:
    case TokenKind::StringBare:
    case TokenKind::Boolean:
    case TokenKind::LBracket:
    case TokenKind::OpEq:
    case TokenKind::OpNeq:
    case TokenKind::OpRegex:
    case TokenKind::OpNotRegex:
    case TokenKind::OpIn:
      return true;
    case TokenKind::LBrace:
    case TokenKind::RBrace:
    case TokenKind::RBracket:
    case TokenKind::Semicolon:
    case TokenKind::Match:
    case TokenKind::Snippet:
    case TokenKind::InterpStart:
    case TokenKind::InterpEnd:
    case TokenKind::Comment:
    case TokenKind::TrailingComment:
    case TokenKind::EOF_:
      return false;
  }
  return false;
}

// Whether `text` is the word `Size` bytes long.
template <std::size_t Size>
bool is_word(std::string_view text, const char (&word)[Size]) {
  return text.size() == Size - 1 && std::memcmp(text.data(), word, Size - 1) == 0;
}

// The lengths of the words with a kind of their own, a bit for each length
// below 16, by first byte: words of every length come in any order, and a
// branch on the length alone would be mispredicted word after word, where
// one on this mask is nearly always false.
struct KeywordLengths {
  std::array<std::uint16_t, 256> any{};
  std::array<std::uint16_t, 256> boolean{};
};

constexpr KeywordLengths kKeywordLengths = [] {
  KeywordLengths lengths;
  lengths.boolean['t'] = 1u << 4;
  lengths.boolean['f'] = 1u << 5;
  lengths.any = lengths.boolean;
  lengths.any['i'] = 1u << 2;
  lengths.any['m'] = 1u << 5;
  lengths.any['s'] = 1u << 7;
  return lengths;
}();

// Whether a word, which is not empty, may be one of `table`'s.
bool may_be_keyword(const std::array<std::uint16_t, 256>& table, std::string_view text) {
  return text.size() < 16 &&
         ((table[static_cast<unsigned char>(text.front())] >> text.size()) & 1u) != 0;
}

bool is_boolean(std::string_view text) {
  return may_be_keyword(kKeywordLengths.boolean, text) &&
         (is_word(text, "true") || is_word(text, "false"));
}

TokenKind identifier_kind(std::string_view text) {
  if (!may_be_keyword(kKeywordLengths.any, text)) [[likely]] {
    return TokenKind::Identifier;
  }
  switch (text.front()) {
    case 'i':
      return is_word(text, "in") ? TokenKind::OpIn : TokenKind::Identifier;
    case 't':
      return is_word(text, "true") ? TokenKind::Boolean : TokenKind::Identifier;
    case 'm':
      return is_word(text, "match") ? TokenKind::Match : TokenKind::Identifier;
    case 'f':
      return is_word(text, "false") ? TokenKind::Boolean : TokenKind::Identifier;
    default:
      // "s": the mask lets no other byte through.
      return is_word(text, "snippet") ? TokenKind::Snippet : TokenKind::Identifier;
  }
}

// run() is one loop over every token. The scans of the common tokens are
// inlined into it whatever the compiler makes of their size, and the rare
// ones kept out, so that a change to one scan does not move where the
// compiler draws that line for the others: drawn elsewhere, it cost up to a
// tenth of the lexer's time.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  Lexer(std::string_view text, const detail::LexResume& resume)
      : text_(text),
        pos_(resume.offset),
        line_(resume.line),
        column_(resume.column),
        any_previous_(resume.previous_kind.has_value()),
        value_open_(resume.previous_kind && opens_value_context(*resume.previous_kind)),
        previous_line_(resume.previous_line) {}

  common::Result<TokenList, ParseError> run();

 private:
  Char char_at(std::size_t pos) const;
  // Moves to byte `end`, keeping line and column in step with what is passed.
  void advance_to(std::size_t end);
  // The same for a run of `chars` characters known to hold no line feed.
  void advance_in_line(std::size_t end, std::size_t chars) {
    pos_ = end;
    column_ += chars;
  }
  std::optional<std::size_t> continuation_end() const;
  Skip skip_space();

  // The first byte from `pos` on for which `stops` holds, or the end of the
  // text. Every stop of the blanks', a word's and a bare string's runs is
  // true of a line feed: where the text ends with one, a run ends before
  // the text does, and its bytes need no test against the end.
  template <class Stops>
  std::size_t run_end(std::size_t pos, Stops stops) const {
    const char* const data = text_.data();
    if (ends_in_line_feed_) {
      while (!stops(data[pos])) {
        ++pos;
      }
      return pos;
    }
    while (pos < text_.size() && !stops(data[pos])) {
      ++pos;
    }
    return pos;
  }

  // The first byte from `pos` on that does not continue an identifier, or
  // the end of the text. Sixteen bytes are told at once: identifiers' lengths
  // change from word to word, and the end of a loop a byte at a time would be
  // mispredicted at most of them.
  std::size_t word_run_end(std::size_t pos) const {
#if defined(__SSE2__)
    const char* const data = text_.data();
    for (; pos + 16 <= text_.size(); pos += 16) {
      const __m128i bytes = load16(data + pos);
      // A letter of either case or a digit, moved to the bottom of the
      // signed range where one signed comparison tells it.
      const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
      const __m128i letters =
          _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(0x80 - 'a')), _mm_set1_epi8(-128 + 26));
      const __m128i digits =
          _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-128 + 10));
      const __m128i words = _mm_or_si128(_mm_or_si128(letters, digits),
                                         _mm_or_si128(same(bytes, '-'), same(bytes, '_')));
      const auto stops = ~static_cast<unsigned>(_mm_movemask_epi8(words)) & 0xFFFFu;
      if (stops != 0) {
        return pos + static_cast<std::size_t>(std::countr_zero(stops));
      }
    }
#endif
    return run_end(pos, [](char b) { return !has_class(b, kWordByte); });
  }

  // The first byte from `pos` on that may end a bare string's run of ASCII
  // bytes, or the end of the text; sixteen bytes are told at once, as for an
  // identifier. Bytes below a blank are taken for stops too, and the caller
  // goes on past those that are none.
  std::size_t bare_run_end(std::size_t pos) const {
#if defined(__SSE2__)
    const char* const data = text_.data();
    for (; pos + 16 <= text_.size(); pos += 16) {
      const __m128i bytes = load16(data + pos);
      // Below "!" as signed bytes: the blanks, the control bytes and every
      // byte of a multi-byte character. "\"" and "#" differ in one bit, and
      // so do "[" and "{", "]" and "}".
      const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8('!'));
      const __m128i quote_hash = same(_mm_and_si128(bytes, _mm_set1_epi8(~0x01)), '"');
      const __m128i folded = _mm_and_si128(bytes, _mm_set1_epi8(~0x20));
      const __m128i brackets = _mm_or_si128(same(folded, '['), same(folded, ']'));
      const __m128i stops =
          _mm_or_si128(_mm_or_si128(low, quote_hash),
                       _mm_or_si128(brackets, _mm_or_si128(same(bytes, ','), same(bytes, ';'))));
      const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (marks != 0) {
        return pos + static_cast<std::size_t>(std::countr_zero(marks));
      }
    }
#endif
    return run_end(pos, [](char b) { return has_class(b, kBareStop | kNonAscii); });
  }

  // Appends a token, whole in one step: every token passes here.
  void emit(TokenKind kind, std::size_t line, std::size_t column, const Skip& skip,
            std::optional<std::string_view> text = std::nullopt);
  // The same with the source bytes [start, end) as its text.
  [[gnu::always_inline]] void emit_text(TokenKind kind, std::size_t line, std::size_t column,
                                        const Skip& skip, std::size_t start, std::size_t end) {
    emit(kind, line, column, skip, std::string_view(text_.data() + start, end - start));
  }

  std::optional<ParseError> quoted_string(std::size_t line, std::size_t column, const Skip& skip);
  // A copy of a decoded text that lives as long as the token list.
  std::string_view keep_decoded(std::string_view text);
  void raw_string(std::size_t line, std::size_t column, const Skip& skip);
  void comment(std::size_t line, std::size_t column, const Skip& skip);
  void number(std::size_t line, std::size_t column, const Skip& skip);
  void bare_string(std::size_t line, std::size_t column, const Skip& skip);
  void identifier(std::size_t line, std::size_t column, const Skip& skip);

  std::string_view text_;
  bool ends_in_line_feed_ = !text_.empty() && text_.back() == '\n';
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  // Of the last token that was not a comment: whether there is one, whether
  // its kind opens value context (which every token asks), and its line.
  bool any_previous_ = false;
  bool value_open_ = false;
  std::size_t previous_line_ = 0;
  TokenList out_;
  // The tokens with blank lines before them, and how many: few tokens have
  // any, so the count of every token is written once, at the end.
  struct BlankRun {
    std::size_t token;
    std::size_t lines;
  };
  std::vector<BlankRun> blank_runs_;
  // Where quoted_string() decodes a text with escapes, reused from string to
  // string; the texts kept are copied into blocks of the token list that
  // many share, in place of a string of their own each.
  std::string decoding_;
  static constexpr std::size_t kDecodedBlock = 4096;
};

Char Lexer::char_at(std::size_t pos) const {
  const auto byte = static_cast<unsigned char>(text_[pos]);
  if (byte < 0x80) {
    return {byte, 1};
  }
  if (auto decoded = common::utf8::decode(text_, pos)) {
    return {decoded->code_point, decoded->length};
  }
  // Callers promise valid UTF-8; a stray byte still moves the lexer on.
  return {0xFFFD, 1};
}

[[gnu::noinline]] void Lexer::advance_to(std::size_t end) {
  // Counted in locals: a store to a member through `this` could alias the
  // text's bytes, and would be repeated for every byte.
  const char* const data = text_.data();
  std::size_t line = line_;
  std::size_t column = column_;
  std::size_t pos = pos_;
#if defined(__SSE2__)
  // A line feed sets the column to 1 and every other byte but a UTF-8
  // continuation byte (0x80 to 0xBF, below -64 as signed) moves it by one.
  for (; pos + 16 <= end; pos += 16) {
    const __m128i bytes = load16(data + pos);
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(same(bytes, '\n')));
    const auto moves = static_cast<unsigned>(
        ~_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))) & 0xFFFF);
    if (feeds == 0) {
      column += static_cast<std::size_t>(std::popcount(moves));
    } else {
      line += static_cast<std::size_t>(std::popcount(feeds));
      const auto after_last_feed = ~((2u << (31 - std::countl_zero(feeds))) - 1);
      column = 1 + static_cast<std::size_t>(std::popcount(moves & after_last_feed));
    }
  }
#endif
  for (; pos < end; ++pos) {
    // A run of ASCII bytes other than a line feed moves the column by its
    // length.
    const std::size_t run = pos;
    while (pos < end && !has_class(data[pos], kLineFeed | kNonAscii)) {
      ++pos;
    }
    column += pos - run;
    if (pos == end) {
      break;
    }
    const auto byte = static_cast<unsigned char>(data[pos]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else {
      column += common::utf8::is_continuation(byte) ? 0 : 1;
    }
  }
  pos_ = std::max(pos_, end);
  line_ = line;
  column_ = column;
}

// A backslash at pos_ continues the line when only blanks and a comment
// stand between it and a line break; the result is the byte after that break.
std::optional<std::size_t> Lexer::continuation_end() const {
  std::size_t pos = pos_ + 1;
  while (pos < text_.size()) {
    const char c = text_[pos];
    // Line breaks are white space too, so they must be tested first or the loop would run past the
    // break it is looking for.
    if (c == '\r' || c == '\n') {
      break;
    }
    const Char ch = char_at(pos);
    if (!is_white_space(ch.code_point)) {
      break;
    }
    pos += ch.length;
  }
  // For a backslash followed by " # note" and CR LF, this skips to the CR, and the result is the
  // byte after the LF.
  if (pos < text_.size() && text_[pos] == '#') {
    while (pos < text_.size() && text_[pos] != '\r' && text_[pos] != '\n') {
      ++pos;
    }
  }
  if (pos >= text_.size()) {
    return std::nullopt;
  }
  if (text_[pos] == '\n') {
    return pos + 1;
  }
  if (text_[pos] == '\r') {
    return pos + 1 < text_.size() && text_[pos + 1] == '\n' ? pos + 2 : pos + 1;
  }
  return std::nullopt;
}

[[gnu::always_inline]] inline Skip Lexer::skip_space() {
  Skip skip;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t pos = pos_;
  std::size_t column = column_;
  while (pos < size) {
    const char c = data[pos];
    if (c == ' ' || c == '\t') {
      // Indentation and the blanks between words come in runs.
      const std::size_t start = pos;
      pos = run_end(pos + 1, [](char b) { return b != ' ' && b != '\t'; });
      column += pos - start;
      skip.saw_space = true;
    } else if (c == '\n' || c == '\r') {
      ++skip.line_breaks;
      skip.saw_line_break = true;
      skip.saw_space = true;
      if (c == '\n') {
        ++pos;
        ++line_;
        column = 1;
      } else if (pos + 1 < size && data[pos + 1] == '\n') {
        pos += 2;
        ++line_;
        column = 1;
      } else {
        // A carriage return alone breaks the line for blank lines but not
        // for positions.
        ++pos;
        ++column;
      }
    } else if (c == '\v' || c == '\f') {
      ++pos;
      ++column;
      skip.saw_space = true;
    } else if (c == '\\') {
      pos_ = pos;
      column_ = column;
      auto end = continuation_end();
      if (!end) {
        return skip;
      }
      advance_to(*end);
      pos = pos_;
      column = column_;
      skip.saw_space = true;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      break;
    } else {
      const Char ch = char_at(pos);
      if (!is_white_space(ch.code_point)) {
        break;
      }
      pos += ch.length;
      ++column;
      skip.saw_space = true;
    }
  }
  pos_ = pos;
  column_ = column;
  return skip;
}

[[gnu::always_inline]] inline void Lexer::emit(TokenKind kind, std::size_t line, std::size_t column,
                                               const Skip& skip,
                                               std::optional<std::string_view> text) {
  out_.tokens.push_back(Token{.text = text,
                              .line = static_cast<std::uint32_t>(line),
                              .column = static_cast<std::uint32_t>(column),
                              .space_before = skip.saw_space,
                              .kind = kind});
  if (skip.line_breaks > 1) [[unlikely]] {
    blank_runs_.push_back({out_.tokens.size() - 1, skip.line_breaks - 1});
  }
  if (kind != TokenKind::Comment && kind != TokenKind::TrailingComment) {
    any_previous_ = true;
    value_open_ = opens_value_context(kind);
    previous_line_ = line;
  }
}

std::optional<ParseError> Lexer::quoted_string(std::size_t line, std::size_t column,
                                               const Skip& skip) {
  // Most strings hold no escape: they are scanned once and read as the
  // bytes between their quotes, and only a string with an escape is built.
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  const std::size_t start = pos_ + 1;
  std::size_t pos = start;
  std::size_t at_line = line_;
  std::size_t at_column = column_ + 1;
  // Up to the next quote or backslash, with the position kept in step.
  const auto scan = [&] {
    for (;;) {
      const std::size_t run = pos;
      pos = end_of_string_run(data, pos, size);
      at_column += pos - run;
      if (pos >= size || data[pos] == '"' || data[pos] == '\\') {
        return;
      }
      if (data[pos] == '\n') {
        ++at_line;
        at_column = 1;
      } else {
        at_column += common::utf8::is_continuation(static_cast<unsigned char>(data[pos])) ? 0 : 1;
      }
      ++pos;
    }
  };
  scan();
  pos_ = pos;
  line_ = at_line;
  column_ = at_column;
  if (pos >= size || data[pos] == '"') {
    if (pos < size) {
      ++pos_;
      ++column_;
    }
    emit_text(TokenKind::StringQuoted, line, column, skip, start, pos);
    return std::nullopt;
  }
  // From the first escape on, the text is built a run at a time, in a
  // buffer kept from string to string that always has sixteen bytes of room
  // past what a run adds: a short run is copied sixteen bytes at once, and
  // an escape's character stored, without a test of the room for each.
  std::size_t used = 0;
  const auto put_run = [&](std::size_t from, std::size_t to) {
    const std::size_t length = to - from;
    if (used + length + 16 > decoding_.size()) {
      decoding_.resize(std::max(2 * decoding_.size(), used + length + 64));
    }
    char* const out = decoding_.data() + used;
#if defined(__SSE2__)
    if (length <= 16 && from + 16 <= size) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), load16(data + from));
    } else {
      std::memcpy(out, data + from, length);
    }
#else
    std::memcpy(out, data + from, length);
#endif
    used += length;
  };
  std::size_t run = start;
  for (;;) {
    put_run(run, pos);
    if (pos + 1 >= size) {
      return ParseError{"Invalid escape sequence at end of file", at_line, at_column};
    }
    const char escaped = kEscaped[static_cast<unsigned char>(data[pos + 1])];
    if (escaped == '\0') {
      const Char ch = char_at(pos + 1);
      return ParseError{
          "Invalid escape sequence \\" + std::string(text_.substr(pos + 1, ch.length)), at_line,
          at_column};
    }
    decoding_[used++] = escaped;
    pos += 2;
    at_column += 2;
    run = pos;
    scan();
    if (pos >= size || data[pos] == '"') {
      put_run(run, pos);
      if (pos < size) {
        ++pos;
        ++at_column;
      }
      break;
    }
  }
  pos_ = pos;
  line_ = at_line;
  column_ = at_column;
  // An escape may still leave text that its source begins with.
  const std::string_view text(decoding_.data(), used);
  const std::string_view source = text_.substr(start, text.size());
  emit(TokenKind::StringQuoted, line, column, skip, source == text ? source : keep_decoded(text));
  return std::nullopt;
}

std::string_view Lexer::keep_decoded(std::string_view text) {
  if (!out_.decoded_texts) {
    out_.decoded_texts = std::make_shared<std::deque<std::string>>();
  }
  std::deque<std::string>& blocks = *out_.decoded_texts;
  // A block is filled only up to the room it was given, never grown: that
  // would move the texts that tokens already view.
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < text.size()) {
    blocks.emplace_back().reserve(std::max(text.size(), kDecodedBlock));
  }
  std::string& block = blocks.back();
  const std::size_t at = block.size();
  block.append(text);
  return std::string_view(block).substr(at);
}

[[gnu::noinline]] void Lexer::raw_string(std::size_t line, std::size_t column, const Skip& skip) {
  const std::size_t start = pos_ + 2;
  std::size_t end = text_.find('"', start);
  if (end == std::string_view::npos) {
    end = text_.size();
  }
  emit_text(TokenKind::StringRaw, line, column, skip, start, end);
  advance_to(end < text_.size() ? end + 1 : end);
}

[[gnu::noinline]] void Lexer::comment(std::size_t line, std::size_t column, const Skip& skip) {
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) {
    end = text_.size();
  }
  const bool trailing = any_previous_ && !skip.saw_line_break && previous_line_ == line;
  emit_text(trailing ? TokenKind::TrailingComment : TokenKind::Comment, line, column, skip, pos_,
            end);
  if (end == text_.size()) {
    advance_to(end);
  } else {
    // The line feed that ends the comment comes next and sets the column
    // again: the comment's characters need not be counted.
    pos_ = end;
  }
}

[[gnu::always_inline]] inline void Lexer::number(std::size_t line, std::size_t column,
                                                 const Skip& skip) {
  // A "+" is dropped from the text, a "-" kept.
  const std::size_t start = text_[pos_] == '+' ? pos_ + 1 : pos_;
  std::size_t end = text_[pos_] == '+' || text_[pos_] == '-' ? pos_ + 1 : pos_;
  while (end < text_.size() && is_ascii_digit(static_cast<unsigned char>(text_[end]))) {
    ++end;
  }
  emit_text(TokenKind::Number, line, column, skip, start, end);
  advance_in_line(end, end - pos_);
}

[[gnu::always_inline]] inline void Lexer::bare_string(std::size_t line, std::size_t column,
                                                      const Skip& skip) {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t end = pos_;
  std::size_t chars = 0;
  for (;;) {
    const std::size_t run = end;
    end = bare_run_end(end);
    chars += end - run;
    if (end >= size || has_class(data[end], kBareStop)) {
      break;
    }
    const Char ch = char_at(end);
    if (is_white_space(ch.code_point)) {
      break;
    }
    end += ch.length;
    ++chars;
  }
  const std::string_view word(data + pos_, end - pos_);
  const TokenKind kind = is_boolean(word) ? TokenKind::Boolean : TokenKind::StringBare;
  emit_text(kind, line, column, skip, pos_, end);
  advance_in_line(end, chars);
}

[[gnu::always_inline]] inline void Lexer::identifier(std::size_t line, std::size_t column,
                                                     const Skip& skip) {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t end = pos_;
  std::size_t chars = 0;
  for (;;) {
    const std::size_t run = end;
    end = word_run_end(end);
    chars += end - run;
    if (end >= size || !has_class(data[end], kNonAscii)) {
      break;
    }
    const Char ch = char_at(end);
    if (!common::unicode::is_alphabetic(ch.code_point) &&
        !common::unicode::is_numeric(ch.code_point)) {
      break;
    }
    end += ch.length;
    ++chars;
  }
  const TokenKind kind = identifier_kind(std::string_view(data + pos_, end - pos_));
  emit_text(kind, line, column, skip, pos_, end);
  advance_in_line(end, chars);
}

common::Result<TokenList, ParseError> Lexer::run() {
  // Every line, column and blank-line count is below the text's size, so a
  // text below 4 GiB keeps them all in a token's 32 bits; a larger one could
  // not be held with its tokens and tree anyway.
  if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("text too large to lex");
  }
  const std::size_t expected = (text_.size() - std::min(pos_, text_.size())) / 8 + 1;
  out_.tokens.reserve(expected);
  for (;;) {
    const Skip skip = skip_space();
    const std::size_t line = line_;
    const std::size_t column = column_;
    if (pos_ >= text_.size()) {
      emit(TokenKind::EOF_, line, column, skip);
      out_.blank_lines.resize(out_.tokens.size());
      for (const BlankRun& run : blank_runs_) {
        out_.blank_lines[run.token] = static_cast<std::uint32_t>(run.lines);
      }
      return std::move(out_);
    }
    const bool value_context = !skip.saw_line_break && value_open_;
    const char c = text_[pos_];
    // Most tokens start with an ASCII letter: told here, before the switch
    // over every byte a token may start with.
    if (static_cast<unsigned char>((c | 0x20) - 'a') < 26 &&
        (c != 'r' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '"')) {
      if (value_context) {
        bare_string(line, column, skip);
      } else {
        identifier(line, column, skip);
      }
      continue;
    }
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    const auto punctuation = [&](TokenKind kind, std::size_t length) {
      advance_in_line(pos_ + length, length);
      emit(kind, line, column, skip);
    };
    switch (c) {
      case '!':
        if (next == '=') {
          punctuation(TokenKind::OpNeq, 2);
          continue;
        }
        if (next == '~') {
          punctuation(TokenKind::OpNotRegex, 2);
          continue;
        }
        break;
      case '=':
        if (next == '=') {
          punctuation(TokenKind::OpEq, 2);
          continue;
        }
        break;
      case '~':
        punctuation(TokenKind::OpRegex, 1);
        continue;
      case '[':
        punctuation(TokenKind::LBracket, 1);
        continue;
      case ']':
        punctuation(TokenKind::RBracket, 1);
        continue;
      case ';':
        punctuation(TokenKind::Semicolon, 1);
        continue;
      case '{':
        if (next == '{') {
          punctuation(TokenKind::InterpStart, 2);
        } else {
          punctuation(TokenKind::LBrace, 1);
        }
        continue;
      case '}':
        if (next == '}') {
          punctuation(TokenKind::InterpEnd, 2);
        } else {
          punctuation(TokenKind::RBrace, 1);
        }
        continue;
      case 'r':
        if (next == '"') {
          raw_string(line, column, skip);
          continue;
        }
        break;
      case '"':
        if (auto error = quoted_string(line, column, skip)) {
          return std::move(*error);
        }
        continue;
      case '#':
        comment(line, column, skip);
        continue;
      case '+':
      case '-':
        if (is_ascii_digit(static_cast<unsigned char>(next))) {
          number(line, column, skip);
          continue;
        }
        break;
      case '*':
        if (!value_context) {
          advance_to(pos_ + 1);
          emit(TokenKind::StringBare, line, column, skip, "*");
          continue;
        }
        break;
      case ',':
        advance_to(pos_ + 1);
        continue;
      default:
        if (is_ascii_digit(static_cast<unsigned char>(c))) {
          number(line, column, skip);
          continue;
        }
        break;
    }
    if (value_context) {
      bare_string(line, column, skip);
      continue;
    }
    const Char ch = char_at(pos_);
    if (common::unicode::is_alphabetic(ch.code_point)) {
      identifier(line, column, skip);
      continue;
    }
    // Outside value context a character that starts no token is dropped,
    // and the whitespace seen before it is forgotten with it.
    advance_to(pos_ + ch.length);
  }
}

}  // namespace

common::Result<TokenList, ParseError> tokenize(std::string_view text) { return Lexer(text).run(); }

namespace detail {

// Takes the full text rather than a tail, since the resume offset counts from its beginning. Blank
// lines before the first token are counted from that offset.
common::Result<TokenList, ParseError> tokenize_from(std::string_view text,
                                                    const LexResume& resume) {
  return Lexer(text, resume).run();
}

bool value_follows(TokenKind kind) { return opens_value_context(kind); }

}  // namespace detail

}  // namespace vessunconf
