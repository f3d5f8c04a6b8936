#include "formatter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/utf8.hpp"
#include "quoting.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/number_format.hpp"
#include "vessunconf/parser.hpp"
#include "vessunconf/printer.hpp"

namespace vessun_fmt {

namespace vc = vessunconf;

namespace {

using vc::kNoArgument;

// level × width saturates instead of wrapping, so an absurd --indent-width
// fails to allocate instead of printing a wrong, wrapped indentation.
// Asked for every line: the product's overflow is checked without a division.
std::size_t indent_columns(std::size_t level, std::size_t width) {
  std::size_t columns = 0;
  if (__builtin_mul_overflow(level, width, &columns)) {
    return std::numeric_limits<std::size_t>::max();
  }
  return columns;
}

void append_indent(const FormatContext& context, std::size_t level, std::string& out) {
  if (context.config.indent_style == IndentStyle::Tabs) {
    out.append(level, '\t');
  } else {
    out.append(indent_columns(level, context.config.indent_width), ' ');
  }
}

void append_integer(std::int64_t value, std::string& out) {
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of room
  // and its error code needs no look.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_joined(const std::vector<std::string>& pieces, std::string& out) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      out += '.';
    }
    out += pieces[i];
  }
}

// "{", the block one level deeper, and "}" at the current level.
void write_nested_block(FormatContext& context, const vc::Block& block, std::string& out) {
  out += "{\n";
  // format_block() indents by the context's level, so the level is raised for the block alone and
  // is back down before the closing brace is indented. No line feed follows the brace, because a
  // trailing comment may still have to go on its line.
  ++context.level;
  format_block(context, block, out);
  --context.level;
  append_indent(context, context.level, out);
  out += '}';
}

vc::StringSlot argument_slot(const vc::statement::Directive& directive, std::size_t index) {
  return vc::argument_slot(directive.args, index, directive.nested_block.has_value());
}

