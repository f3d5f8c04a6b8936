#include "source_analysis.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "vessunconf/lexer.hpp"

namespace vessun_fmt {

namespace {

bool is_continuation_byte(char c) {
  return common::utf8::is_continuation(static_cast<unsigned char>(c));
}

// White_Space other than line feed and carriage return.
bool is_blank_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    length = 1;
    return byte == '\t' || byte == 0x0B || byte == 0x0C || byte == ' ';
  }
  auto decoded = common::utf8::decode(text, pos);
  if (!decoded) {
    length = 1;
    return false;
  }
  length = decoded->length;
  return common::unicode::is_white_space(decoded->code_point);
}

// Where the line break lies that makes the backslash at `pos` a line
// continuation, past blanks and perhaps a comment; npos when anything else
// follows it or the text ends first.
std::size_t continuation_break(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  std::size_t j = pos + 1;
  std::size_t length = 0;
  while (j < n && is_blank_at(text, j, length)) {
    j += length;
  }
  if (j < n && text[j] == '#') {
    while (j < n && text[j] != '\n' && text[j] != '\r') {
      ++j;
    }
  }
  return j < n && (text[j] == '\n' || text[j] == '\r') ? j : std::string_view::npos;
}

// A line count never comes near the top bit, which holds the line's fact.
SpecialLine special_line_record(std::size_t line, std::size_t start) {
  return {.line = line & (~std::uint64_t{0} >> 1), .start = start};
}

// Hands out the double quotes and backslashes of [pos, end) in order, the
// only bytes the continuation scans stop at, with the line feeds before
// each. A line is some forty bytes and holds neither a quote nor a backslash
// most of the time, so the bytes are looked at sixty-four at a time (sixteen
// near the end), and since the next stop mostly lies in the same block,
// their marks are kept for it.
class StopFinder {
 public:
  StopFinder(const char* data, std::size_t end) : data_(data), end_(end) {}

  // The first stop from `pos` on, or the end; the line feeds before it are
  // added to `feeds`, and `after_feed` is set just past the last of them.
  std::size_t next(std::size_t pos, std::size_t& feeds, std::size_t& after_feed) {
#if defined(__SSE2__)
    for (;;) {
      if (pos - block_ < width_) {
        const std::uint64_t live = ~std::uint64_t{0} << (pos - block_);
        const std::uint64_t stops = stops_ & live;
        const std::uint64_t feed_marks = feeds_ & live;
        if (stops != 0) {
          const int first = std::countr_zero(stops);
          count(feed_marks & ((std::uint64_t{1} << first) - 1), feeds, after_feed);
          return block_ + static_cast<std::size_t>(first);
        }
        count(feed_marks, feeds, after_feed);
        pos = block_ + width_;
      }
      if (pos + 64 <= end_) {
        feeds_ = 0;
        stops_ = 0;
        for (int k = 0; k < 4; ++k) {
          std::uint64_t feed_part = 0;
          std::uint64_t stop_part = 0;
          look(pos + 16 * static_cast<std::size_t>(k), feed_part, stop_part);
          feeds_ |= feed_part << (16 * k);
          stops_ |= stop_part << (16 * k);
        }
        width_ = 64;
      } else if (pos + 16 <= end_) {
        look(pos, feeds_, stops_);
        width_ = 16;
      } else {
        break;
      }
      block_ = pos;
    }
#endif
    for (; pos < end_; ++pos) {
      const char c = data_[pos];
      if (c == '"' || c == '\\') {
        return pos;
      }
      if (c == '\n') {
        ++feeds;
        after_feed = pos + 1;
      }
    }
    return end_;
  }

 private:
#if defined(__SSE2__)
  // The marks of the sixteen bytes from `at` on.
  void look(std::size_t at, std::uint64_t& feeds, std::uint64_t& stops) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at));
    feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))));
  }
