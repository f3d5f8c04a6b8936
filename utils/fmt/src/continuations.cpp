#include "continuations.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // Runs of word bytes, blanks and quoted text are passed over a byte at a
  // time without the whole of step(): the rarer bytes (a backslash, one of
  // another character, an escaped one) take it. `end` is never inside a
  // character, as a scan asks only at a backslash or a line start.
  std::size_t count_until(std::size_t end) {
    const char* const data = text_.data();
    while (pos_ < end) {
      if (skip_next_) {
        step();
        continue;
      }
      if (in_quote_) {
        while (pos_ < end && data[pos_] != '"' && data[pos_] != '\\') {
          ++pos_;
        }
        if (pos_ < end) {
          step();
        }
        continue;
      }
      switch (kClasses[static_cast<unsigned char>(data[pos_])]) {
        case kWordByte:
          if (!in_word_) {
            in_word_ = true;
            ++count_;
          }
          ++pos_;
          while (pos_ < end && kClasses[static_cast<unsigned char>(data[pos_])] == kWordByte) {
            ++pos_;
          }
          break;
        case kEndsWord:
          in_word_ = false;
          ++pos_;
          break;
        default:
          step();
      }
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

  // What a byte outside quotes is to step(), where that needs no more than
  // the byte: ASCII White_Space and the separators end a word, a byte of
  // another character or a double quote or a backslash need step() itself.
  enum ByteClass : unsigned char { kWordByte, kEndsWord, kOther };
  static constexpr auto kClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0x80; byte < 256; ++byte) {
      classes[byte] = kOther;
    }
    for (unsigned char byte : {'"', '\\'}) {
      classes[byte] = kOther;
    }
    for (unsigned char byte : {' ', '\t', '\n', '\v', '\f', '\r', '#', ',', ';', '{', '}'}) {
      classes[byte] = kEndsWord;
    }
    return classes;
  }();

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

// The first double quote, backslash or brace in [pos, end), or `end`: a
// directive's line holds a few among its words, which are passed over
// sixteen bytes at a time.
std::size_t next_stop(std::string_view source, std::size_t pos, std::size_t end) {
  const char* const data = source.data();
#if defined(__SSE2__)
  for (; pos + 16 <= end; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    const __m128i braces = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('{')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('}')));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quotes, braces)));
    if (marks != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(marks));
    }
  }
#endif
  for (; pos < end; ++pos) {
    const char c = data[pos];
    if (c == '"' || c == '\\' || c == '{' || c == '}') {
      return pos;
    }
  }
  return end;
}