// Copies a short text with a few fixed-size moves that stay inside both
// ends, where a call to copy it would cost more than its bytes.
void copy_text(char* to, std::string_view text) {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Lines written through a pointer into `out`: room is made ahead for what
// each write may take, and the string's size is set once the writer is
// done, so that the many small writes of a line cost no call each. Whatever
// appends to `out` itself, or reads it, goes between flush() and resume().
class LineWriter {
 public:
  static constexpr std::size_t kOwnedRun = 16;

  explicit LineWriter(std::string& out) : out_(out) { resume(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { flush(); }

  // Room for `count` more bytes; advance() then takes what was written.
  char* room(std::size_t count) {
    if (static_cast<std::size_t>(limit_ - at_) < count) {
      grow(count);
    }
    return at_;
  }
  // Whether room for `count` more bytes can be made without moving the
  // string.
  bool holds(std::size_t count) const { return out_.capacity() - size() >= count; }
  void advance(std::size_t count) { at_ += count; }
  // What has been written, through the pointer or not.
  std::size_t size() const { return static_cast<std::size_t>(at_ - out_.data()); }
  void advance_to(char* end) { at_ = end; }
  void put(char c) {
    *room(1) = c;
    ++at_;
  }
  void put(std::string_view text) {
    copy_text(room(text.size()), text);
    at_ += text.size();
  }
  // A string's own buffer holds its capacity and the terminating zero, and
  // even a short string keeps room for kOwnedRun bytes inside itself: a text
  // shorter than that goes in as one copy of a fixed size, with no branch on
  // its length.
  void put_owned(const std::string& text) {
    const std::size_t n = text.size();
    if (n < kOwnedRun && text.capacity() >= kOwnedRun - 1) {
      std::memcpy(room(kOwnedRun), text.data(), kOwnedRun);
      at_ += n;
      return;
    }
    std::memcpy(room(n), text.data(), n);
    at_ += n;
  }
  std::string& flush() {
    out_.resize(size());
    limit_ = at_;
    return out_;
  }
  void resume() {
    at_ = out_.data() + out_.size();
    limit_ = at_;
  }

 private:
  // Room to spare for the next writes too, as far as the string holds
  // already: beyond that it grows as an append would grow it.
  void grow(std::size_t count) {
    constexpr std::size_t kSpare = 128;
    const std::size_t written = size();
    const std::size_t wanted = written + count;
    out_.resize(std::max(wanted, std::min(out_.capacity(), wanted + kSpare)));
    at_ = out_.data() + written;
    limit_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* at_ = nullptr;
  char* limit_ = nullptr;
};

// Runs of the two indentation characters, copied whole where the line has
// room for a run: most indentations are short, and a fixed-size copy of the
// run costs less than filling just as many bytes.
constexpr std::size_t kIndentRun = 64;
constexpr std::array<char, kIndentRun> indent_run(char c) {
  std::array<char, kIndentRun> run{};
  run.fill(c);
  return run;
}
constexpr std::array<char, kIndentRun> kSpaces = indent_run(' ');
constexpr std::array<char, kIndentRun> kTabs = indent_run('\t');

void put_indent(const FormatContext& context, std::size_t level, LineWriter& line) {
  const bool tabs = context.config.indent_style == IndentStyle::Tabs;
  const std::size_t count = tabs ? level : indent_columns(level, context.config.indent_width);
  if (count <= kIndentRun && line.holds(kIndentRun)) {
    std::memcpy(line.room(kIndentRun), tabs ? kTabs.data() : kSpaces.data(), kIndentRun);
    line.advance(count);
    return;
  }
  // An absurd width fails as the string's own append fails.
  constexpr std::size_t kLongIndent = 4096;
  if (count > kLongIndent) {
    line.flush().append(count, tabs ? '\t' : ' ');
    line.resume();
    return;
  }
  std::memset(line.room(count), tabs ? '\t' : ' ', count);
  line.advance(count);
}

// The text with the escapes of a double-quoted string. An escape takes two
// bytes for one; room for that many is made only for a short text, as for a
// long one it could grow the output past what the text needs.
void put_escaped(std::string_view text, LineWriter& line) {
  constexpr std::size_t kLongText = 4096;
  if (text.size() > kLongText) {
    vc::write_escaped(text, line.flush());
    line.resume();
    return;
  }
  line.advance_to(vc::write_escaped(text, line.room(2 * text.size())));
}

void put_string(StringForm form, const std::string& text, LineWriter& line) {
  switch (form) {
    case StringForm::Bare:
      line.put_owned(text);
      return;
    case StringForm::Raw: {
      // A raw string of the language cannot hold a double quote, so the text
      // is written unchanged between the quotes.
      char* at = line.room(text.size() + 3);
      *at++ = 'r';
      *at++ = '"';
      std::memcpy(at, text.data(), text.size());
      at[text.size()] = '"';
      line.advance(text.size() + 3);
      return;
    }
    case StringForm::DoubleQuoted:
      line.put('"');
      put_escaped(text, line);
      line.put('"');
      return;
  }
}

// What vc::write_interpolated() appends, through the writer: an argument
// with interpolations is common enough that a flush around each costs.
void put_interpolated(const vc::value::InterpolatedString& value, LineWriter& line) {
  line.put('"');
  for (const vc::StringPart& part : value.parts) {
    if (const auto* literal = std::get_if<vc::Literal>(&part)) {
      put_escaped(literal->text, line);
      continue;
    }
    line.put("{{");
    const auto& segments = std::get<vc::Interpolation>(part).segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) {
        line.put('.');
      }
      put_escaped(segments[i], line);
    }
    line.put("}}");
  }
  line.put('"');
}

void put_argument(FormatContext& context, const vc::statement::Directive& directive,
                  std::size_t index, bool quoted, LineWriter& line) {
  // Most arguments are plain strings: a test for that one kind predicts
  // better than a jump on every kind.
  if (const auto* string = std::get_if<vc::value::String>(&directive.args[index])) {
    // Only a plain string's form depends on its slot, and only for a few
    // texts.
    const StringForm form =
        quoted
            ? StringForm::DoubleQuoted
            : string_form(context, string->text, string->line, string->column,
                          vc::argument_slot_matters(string->text) ? argument_slot(directive, index)
                                                                  : vc::StringSlot{});
    put_string(form, string->text, line);
    return;
  }
  std::visit(common::Overloaded{
                 [&](const vc::value::String&) {},
                 [&](const vc::value::Integer& v) {
                   char* at = line.room(24);
                   line.advance_to(std::to_chars(at, at + 24, v.value).ptr);
                 },
                 [&](const vc::value::Float& v) {
                   char buffer[vc::kFloatTextMax];
                   line.put(std::string_view(buffer, vc::write_float(v.value, buffer)));
                 },
                 [&](const vc::value::Bool& v) { line.put(v.value ? "true" : "false"); },
                 [&](const vc::value::InterpolatedString& v) { put_interpolated(v, line); },
             },
             directive.args[index]);
}

// The arguments, each after a space or, where `continued` holds its index,
// a line continuation.
void put_arguments(FormatContext& context, const vc::statement::Directive& directive,
                   Separation separation, const std::set<std::size_t>* continued,
                   LineWriter& line) {
  const std::size_t count = directive.args.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (continued != nullptr && continued->count(i) != 0) {
      line.put(" \\\n");
      put_indent(context, context.level, line);
    } else {
      line.put(' ');
    }
    put_argument(context, directive, i, i == separation.quoted_argument, line);
  }
}

// The same for a directive whose continued arguments were not found before
// layout, apart so that the set it makes costs the others nothing.
[[gnu::noinline]] void put_arguments_found_alone(FormatContext& context,
                                                 const vc::statement::Directive& directive,
                                                 Separation separation, LineWriter& line) {
  const std::set<std::size_t> continued = map_continuations(context, directive);
  put_arguments(context, directive, separation, &continued, line);
}

// The directive up to its line's end, the ";" that separates it and its
// trailing comment: all of it but the lines of its block.
void write_directive(FormatContext& context, const vc::statement::Directive& directive,
                     Separation separation, const std::string* comment, LineWriter& line) {
  put_indent(context, context.level, line);
  line.put_owned(directive.name);
  if (!directive.args.empty()) {
    if (context.continued != nullptr && context.source && context.analysis != nullptr) {
      put_arguments(context, directive, separation, context.continued->find(directive), line);
    } else {
      put_arguments_found_alone(context, directive, separation, line);
    }
  }
  if (directive.nested_block) {
    line.put(' ');
    write_nested_block(context, *directive.nested_block, line.flush());
    line.resume();
  }
  if (separation.semicolon) {
    line.put(';');
  }
  if (comment != nullptr) {
    line.put(' ');
    line.put_owned(*comment);
  }
}

constexpr vc::StringSlot kLeftOperand{.place = vc::StringSlot::Place::ConditionLeft};
constexpr vc::StringSlot kRightOperand{.place = vc::StringSlot::Place::ConditionRight,
                                       .at_line_end = true};

void write_match_block(FormatContext& context, const vc::statement::MatchBlock& match,
                       std::string& out) {
  append_indent(context, context.level, out);
  out += "match ";
  out += match.name;
  out += " {\n";
  for (const auto& condition : match.conditions) {
    append_indent(context, context.level + 1, out);
    write_operand(context, condition.left, out, kLeftOperand);
    out += ' ';
    out += vc::operator_text(condition.op);
    if (vc::variable_starts_line(condition.right)) {
      out += '\n';
      append_indent(context, context.level + 2, out);
    } else {
      out += ' ';
    }
    write_operand(context, condition.right, out, kRightOperand);
    out += '\n';
  }
  append_indent(context, context.level, out);
  out += '}';
}

// Where the top-level look-ahead, starting at a directive, stops, with the
// arguments in the forms this layout writes them.
vc::HeaderWords argument_words(const FormatContext& context,
                               const vc::statement::Directive& directive) {
  return vc::header_words(directive.args, [&](std::size_t index, std::string_view text) {
    const auto& string = std::get<vc::value::String>(directive.args[index]);
    return string_form(context, text, string.line, string.column, argument_slot(directive, index));
  });
}

// The arguments of a directive lie apart from the list that holds it, and
// are laid out right after the statement before it: their first bytes are
// asked for while that one is written.
void prefetch_arguments(const vc::Statement& statement) {
  if (const auto* directive = std::get_if<vc::statement::Directive>(&statement.kind)) {
    __builtin_prefetch(directive->args.data());
  }
}

// The value a block's map holds for a statement's index, or nothing.
template <class Mapped>
const Mapped* find_entry(const std::unordered_map<std::size_t, Mapped>& map, std::size_t index) {
  if (map.empty()) {
    return nullptr;
  }
  const auto it = map.find(index);
  return it == map.end() ? nullptr : &it->second;
}

std::size_t blank_lines_before(const vc::BlankLineMap& map, std::size_t index, std::size_t limit) {
  const std::size_t* found = find_entry(map, index);
  return found == nullptr ? 0 : std::min(*found, limit);
}

// A space and the comment, if there is one.
void append_comment(const std::string* comment, std::string& out) {
  if (comment != nullptr) {
    out += ' ';
    out += *comment;
  }
}

// The statement indexes one of a block's maps holds, among the first few
// hundred, as bits: most statements have neither blank lines before them
// nor a trailing comment, and a bit tells so where a lookup in the map
// would hash the index. Indexes past the bits are looked up, unless the
// map is empty. Each map has bits of its own, so that a statement listed
// in one costs no lookup in the other.
class ListedIndexes {
 public:
  template <class Map>
  explicit ListedIndexes(const Map& map) : any_(!map.empty()) {
    for (const auto& entry : map) {
      if (entry.first < kBits) {
        words_[entry.first / 64] |= std::uint64_t{1} << (entry.first % 64);
      }
    }
  }
  bool may_be_listed(std::size_t index) const {
    return index < kBits ? (words_[index / 64] >> (index % 64) & 1U) != 0 : any_;
  }

 private:
  static constexpr std::size_t kBits = 512;
  std::array<std::uint64_t, kBits / 64> words_{};
  bool any_ = false;
};

// At the top level the parser takes a statement that starts with words and
// reaches a "{" through nothing but words, numbers, raw strings, brackets
// and ";" for a host block header; the scan runs on across line ends into
// the statements that follow. Walking back from the end tells for each
// statement whether that scan, arriving at it after a word, reaches a "{".
// A directive the scan would take into a header gets one argument quoted,
// and every directive a bare block follows a ";".
std::vector<Separation> top_level_separations(const FormatContext& context,
                                              const vc::Document& document) {
  std::vector<Separation> separations;
  const auto& statements = document.statements;
  bool reaches_brace = false;
  for (std::size_t i = statements.size(); i-- > 0;) {
    const auto* directive = std::get_if<vc::statement::Directive>(&statements[i].kind);
    if (directive == nullptr) {
      reaches_brace = std::holds_alternative<vc::statement::HostBlock>(statements[i].kind) ||
                      std::holds_alternative<vc::statement::BareBlock>(statements[i].kind);
      continue;
    }
    const bool commented = document.trailing_comments.contains(i);
    const bool semicolon = i + 1 < statements.size() &&
                           vc::needs_semicolon(statements[i], statements[i + 1], commented);
    const bool at_risk = directive->nested_block.has_value() || (!commented && reaches_brace);
    std::size_t quoted = kNoArgument;
    if (at_risk) {
      const vc::HeaderWords words = argument_words(context, *directive);
      quoted = words.ends_look_ahead ? kNoArgument : words.first_quotable;
      reaches_brace = !words.ends_look_ahead && quoted == kNoArgument;
    } else {
      reaches_brace = false;
    }
    if (semicolon || quoted != kNoArgument) {
      if (separations.empty()) {
        separations.resize(statements.size());
      }
      separations[i] = Separation{.semicolon = semicolon, .quoted_argument = quoted};
    }
  }
  return separations;
}

}  // namespace