#endif

  // Counted without a branch per feed: a block holds one or two, and a
  // population count is a library call on the baseline instruction set.
  void count(std::uint64_t marks, std::size_t& feeds, std::size_t& after_feed) const {
    if (marks != 0) {
      after_feed = block_ + static_cast<std::size_t>(std::bit_width(marks));
      marks -= (marks >> 1) & 0x5555555555555555u;
      marks = (marks & 0x3333333333333333u) + ((marks >> 2) & 0x3333333333333333u);
      marks = (marks + (marks >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
      feeds += static_cast<std::size_t>((marks * 0x0101010101010101u) >> 56);
    }
  }

  const char* data_;
  std::size_t end_;
  // The `width_` bytes from `block_` on, as marks of their line feeds and
  // their stops; none before the first look.
  std::size_t block_ = SIZE_MAX - 64;
  std::size_t width_ = 64;
  std::uint64_t feeds_ = 0;
  std::uint64_t stops_ = 0;
};

PositionSet find_raw_strings(std::string_view text) {
  // Only an "r" directly before a double quote can open a raw string, so a
  // text without that pair has none and needs no second lexing.
  if (text.find("r\"") == std::string_view::npos) {
    return {};
  }
  auto tokens = vessunconf::tokenize(text);
  if (!tokens.ok()) {
    return {};
  }
  return raw_strings_of(tokens.value());
}

}  // namespace

PositionSet raw_strings_of(const vessunconf::TokenList& tokens) {
  PositionSet positions;
  for (const auto& token : tokens.tokens) {
    if (token.kind == vessunconf::TokenKind::StringRaw) {
      positions.insert(SourcePosition{token.line, token.column});
    }
  }
  return positions;
}

// Walks the bytes of the text, stopping only at quotes and backslashes and
// counting the line feeds it passes. A column advances once per character, so the column of a
// found backslash is the number of characters since the last counted line
// feed; it is counted on demand from the last place counted, which keeps the
// whole walk linear.
ContinuationScan scan_continuations(std::string_view text, std::size_t begin, std::size_t end,
                                    std::size_t first_line, bool in_string,
                                    std::vector<SpecialLine>* special_lines) {
  ContinuationScan scan;
  // The line by every line feed, escaped ones too, and where it starts; the
  // last line recorded in `special_lines`.
  std::size_t true_line = first_line;
  std::size_t true_start = begin;
  std::size_t recorded = 0;
  // Whether the scan entered the line it is on outside a string, and
  // whether the facts of the line last recorded are then its own finds.
  bool entered_outside = !in_string;
  bool own_facts = false;
  const auto record = [&] {
    if (special_lines != nullptr && recorded != true_line && true_start < end) {
      if (entered_outside) {
        special_lines->push_back(special_line_record(true_line, true_start));
      } else {
        special_lines->push_back(special_line_at(text, true_line, true_start));
      }
      recorded = true_line;
      own_facts = entered_outside;
    }
  };
  // The line the scan is on goes on past its end.
  const auto carried = [&] {
    if (own_facts && recorded == true_line) {
      special_lines->back().carries = true;
    }
  };
  const std::size_t n = text.size();
  const char* const data = text.data();
  std::size_t i = begin;
  std::size_t line = first_line;
  // The column at byte `counted`.
  std::size_t counted = begin;
  std::size_t counted_column = 1;
  auto column_at = [&](std::size_t pos) {
    counted_column += common::utf8::count_chars(text.substr(counted, pos - counted));
    counted = pos;
    return counted_column;
  };
  // Moves past one whole character.
  auto step = [&](std::size_t& pos) {
    ++pos;
    while (pos < n && is_continuation_byte(data[pos])) {
      ++pos;
    }
  };
  StopFinder stops(data, end);
  while (i < end) {
    std::size_t feeds = 0;
    std::size_t after_feed = 0;
    i = stops.next(i, feeds, after_feed);
    if (feeds != 0) {
      if (in_string) {
        carried();
      }
      line += feeds;
      counted = after_feed;
      counted_column = 1;
      true_line += feeds;
      true_start = after_feed;
      entered_outside = !in_string;
    }
    if (i == end) {
      break;
    }
    const char c = data[i];
    record();
    if (in_string) {
      if (c == '"') {
        in_string = false;
        ++i;
        continue;
      }
      // The escaped character is skipped unexamined, a line feed included.
      step(i);
      if (i >= n) {
        break;
      }
      if (data[i] == '\n') {
        carried();
        ++true_line;
        true_start = i + 1;
        entered_outside = false;
      }
      step(i);
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    const std::size_t line_break = continuation_break(text, i);
    if (line_break != std::string_view::npos) {
      scan.positions.push_back(SourcePosition{line, column_at(i)});
      carried();
      i = line_break;
      continue;
    }
    ++i;
  }
  if (own_facts && recorded == true_line) {
    if (i < n) {
      // Stopped inside the line, which the walk has then not read whole.
      special_lines->back() = special_line_at(text, true_line, true_start);
    } else if (in_string) {
      special_lines->back().carries = true;
    }
  }
  scan.stop = i;
  scan.line = line;
  scan.in_string = in_string;
  return scan;
}

// Reads the line as the scan does from a line start outside a string, up to
// a continuation: past it the line is known to carry on.
SpecialLine special_line_at(std::string_view text, std::size_t line, std::size_t start) {
  const char* const data = text.data();
  const std::size_t n = text.size();
  const std::size_t line_end = std::min(text.find('\n', start), n);
  SpecialLine facts = special_line_record(line, start);
  StopFinder stops(data, line_end);
  bool in_quote = false;
  for (std::size_t pos = start; pos < line_end; ++pos) {
    // No line feed lies before the line's end, so none is counted.
    std::size_t feeds = 0;
    std::size_t after_feed = 0;
    pos = stops.next(pos, feeds, after_feed);
    if (pos == line_end) {
      break;
    }
    if (data[pos] == '"') {
      in_quote = !in_quote;
    } else if (!in_quote) {
      if (continuation_break(text, pos) != std::string_view::npos) {
        facts.carries = true;
        return facts;
      }
    } else if (pos + 1 < n && data[pos + 1] != '\n') {
      // The escaped character, unless it ends the line.
      ++pos;
    }
  }
  facts.carries = in_quote;
  return facts;
}

// Bytes of other characters count as blanks here, so that the answer is
// never "no" where the scan would find a continuation.
bool may_hold_continuation(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    std::size_t j = i + 1;
    while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\v' || text[j] == '\f' ||
                     static_cast<unsigned char>(text[j]) >= 0x80)) {
      ++j;
    }
    if (j < n && (text[j] == '\n' || text[j] == '\r' || text[j] == '#')) {
      return true;
    }
  }
  return false;
}

