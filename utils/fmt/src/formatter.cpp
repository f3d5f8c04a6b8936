#include "formatter.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "chunked_format.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "quoting.hpp"
#include "vessunconf/chunked_parse.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/number_format.hpp"
#include "vessunconf/parser.hpp"
#include "vessunconf/printer.hpp"

namespace vessun_fmt {

namespace vc = vessunconf;

namespace {

constexpr std::size_t kNoArgument = static_cast<std::size_t>(-1);

// level × width saturates instead of wrapping, so an absurd --indent-width
// fails to allocate instead of printing a wrong, wrapped indentation.
std::size_t indent_columns(std::size_t level, std::size_t width) {
  if (width != 0 && level > std::numeric_limits<std::size_t>::max() / width) {
    return std::numeric_limits<std::size_t>::max();
  }
  return level * width;
}

void append_indent(const FormatContext& context, std::size_t level, std::string& out) {
  if (context.config.indent_style == IndentStyle::Tabs) {
    out.append(level, '\t');
  } else {
    out.append(indent_columns(level, context.config.indent_width), ' ');
  }
}

void append_integer(std::int64_t value, std::string& out) {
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
  ++context.level;
  format_block(context, block, out);
  --context.level;
  append_indent(context, context.level, out);
  out += '}';
}

vc::StringSlot argument_slot(const vc::statement::Directive& directive, std::size_t index) {
  return vc::argument_slot(directive.args, index, directive.nested_block.has_value());
}

void write_directive(FormatContext& context, const vc::statement::Directive& directive,
                     std::size_t quoted_argument, std::string& out) {
  append_indent(context, context.level, out);
  out += directive.name;
  const std::set<std::size_t> continued = map_continuations(context, directive);
  for (std::size_t i = 0; i < directive.args.size(); ++i) {
    if (continued.count(i) != 0) {
      out += " \\\n";
      append_indent(context, context.level, out);
    } else {
      out += ' ';
    }
    if (i == quoted_argument) {
      write_string_as(StringForm::DoubleQuoted, std::get<vc::value::String>(directive.args[i]).text,
                      out);
    } else {
      write_value(context, directive.args[i], out, argument_slot(directive, i));
    }
  }
  if (directive.nested_block) {
    out += ' ';
    write_nested_block(context, *directive.nested_block, out);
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

// Whether a String argument, written in this form, can be double-quoted
// instead and still read back: quotes would split a "{{" the raw form kept.
bool quotable(StringForm form, std::string_view text) {
  return form == StringForm::Bare ||
         (form == StringForm::Raw && text.find("{{") == std::string_view::npos);
}

// Where the top-level look-ahead, starting at a directive, stops: at its
// first double-quoted argument, or at the end of its words (a "{" or what
// follows it). `first_quotable` is the first argument that could be
// double-quoted to stop it.
struct ArgumentWords {
  bool has_quoted = false;
  std::size_t first_quotable = kNoArgument;
};

ArgumentWords argument_words(const FormatContext& context,
                             const vc::statement::Directive& directive) {
  ArgumentWords words;
  for (std::size_t i = 0; i < directive.args.size(); ++i) {
    const vc::Value& arg = directive.args[i];
    if (std::holds_alternative<vc::value::InterpolatedString>(arg)) {
      words.has_quoted = true;
      return words;
    }
    const auto* string = std::get_if<vc::value::String>(&arg);
    if (string == nullptr) {
      continue;
    }
    const StringForm form = string_form(context, string->text, string->line, string->column,
                                        argument_slot(directive, i));
    if (form == StringForm::DoubleQuoted) {
      words.has_quoted = true;
      return words;
    }
    if (words.first_quotable == kNoArgument && quotable(form, string->text)) {
      words.first_quotable = i;
    }
  }
  return words;
}

std::size_t blank_lines_before(const vc::BlankLineMap& map, std::size_t index, std::size_t limit) {
  if (map.empty()) {
    return 0;
  }
  auto it = map.find(index);
  return it == map.end() ? 0 : std::min(it->second, limit);
}

// Whether the backslash at `pos` of a line ending at `line_end` is followed
// only by spaces, tabs, form feeds and perhaps a comment before the line ends.
bool begins_continuation(std::string_view source, std::size_t pos, std::size_t line_end) {
  std::size_t p = pos + 1;
  while (p < line_end && (source[p] == ' ' || source[p] == '\t' || source[p] == '\f')) {
    ++p;
  }
  if (p < line_end && source[p] == '#') {
    while (p < line_end && source[p] != '\r' && source[p] != '\n') {
      ++p;
    }
  }
  return p == line_end || source[p] == '\r' || source[p] == '\n';
}

// Counts words and quoted strings as the scan moves on, so that counting up
// to each of several backslashes of one directive is one pass in all.
class TokenCounter {
 public:
  TokenCounter(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

  std::size_t count_until(std::size_t end) {
    while (pos_ < end) {
      step();
    }
    return count_;
  }

  // The counter's reading state, as three bits.
  unsigned state() const {
    return (in_quote_ ? 1u : 0u) | (in_word_ ? 2u : 0u) | (skip_next_ ? 4u : 0u);
  }

 private:
  void step() {
    const unsigned char byte = static_cast<unsigned char>(text_[pos_]);
    std::size_t length = 1;
    bool white = false;
    if (byte < 0x80) {
      white = common::unicode::is_white_space(byte);
    } else if (auto decoded = common::utf8::decode(text_, pos_)) {
      length = decoded->length;
      white = common::unicode::is_white_space(decoded->code_point);
    }
    pos_ += length;
    if (skip_next_) {
      skip_next_ = false;
      return;
    }
    if (in_quote_) {
      if (byte == '"') {
        in_quote_ = false;
      } else if (byte == '\\') {
        skip_next_ = true;
      }
      return;
    }
    if (white) {
      in_word_ = false;
      return;
    }
    // A backslash that does not continue the line is read as part of a
    // bare word, as the lexer reads it.
    if (byte == '\\' &&
        begins_continuation(text_, pos_ - 1, std::min(text_.find('\n', pos_), text_.size()))) {
      in_word_ = false;
      return;
    }
    switch (byte) {
      case '#':
      case ',':
      case ';':
      case '{':
      case '}':
        in_word_ = false;
        return;
      case '"':
        in_word_ = false;
        in_quote_ = true;
        ++count_;
        return;
      default:
        if (!in_word_) {
          in_word_ = true;
          ++count_;
        }
    }
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t count_ = 0;
  bool in_quote_ = false;
  bool in_word_ = false;
  bool skip_next_ = false;
};

void build_line_infos(FormatContext& context) {
  if (!context.lines.empty() || !context.shared_lines.empty()) {
    return;
  }
  const std::string_view source = *context.source;
  context.lines.resize(static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) +
                       1);
  fill_line_infos(source, 0, source.size(), context.lines.data());
}

// The end of line `line` (1-based): before its line feed, and before a
// carriage return that directly precedes that line feed.
std::size_t line_end_of(const FormatContext& context, std::size_t line) {
  const std::string_view source = *context.source;
  if (line >= context.line_infos().size()) {
    return source.size();
  }
  std::size_t end = context.line_infos()[line].start - 1;
  if (end > context.line_infos()[line - 1].start && source[end - 1] == '\r') {
    --end;
  }
  return end;
}

// Whether the scan from the directive's column can find nothing: no backslash
// outside quotes on its line and no quote left open at its end. Decided
// without reading the line itself, which most directives never need.
bool scan_finds_nothing(const FormatContext::LineInfo& info, std::size_t column) {
  if (info.first_special_column == 0) {
    return true;
  }
  // From a column up to the line's first quote or backslash the scan is in
  // the state it has at the line's start.
  return column <= info.first_special_column && !info.backslash_outside_quote &&
         !info.quote_open_at_end;
}

// The argument indexes for the token counts at the continuations one scan
// found, followed by those of the scan it merged into: the count before a
// backslash, less the directive's name, capped at the last argument.
std::set<std::size_t> indexes_of(std::vector<std::size_t>::const_iterator first,
                                 std::vector<std::size_t>::const_iterator last,
                                 const FormatContext::ScanFinds* merged, std::size_t merged_count,
                                 std::size_t last_index) {
  std::set<std::size_t> continued;
  auto add = [&](std::size_t k) {
    const std::size_t index = std::min(k == 0 ? 0 : k - 1, last_index);
    continued.insert(index);
    // Counts only grow along the scan, so every later index is this last one.
    return index == last_index;
  };
  for (; first != last; ++first) {
    if (add(*first)) {
      return continued;
    }
  }
  for (const auto* finds = merged; finds != nullptr; finds = finds->next) {
    for (std::size_t i = finds->first; i < finds->found->size(); ++i) {
      if (add((*finds->found)[i] - finds->base + merged_count)) {
        return continued;
      }
    }
    merged_count += finds->next_count - finds->base;
  }
  return continued;
}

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
      const ArgumentWords words = argument_words(context, *directive);
      quoted = words.has_quoted ? kNoArgument : words.first_quotable;
      reaches_brace = !words.has_quoted && quoted == kNoArgument;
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

const FormatContext::ScanFinds* FormatContext::find_scan(const ScanState& state) const {
  if (state.line >= scan_heads.size()) {
    return nullptr;
  }
  for (std::size_t at = scan_heads[state.line]; at != 0; at = scan_entries[at - 1].next_at_line) {
    if (scan_entries[at - 1].state == state) {
      return &scan_entries[at - 1].finds;
    }
  }
  return nullptr;
}

void FormatContext::keep_scan(const ScanState& state, const ScanFinds& finds) {
  if (find_scan(state) != nullptr) {
    return;
  }
  if (state.line >= scan_heads.size()) {
    scan_heads.resize(std::max(state.line + 1, line_infos().size() + 1));
  }
  scan_entries.push_back({state, finds, scan_heads[state.line]});
  scan_heads[state.line] = scan_entries.size();
}

std::string indent_string(IndentStyle style, std::size_t level, std::size_t indent_width) {
  if (style == IndentStyle::Tabs) {
    return std::string(level, '\t');
  }
  return std::string(indent_columns(level, indent_width), ' ');
}

std::size_t count_tokens(std::string_view text) {
  TokenCounter counter(text, 0);
  return counter.count_until(text.size());
}

std::set<std::size_t> map_continuations(FormatContext& context,
                                        const vc::statement::Directive& directive) {
  std::set<std::size_t> continued;
  if (!context.source || context.analysis == nullptr ||
      context.analysis->continuation_positions.empty() || directive.args.empty()) {
    return continued;
  }
  build_line_infos(context);
  const std::string_view source = *context.source;
  const std::size_t last_index = directive.args.size() - 1;
  std::size_t line = directive.line;
  // Nothing is added after the last recorded continuation, so a scan that
  // starts or arrives beyond it can stop: this keeps a run of lines that
  // leave a quote open from being rescanned by every directive in it.
  const SourcePosition last_position = context.analysis->continuation_positions.sorted().back();
  if (line == 0 || line > context.line_infos().size() || directive.column == 0 ||
      SourcePosition{line, directive.column} > last_position ||
      scan_finds_nothing(context.line_infos()[line - 1], directive.column)) {
    return continued;
  }
  std::size_t end = line_end_of(context, line);
  // Find the directive's column as a byte offset on its line.
  std::size_t pos = context.line_infos()[line - 1].start;
  std::size_t column = 1;
  while (column < directive.column && pos < end) {
    ++pos;
    while (pos < end && common::utf8::is_continuation(static_cast<unsigned char>(source[pos]))) {
      ++pos;
    }
    ++column;
  }
  if (pos >= end) {
    return continued;
  }
  TokenCounter counter(source, pos);
  const auto& positions = context.analysis->continuation_positions;
  auto found = std::make_shared<std::vector<std::size_t>>();
  struct Visited {
    FormatContext::ScanState state;
    std::size_t count;
    std::size_t first;
  };
  std::vector<Visited> visited;
  const FormatContext::ScanFinds* merged = nullptr;
  std::size_t merged_count = 0;
  bool in_quote = false;
  std::size_t depth = 0;
  bool ended = false;
  while (!ended) {
    bool found_here = false;
    while (pos < end) {
      const char c = source[pos];
      if (in_quote) {
        if (c == '"') {
          in_quote = false;
        } else if (c == '\\' && pos + 1 < end) {
          // Past the backslash here; the escaped character is passed below.
          ++pos;
          ++column;
        }
      } else if (c == '"') {
        in_quote = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 0) {
          ended = true;
          break;
        }
        --depth;
      } else if (c == '\\' && begins_continuation(source, pos, end)) {
        found_here = true;
        if (positions.contains(SourcePosition{line, column}, context.continuation_hint)) {
          found->push_back(counter.count_until(pos));
        }
      }
      ++pos;
      while (pos < end && common::utf8::is_continuation(static_cast<unsigned char>(source[pos]))) {
        ++pos;
      }
      ++column;
    }
    if (ended || (!found_here && !in_quote) || line >= context.line_infos().size() ||
        line >= last_position.line) {
      break;
    }
    ++line;
    pos = context.line_infos()[line - 1].start;
    end = line_end_of(context, line);
    column = 1;
    const std::size_t count = counter.count_until(pos);
    const FormatContext::ScanState state{line, depth, (in_quote ? 1u : 0u) | counter.state() << 1};
    if (const auto* known = context.find_scan(state)) {
      merged = known;
      merged_count = count;
      break;
    }
    visited.push_back({state, count, found->size()});
  }
  for (const auto& v : visited) {
    context.keep_scan(v.state,
                      FormatContext::ScanFinds{found, v.first, v.count, merged, merged_count});
  }
  return indexes_of(found->begin(), found->end(), merged, merged_count, last_index);
}

void write_value(FormatContext& context, const vc::Value& value, std::string& out,
                 vc::StringSlot slot) {
  std::visit(common::Overloaded{
                 [&](const vc::value::String& v) {
                   write_string(context, v.text, v.line, v.column, out, slot);
                 },
                 [&](const vc::value::Integer& v) { append_integer(v.value, out); },
                 [&](const vc::value::Float& v) { out += vc::format_float(v.value); },
                 [&](const vc::value::Bool& v) { out += v.value ? "true" : "false"; },
                 [&](const vc::value::InterpolatedString& v) { vc::write_interpolated(v, out); },
             },
             value);
}

void write_operand(FormatContext& context, const vc::Operand& operand, std::string& out,
                   vc::StringSlot slot) {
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
  if (comments.empty()) {
    return;
  }
  auto it = comments.find(index);
  if (it != comments.end()) {
    out += ' ';
    out += it->second;
  }
}

void format_statement(FormatContext& context, const vc::Statement& statement, std::string& out,
                      const vc::TrailingCommentMap& comments, std::size_t index,
                      Separation separation) {
  const std::size_t span = context.spans != nullptr ? context.spans->size() : 0;
  if (context.spans != nullptr) {
    context.spans->push_back(
        {.begin = out.size(), .level = context.level, .statement = &statement});
  }
  std::visit(common::Overloaded{
                 [&](const vc::statement::Directive& s) {
                   write_directive(context, s, separation.quoted_argument, out);
                   if (separation.semicolon) {
                     out += ';';
                   }
                   write_trailing_comment(comments, index, out);
                 },
                 [&](const vc::statement::HostBlock& s) {
                   append_indent(context, context.level, out);
                   vc::write_host_list(s.hosts, out);
                   out += ' ';
                   write_nested_block(context, s.nested_block, out);
                   write_trailing_comment(comments, index, out);
                 },
                 [&](const vc::statement::MatchBlock& s) {
                   write_match_block(context, s, out);
                   write_trailing_comment(comments, index, out);
                 },
                 [&](const vc::statement::BareBlock& s) {
                   append_indent(context, context.level, out);
                   write_nested_block(context, s.block, out);
                 },
                 [&](const vc::statement::SnippetBlock& s) {
                   append_indent(context, context.level, out);
                   out += "snippet ";
                   out += s.name;
                   out += ' ';
                   write_nested_block(context, s.nested_block, out);
                   write_trailing_comment(comments, index, out);
                 },
                 [&](const vc::statement::CommentLine& s) {
                   append_indent(context, context.level, out);
                   out += s.text;
                 },
             },
             statement.kind);
  out += '\n';
  if (context.spans != nullptr) {
    (*context.spans)[span].end = out.size();
  }
}

void format_block(FormatContext& context, const vc::Block& block, std::string& out) {
  if (block.statements.empty()) {
    return;
  }
  std::vector<std::size_t> order(block.statements.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  if (context.config.sort_directives) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return vc::sort_key(block.statements[a]) < vc::sort_key(block.statements[b]);
    });
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t index = order[k];
    if (index != 0) {
      out.append(blank_lines_before(block.blank_lines, index, context.config.max_blank_lines),
                 '\n');
    }
    Separation separation;
    separation.semicolon =
        k + 1 < order.size() &&
        vc::needs_semicolon(block.statements[index], block.statements[order[k + 1]],
                            block.trailing_comments.contains(index));
    format_statement(context, block.statements[index], out, block.trailing_comments, index,
                     separation);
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

// Stops only at line feeds, quotes and backslashes; the column of a line's
// first quote or backslash is counted when it is met.
void fill_line_infos(std::string_view source, std::size_t begin, std::size_t end,
                     FormatContext::LineInfo* out) {
  FormatContext::LineInfo info{.start = begin};
  bool in_quote = false;
  for (std::size_t pos = begin; pos < end; ++pos) {
    const char c = source[pos];
    if (c != '\n' && c != '"' && c != '\\') {
      continue;
    }
    if (c == '\n') {
      info.quote_open_at_end = in_quote;
      *out++ = info;
      info = FormatContext::LineInfo{.start = pos + 1};
      in_quote = false;
      continue;
    }
    if (info.first_special_column == 0) {
      std::size_t column = 1;
      for (std::size_t p = info.start; p < pos; ++p) {
        if (!common::utf8::is_continuation(static_cast<unsigned char>(source[p]))) {
          ++column;
        }
      }
      info.first_special_column = column;
    }
    if (c == '"') {
      in_quote = !in_quote;
    } else {
      info.backslash_outside_quote = info.backslash_outside_quote || !in_quote;
      // Inside a quote the character after a backslash on the same line is
      // passed over, as the scan does.
      if (in_quote && pos + 1 < source.size() && source[pos + 1] != '\n') {
        ++pos;
      }
    }
  }
  if (end == source.size()) {
    info.quote_open_at_end = in_quote;
    *out = info;
  }
}

void prepare_line_infos(FormatContext& context) { build_line_infos(context); }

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

common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config) {
  vc::Document document;
  return format_text(source, config, document);
}

common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config,
                                                     vc::Document& document) {
  std::vector<vc::Document> parts;
  auto pieces = format_pieces(source, config, parts);
  if (!pieces.ok()) {
    return std::move(pieces).error();
  }
  document = vc::Document{};
  std::size_t statements = 0;
  for (const auto& part : parts) {
    statements += part.statements.size();
  }
  document.statements.reserve(statements);
  for (auto& part : parts) {
    vc::append_document(document, std::move(part));
  }
  return join_pieces(std::move(pieces).value());
}

}  // namespace vessun_fmt
