#include "continuations.hpp"

#include <algorithm>
#include <memory>

#include "common/unicode.hpp"
#include "common/utf8.hpp"

namespace vessun_fmt {

namespace {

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
      // The ASCII White_Space, without a call per byte.
      white = byte == ' ' || (byte >= '\t' && byte <= '\r');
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

// The end of the line that starts at `start`: before its line feed, and
// before a carriage return that directly precedes that line feed; `feed` is
// that line feed, npos on the last line.
std::size_t line_end_from(std::string_view source, std::size_t start, std::size_t& feed) {
  feed = source.find('\n', start);
  if (feed == std::string_view::npos) {
    return source.size();
  }
  std::size_t end = feed;
  if (end > start && source[end - 1] == '\r') {
    --end;
  }
  return end;
}

// The argument indexes for the token counts at the continuations one scan
// found, followed by those of the scan it merged into: the count before a
// backslash, less the directive's name, capped at the last argument.
std::set<std::size_t> indexes_of(std::vector<std::size_t>::const_iterator first,
                                 std::vector<std::size_t>::const_iterator last,
                                 const ContinuationIndex::ScanFinds* merged,
                                 std::size_t merged_count, std::size_t last_index) {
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

}  // namespace

const SpecialLine* ContinuationIndex::special_line(std::string_view source, std::size_t line) {
  if (region.end_line != 0 ? line < region.first_line || line >= region.end_line : !built) {
    whole_lines.clear();
    scan_continuations(source, 0, source.size(), 1, false, &whole_lines);
    region = {.special_lines = whole_lines};
    built = true;
    line_hint = 0;
  }
  const std::span<const SpecialLine> lines = region.special_lines;
  const auto before = [](const SpecialLine& entry, std::size_t l) { return entry.line < l; };
  std::size_t at = line_hint < lines.size() ? line_hint : lines.size();
  // Lookups come in about source order: first try where the last one ended.
  while (at < lines.size() && lines[at].line < line && at < line_hint + 4) {
    ++at;
  }
  if ((at > 0 && lines[at - 1].line >= line) || (at < lines.size() && lines[at].line < line)) {
    at = static_cast<std::size_t>(std::lower_bound(lines.begin(), lines.end(), line, before) -
                                  lines.begin());
  }
  line_hint = at;
  if (at == lines.size() || lines[at].line != line) {
    return nullptr;
  }
  return &lines[at];
}

const ContinuationIndex::ScanFinds* ContinuationIndex::find_scan(const ScanState& state) const {
  if (state.line < scan_heads_first || state.line - scan_heads_first >= scan_heads.size()) {
    return nullptr;
  }
  for (std::size_t at = scan_heads[state.line - scan_heads_first]; at != 0;
       at = scan_entries[at - 1].next_at_line) {
    if (scan_entries[at - 1].state == state) {
      return &scan_entries[at - 1].finds;
    }
  }
  return nullptr;
}

void ContinuationIndex::keep_scan(const ScanState& state, const ScanFinds& finds) {
  if (find_scan(state) != nullptr) {
    return;
  }
  if (scan_heads.empty()) {
    scan_heads_first = state.line;
  } else if (state.line < scan_heads_first) {
    scan_heads.insert(scan_heads.begin(), scan_heads_first - state.line, 0);
    scan_heads_first = state.line;
  }
  const std::size_t at = state.line - scan_heads_first;
  if (at >= scan_heads.size()) {
    scan_heads.resize(at + 1);
  }
  scan_entries.push_back({state, finds, scan_heads[at]});
  scan_heads[at] = scan_entries.size();
}

namespace {

// The facts of the line a directive's scan starts on, or nothing when the
// scan can find nothing without reading a byte, as on the lines that hold
// neither a quote nor a backslash, where most directives stand.
const SpecialLine* scan_start(ContinuationIndex& index, const SourceAnalysis& analysis,
                              std::string_view source,
                              const vessunconf::statement::Directive& directive) {
  if (analysis.continuation_positions.empty() || directive.args.empty() || directive.line == 0 ||
      directive.column == 0) {
    return nullptr;
  }
  // Nothing is added after the last recorded continuation, so a scan that
  // starts or arrives beyond it can stop: this keeps a run of lines that
  // leave a quote open from being rescanned by every directive in it.
  if (SourcePosition{directive.line, directive.column} >
      analysis.continuation_positions.sorted().back()) {
    return nullptr;
  }
  return index.special_line(source, directive.line);
}

// The scan of a directive whose line is `info`.
std::set<std::size_t> scan_from(ContinuationIndex& index, const SourceAnalysis& analysis,
                                std::string_view source,
                                const vessunconf::statement::Directive& directive,
                                const SpecialLine& info) {
  std::set<std::size_t> continued;
  const std::size_t last_index = directive.args.size() - 1;
  std::size_t line = directive.line;
  const SourcePosition last_position = analysis.continuation_positions.sorted().back();
  // Find the directive's column as a byte offset on its line. Up to the
  // line's first quote or backslash the scan is in the state it has at the
  // line's start, and so finds what a scan from there finds: most lines that
  // hold a quote carry nothing on, and need not be read further.
  const std::size_t size = source.size();
  std::size_t pos = info.start;
  std::size_t column = 1;
  bool after_special = false;
  while (column < directive.column && pos < size && source[pos] != '\n') {
    after_special = after_special || source[pos] == '"' || source[pos] == '\\';
    ++pos;
    while (pos < size && common::utf8::is_continuation(static_cast<unsigned char>(source[pos]))) {
      ++pos;
    }
    ++column;
  }
  if (!after_special && info.carries == 0) {
    return continued;
  }
  // The line feed that ends the scan's line, npos on the last line.
  std::size_t feed = 0;
  std::size_t end = line_end_from(source, info.start, feed);
  if (pos >= end) {
    return continued;
  }
  TokenCounter counter(source, pos);
  const auto& positions = analysis.continuation_positions;
  auto found = std::make_shared<std::vector<std::size_t>>();
  struct Visited {
    ContinuationIndex::ScanState state;
    std::size_t count;
    std::size_t first;
  };
  std::vector<Visited> visited;
  const ContinuationIndex::ScanFinds* merged = nullptr;
  std::size_t merged_count = 0;
  bool in_quote = false;
  std::size_t depth = 0;
  bool ended = false;
  // The column at byte `counted` of the scan's line, counted only up to a
  // backslash that continues it.
  std::size_t counted = pos;
  std::size_t counted_column = column;
  const auto column_at = [&](std::size_t at) {
    for (; counted < at; ++counted) {
      if (!common::utf8::is_continuation(static_cast<unsigned char>(source[counted]))) {
        ++counted_column;
      }
    }
    return counted_column;
  };
  while (!ended) {
    bool found_here = false;
    // A byte of a character of several is none of those the scan looks at.
    for (; pos < end; ++pos) {
      const char c = source[pos];
      if (c == '"') {
        in_quote = !in_quote;
      } else if (c == '\\') {
        if (in_quote) {
          // The escaped byte is passed over.
          if (pos + 1 < end) {
            ++pos;
          }
        } else if (begins_continuation(source, pos, end)) {
          found_here = true;
          if (positions.contains(SourcePosition{line, column_at(pos)}, index.continuation_hint)) {
            found->push_back(counter.count_until(pos));
          }
        }
      } else if (c == '{' && !in_quote) {
        ++depth;
      } else if (c == '}' && !in_quote) {
        if (depth == 0) {
          ended = true;
          break;
        }
        --depth;
      }
    }
    if (ended || (!found_here && !in_quote) || feed == std::string_view::npos ||
        line >= last_position.line) {
      break;
    }
    ++line;
    pos = feed + 1;
    end = line_end_from(source, pos, feed);
    counted = pos;
    counted_column = 1;
    const std::size_t count = counter.count_until(pos);
    const ContinuationIndex::ScanState state{line, depth,
                                             (in_quote ? 1u : 0u) | counter.state() << 1};
    if (const auto* known = index.find_scan(state)) {
      merged = known;
      merged_count = count;
      break;
    }
    visited.push_back({state, count, found->size()});
  }
  for (const auto& v : visited) {
    index.keep_scan(v.state,
                    ContinuationIndex::ScanFinds{found, v.first, v.count, merged, merged_count});
  }
  return indexes_of(found->begin(), found->end(), merged, merged_count, last_index);
}

void index_block(ContinuationIndex& index, const SourceAnalysis& analysis, std::string_view source,
                 const std::vector<vessunconf::Statement>& statements, ContinuedArguments& out);

void index_statement(ContinuationIndex& index, const SourceAnalysis& analysis,
                     std::string_view source, const vessunconf::Statement& statement,
                     ContinuedArguments& out) {
  namespace st = vessunconf::statement;
  if (const auto* directive = std::get_if<st::Directive>(&statement.kind)) {
    if (const SpecialLine* info = scan_start(index, analysis, source, *directive)) {
      std::set<std::size_t> continued = scan_from(index, analysis, source, *directive, *info);
      if (!continued.empty()) {
        out.entries.push_back(
            {SourcePosition{directive->line, directive->column}, std::move(continued)});
      }
    }
    if (directive->nested_block) {
      index_block(index, analysis, source, directive->nested_block->statements, out);
    }
  } else if (const auto* host = std::get_if<st::HostBlock>(&statement.kind)) {
    index_block(index, analysis, source, host->nested_block->statements, out);
  } else if (const auto* bare = std::get_if<st::BareBlock>(&statement.kind)) {
    index_block(index, analysis, source, bare->block->statements, out);
  } else if (const auto* snippet = std::get_if<st::SnippetBlock>(&statement.kind)) {
    index_block(index, analysis, source, snippet->nested_block->statements, out);
  }
}

void index_block(ContinuationIndex& index, const SourceAnalysis& analysis, std::string_view source,
                 const std::vector<vessunconf::Statement>& statements, ContinuedArguments& out) {
  for (const vessunconf::Statement& statement : statements) {
    index_statement(index, analysis, source, statement, out);
  }
}

}  // namespace

void index_continuations(ContinuationIndex& index, const SourceAnalysis& analysis,
                         std::string_view source,
                         const std::vector<vessunconf::Statement>& statements,
                         ContinuedArguments& out) {
  // Only a backslash starts a continuation: without one no directive is walked.
  if (!analysis.continuation_positions.empty()) {
    index_block(index, analysis, source, statements, out);
  }
  // The walk meets the directives in source order; a tree built by hand
  // need not be in it.
  const auto before = [](const ContinuedArguments::Entry& a, const ContinuedArguments::Entry& b) {
    return a.position < b.position;
  };
  if (!std::is_sorted(out.entries.begin(), out.entries.end(), before)) {
    std::stable_sort(out.entries.begin(), out.entries.end(), before);
  }
}

const std::set<std::size_t>* ContinuedArguments::find(
    const vessunconf::statement::Directive& directive) const {
  if (entries.empty()) {
    return nullptr;
  }
  const SourcePosition position{directive.line, directive.column};
  if (next_ == 0 || entries[next_ - 1].position < position) {
    if (next_ == entries.size() || position < entries[next_].position) {
      return nullptr;
    }
    if (entries[next_].position == position) {
      return &entries[next_++].arguments;
    }
  }
  // Asked out of order, as a sorted block asks.
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), position,
      [](const Entry& entry, const SourcePosition& p) { return entry.position < p; });
  next_ = static_cast<std::size_t>(it - entries.begin());
  if (it == entries.end() || it->position != position) {
    return nullptr;
  }
  ++next_;
  return &it->arguments;
}

std::size_t count_tokens(std::string_view text) {
  TokenCounter counter(text, 0);
  return counter.count_until(text.size());
}

std::set<std::size_t> continued_arguments(ContinuationIndex& index, const SourceAnalysis& analysis,
                                          std::string_view source,
                                          const vessunconf::statement::Directive& directive) {
  const SpecialLine* info = scan_start(index, analysis, source, directive);
  if (info == nullptr) {
    return {};
  }
  return scan_from(index, analysis, source, directive, *info);
}

}  // namespace vessun_fmt