PositionSet find_continuations(std::string_view text) {
  PositionSet positions;
  if (!may_hold_continuation(text)) {
    return positions;
  }
  for (const SourcePosition& position :
       scan_continuations(text, 0, text.size(), 1, false).positions) {
    positions.insert(position);
  }
  return positions;
}

void PositionSet::insert(SourcePosition position) {
  if (positions_.empty() || positions_.back() < position) {
    positions_.push_back(position);
    return;
  }
  auto it = std::lower_bound(positions_.begin(), positions_.end(), position);
  if (it == positions_.end() || *it != position) {
    positions_.insert(it, position);
  }
}

bool PositionSet::contains(SourcePosition position) const {
  return std::binary_search(positions_.begin(), positions_.end(), position);
}

bool PositionSet::search(SourcePosition position, std::size_t& hint) const {
  const std::size_t n = positions_.size();
  std::size_t at = hint < n ? hint : n;
  const bool after_previous = at == 0 || positions_[at - 1] < position;
  if (!after_previous || (at < n && positions_[at] < position)) {
    at = static_cast<std::size_t>(std::lower_bound(positions_.begin(), positions_.end(), position) -
                                  positions_.begin());
  }
  const bool found = at < n && positions_[at] == position;
  hint = found ? at + 1 : at;
  return found;
}

SourceAnalysis analyze_source(std::string_view text, const vessunconf::TokenList& tokens) {
  SourceAnalysis analysis;
  analysis.raw_string_positions = raw_strings_of(tokens);
  analysis.continuation_positions = find_continuations(text);
  return analysis;
}

SourceAnalysis analyze_source(std::string_view text) {
  SourceAnalysis analysis;
  analysis.raw_string_positions = find_raw_strings(text);
  analysis.continuation_positions = find_continuations(text);
  return analysis;
}

}  // namespace vessun_fmt