// The argument indexes for the token counts at the continuations one scan
// found, followed by those of the scan it merged into: the count before a
// backslash, less the directive's name, capped at the last argument.
std::set<std::size_t> indexes_of(const std::vector<std::size_t>& counts, std::size_t first,
                                 const ContinuationIndex::ScanFinds* merged,
                                 std::size_t merged_count, std::size_t last_index) {
  std::set<std::size_t> continued;
  auto add = [&](std::size_t k) {
    const std::size_t index = std::min(k == 0 ? 0 : k - 1, last_index);
    continued.insert(index);
    // Counts only grow along the scan, so every later index is this last one.
    return index == last_index;
  };
  for (std::size_t i = first; i < counts.size(); ++i) {
    if (add(counts[i])) {
      return continued;
    }
  }
  for (const auto* finds = merged; finds != nullptr; finds = finds->next) {
    for (std::size_t i = finds->first; i < finds->last; ++i) {
      if (add(counts[i] - finds->base + merged_count)) {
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

// Where on its line the scan of a directive whose line is `info` starts:
// the byte of its column, and that column. Nothing when the scan finds
// nothing without reading on: up to the line's first quote or backslash the
// scan is in the state it has at the line's start, and so finds what a scan
// from there finds, and most lines that hold a quote carry nothing on.
struct ScanOrigin {
  std::size_t pos = 0;
  std::size_t column = 1;
};
std::optional<ScanOrigin> scan_origin(std::string_view source,
                                      const vessunconf::statement::Directive& directive,
                                      const SpecialLine& info) {
  const std::size_t size = source.size();
  ScanOrigin origin{.pos = info.start};
  bool after_special = false;
#if defined(__SSE2__)
  // A directive mostly stands after a few blanks: where the bytes before it
  // and its first are ASCII and hold no line feed, each is a column.
  const std::size_t before = directive.column - 1;
  if (before < 16 && size - info.start >= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.data() + info.start));
    const auto mark = [&](char c) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
    };
    const unsigned up_to = (2u << before) - 1;
    const unsigned ahead = up_to >> 1;
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if ((high & up_to) == 0 && (mark('\n') & ahead) == 0) {
      if (((mark('"') | mark('\\')) & ahead) == 0 && info.carries == 0) {
        return std::nullopt;
      }
      return ScanOrigin{.pos = info.start + before, .column = directive.column};
    }
  }
#endif
  while (origin.column < directive.column && origin.pos < size && source[origin.pos] != '\n') {
    after_special = after_special || source[origin.pos] == '"' || source[origin.pos] == '\\';
    ++origin.pos;
    while (origin.pos < size &&
           common::utf8::is_continuation(static_cast<unsigned char>(source[origin.pos]))) {
      ++origin.pos;
    }
    ++origin.column;
  }
  if (!after_special && info.carries == 0) {
    return std::nullopt;
  }
  return origin;
}

// The scan of a directive whose line is `info`, from `origin` on it.
std::set<std::size_t> scan_from(ContinuationIndex& index, const SourceAnalysis& analysis,
                                std::string_view source,
                                const vessunconf::statement::Directive& directive,
                                const SpecialLine& info, ScanOrigin origin) {
  std::set<std::size_t> continued;
  const std::size_t last_index = directive.args.size() - 1;
  std::size_t line = directive.line;
  const SourcePosition last_position = analysis.continuation_positions.sorted().back();
  std::size_t pos = origin.pos;
  const std::size_t column = origin.column;
  // The line feed that ends the scan's line, npos on the last line.
  std::size_t feed = 0;
  std::size_t end = line_end_from(source, info.start, feed);
  if (pos >= end) {
    return continued;
  }
  TokenCounter counter(source, pos);
  const auto& positions = analysis.continuation_positions;
  std::vector<std::size_t>& found = index.counts;
  const std::size_t own_first = found.size();
  std::vector<ContinuationIndex::Visited>& visited = index.visited;
  visited.clear();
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
    counted_column += common::utf8::count_chars(source.substr(counted, at - counted));
    counted = at;
    return counted_column;
  };
  while (!ended) {
    bool found_here = false;
    // A byte of a character of several is none of those the scan looks at.
    for (pos = next_stop(source, pos, end); pos < end; pos = next_stop(source, pos + 1, end)) {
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
            found.push_back(counter.count_until(pos));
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
    visited.push_back({state, count, found.size()});
  }
  for (const auto& v : visited) {
    index.keep_scan(v.state, ContinuationIndex::ScanFinds{.first = v.first,
                                                          .last = found.size(),
                                                          .base = v.count,
                                                          .next = merged,
                                                          .next_count = merged_count});
  }
  std::set<std::size_t> continued_here =
      indexes_of(found, own_first, merged, merged_count, last_index);
  if (visited.empty()) {
    // Kept for no line start, so no later scan reads them.
    found.resize(own_first);
  }
  return continued_here;
}

// The continued arguments of a directive on line `info`, kept when it has
// any. Apart from the walk, so that the walk over the many directives that
// stand on other lines stays a short loop.
[[gnu::noinline]] void index_directive(ContinuationIndex& index, const SourceAnalysis& analysis,
                                       std::string_view source,
                                       const vessunconf::statement::Directive& directive,
                                       const SpecialLine& info, ContinuedArguments& out) {
  if (const auto origin = scan_origin(source, directive, info)) {
    std::set<std::size_t> continued = scan_from(index, analysis, source, directive, info, *origin);
    if (!continued.empty()) {
      out.entries.push_back(
          {SourcePosition{directive.line, directive.column}, std::move(continued)});
    }
  }
}

void index_block(ContinuationIndex& index, const SourceAnalysis& analysis, std::string_view source,
                 const std::vector<vessunconf::Statement>& statements, ContinuedArguments& out) {
  namespace st = vessunconf::statement;
  for (const vessunconf::Statement& statement : statements) {
    if (const auto* directive = std::get_if<st::Directive>(&statement.kind)) {
      if (const SpecialLine* info = scan_start(index, analysis, source, *directive)) {
        index_directive(index, analysis, source, *directive, *info, out);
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
  const auto origin = scan_origin(source, directive, *info);
  if (!origin) {
    return {};
  }
  return scan_from(index, analysis, source, directive, *info, *origin);
}

}  // namespace vessun_fmt