std::string indent_string(IndentStyle style, std::size_t level, std::size_t indent_width) {
  if (style == IndentStyle::Tabs) {
    return std::string(level, '\t');
  }
  return std::string(indent_columns(level, indent_width), ' ');
}

void write_operand(FormatContext& context, const vc::Operand& operand, std::string& out,
                   const vc::StringSlot& slot) {
  std::visit(common::Overloaded{
                 [&](const vc::operand::Variable& o) { append_joined(o.segments, out); },
                 [&](const vc::operand::String& o) {
                   write_string(context, o.text, o.line, o.column, out, slot);
                 },
                 [&](const vc::operand::Integer& o) { append_integer(o.value, out); },
                 [&](const vc::operand::Float& o) { out += vc::format_float(o.value); },
             },
             operand);
}

void write_trailing_comment(const vc::TrailingCommentMap& comments, std::size_t index,
                            std::string& out) {
  append_comment(find_entry(comments, index), out);
}

namespace {

// The statements with a block of their own, up to their line's end, which
// append to the string.
void write_block_statement(FormatContext& context, const vc::statement::HostBlock& s,
                           std::string& out, const std::string* comment) {
  append_indent(context, context.level, out);
  vc::write_host_list(s.hosts, out);
  out += ' ';
  write_nested_block(context, s.nested_block, out);
  append_comment(comment, out);
}

void write_block_statement(FormatContext& context, const vc::statement::MatchBlock& s,
                           std::string& out, const std::string* comment) {
  write_match_block(context, s, out);
  append_comment(comment, out);
}

void write_block_statement(FormatContext& context, const vc::statement::BareBlock& s,
                           std::string& out, const std::string*) {
  append_indent(context, context.level, out);
  write_nested_block(context, s.block, out);
}

void write_block_statement(FormatContext& context, const vc::statement::SnippetBlock& s,
                           std::string& out, const std::string* comment) {
  append_indent(context, context.level, out);
  out += "snippet ";
  out += s.name;
  out += ' ';
  write_nested_block(context, s.nested_block, out);
  append_comment(comment, out);
}

// A directive's line, or a comment line, goes in through the writer; a
// statement with a block appends to the string.
void write_statement(FormatContext& context, const vc::Statement& statement, LineWriter& line,
                     const std::string* comment, Separation separation) {
  const std::size_t span = context.spans != nullptr ? context.spans->size() : 0;
  if (context.spans != nullptr) {
    context.spans->push_back(
        {.begin = line.size(), .level = context.level, .statement = &statement});
  }
  std::visit(common::Overloaded{
                 [&](const vc::statement::Directive& s) {
                   write_directive(context, s, separation, comment, line);
                 },
                 [&](const vc::statement::CommentLine& s) {
                   put_indent(context, context.level, line);
                   line.put_owned(s.text);
                 },
                 [&](const auto& s) {
                   write_block_statement(context, s, line.flush(), comment);
                   line.resume();
                 },
             },
             statement.kind);
  line.put('\n');
  if (context.spans != nullptr) {
    (*context.spans)[span].end = line.size();
  }
}

}  // namespace

void format_statement(FormatContext& context, const vc::Statement& statement, std::string& out,
                      const vc::TrailingCommentMap& comments, std::size_t index,
                      Separation separation) {
  LineWriter line(out);
  write_statement(context, statement, line, find_entry(comments, index), separation);
}

void format_block(FormatContext& context, const vc::Block& block, std::string& out) {
  if (block.statements.empty()) {
    return;
  }
  // The source order needs no list of its own.
  std::vector<std::size_t> order;
  if (context.config.sort_directives) {
    order.resize(block.statements.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return vc::sort_key(block.statements[a]) < vc::sort_key(block.statements[b]);
    });
  }
  const auto at = [&](std::size_t k) { return order.empty() ? k : order[k]; };
  const std::size_t count = block.statements.size();
  const ListedIndexes blank_listed(block.blank_lines);
  const ListedIndexes comment_listed(block.trailing_comments);
  // One writer for the whole block: its lines go in without a call each.
  LineWriter line(out);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = at(k);
    if (index != 0 && blank_listed.may_be_listed(index)) {
      const std::size_t blank =
          blank_lines_before(block.blank_lines, index, context.config.max_blank_lines);
      std::memset(line.room(blank), '\n', blank);
      line.advance(blank);
    }
    if (k + 1 < count) {
      prefetch_arguments(block.statements[at(k + 1)]);
    }
    const std::string* comment =
        comment_listed.may_be_listed(index) ? find_entry(block.trailing_comments, index) : nullptr;
    Separation separation;
    // A block holds no host block, so only a bare block next can make a
    // ";": the test for it spares the call for every other statement.
    separation.semicolon =
        k + 1 < count &&
        std::holds_alternative<vc::statement::BareBlock>(block.statements[at(k + 1)].kind) &&
        vc::needs_semicolon(block.statements[index], block.statements[at(k + 1)],
                            comment != nullptr);
    write_statement(context, block.statements[index], line, comment, separation);
  }
}

void format_document(FormatContext& context, const vc::Document& document, std::string& out) {
  format_statements(context, document, true, out);
}

void format_statements(FormatContext& context, const vc::Document& document, bool at_document_start,
                       std::string& out) {
  const std::vector<Separation> separations = top_level_separations(context, document);
  // The reader keeps no blank lines between the comment lines that open a
  // document, so none are written there: a ";" between them in the source
  // would otherwise leave one that the next pass drops.
  bool opening = at_document_start;
  for (std::size_t i = 0; i < document.statements.size(); ++i) {
    opening =
        opening && std::holds_alternative<vc::statement::CommentLine>(document.statements[i].kind);
    if ((i > 0 || !at_document_start) && !opening) {
      out.append(blank_lines_before(document.blank_lines, i, context.config.max_blank_lines), '\n');
    }
    format_statement(context, document.statements[i], out, document.trailing_comments, i,
                     separations.empty() ? Separation{} : separations[i]);
  }
}

std::set<std::size_t> map_continuations(FormatContext& context,
                                        const vc::statement::Directive& directive) {
  if (!context.source || context.analysis == nullptr) {
    return {};
  }
  if (context.continued != nullptr) {
    const auto* found = context.continued->find(directive);
    return found == nullptr ? std::set<std::size_t>{} : *found;
  }
  ContinuationIndex alone;
  return continued_arguments(alone, *context.analysis, *context.source, directive);
}

std::string error_message(const FormatError& error, std::string_view source_name) {
  return std::visit(common::Overloaded{
                        [](const vc::ParseError& e) { return "Parse error: " + vc::to_string(e); },
                        [&](const MeaningChange& e) {
                          std::string line = "Error formatting ";
                          line.append(source_name)
                              .append(": the result would change its meaning at line ")
                              .append(std::to_string(e.line))
                              .append(", column ")
                              .append(std::to_string(e.column));
                          return line;
                        },
                    },
                    error);
}

}  // namespace vessun_fmt
