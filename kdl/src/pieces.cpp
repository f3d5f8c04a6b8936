// The one cut rule for KDL text.
//
// Why any line start may be a cut, from the properties of the 2.0 reader
// listed above read_v2() in reader_v2.cpp:
//
// A piece is read from a cut as the reader of the whole text would stand
// there, between top-level nodes or inside a kept top-level node's block,
// up to the next cut as if the text ended there. The piece's last character
// is the "\n" before the cut: no token, look-ahead or line comment read in
// the piece reaches past it, so the piece reads every character before the
// cut as the whole text does, and what needs more text fails at the cut.
// A piece that reads without error therefore ends where the reader of the
// whole text stands between two nodes at depth 0, or between two children
// of a kept top-level node at depth 1 (`ends_open`), with the same nodes
// read. When the next piece was read from that same state, the argument
// goes on from there; by induction from the first piece, which starts at
// offset 0, the pieces joined are the whole document's 2.0 reading, and the
// document is then valid 2.0, so the 1.0 fallback never comes into it. When
// any piece fails, or was read from another state than the one before it
// ends in and fails again when read from that one, the pieces say nothing
// and the whole text is read as before.
//
// Which line start is taken only decides how often that happens: a cut
// before a less indented line is more likely at depth 0 or 1, and never
// before a line that closes a block.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "kdl/kdl.hpp"

namespace kdl {
namespace {

// Lines looked at after each place aimed at.
constexpr std::size_t kLinesLookedAt = 64;

// The first least indented line start among the next lines from `from` on
// that hold a node's start: not blank, not a closing brace.
std::optional<std::size_t> best_line_start(std::string_view text, std::size_t from) {
  std::optional<std::size_t> best;
  std::size_t best_indent = 0;
  std::size_t at = from == 0 ? 0 : from - 1;
  for (std::size_t lines = 0; lines < kLinesLookedAt; ++lines) {
    const std::size_t line_feed = text.find('\n', at);
    if (line_feed == std::string_view::npos || line_feed + 1 >= text.size()) {
      break;
    }
    const std::size_t start = line_feed + 1;
    at = start;
    std::size_t indent = 0;
    while (start + indent < text.size() &&
           (text[start + indent] == ' ' || text[start + indent] == '\t')) {
      ++indent;
    }
    const char first = start + indent < text.size() ? text[start + indent] : '\n';
    if (first == '\n' || first == '\r' || first == '}') {
      continue;
    }
    if (!best || indent < best_indent) {
      best = start;
      best_indent = indent;
      if (indent == 0) {
        break;
      }
    }
  }
  return best;
}

}  // namespace

std::vector<std::size_t> piece_cuts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> cuts{0};
  if (count == 0) {
    count = 1;
  }
  const std::size_t step = text.size() / count;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t from = std::max(k * step, cuts.back() + 1);
    if (from >= text.size()) {
      break;
    }
    const std::optional<std::size_t> cut = best_line_start(text, from);
    if (!cut) {
      break;
    }
    if (*cut > cuts.back()) {
      cuts.push_back(*cut);
    }
  }
  if (text.size() > cuts.back()) {
    cuts.push_back(text.size());
  }
  return cuts;
}

PieceStart likely_start(std::string_view text, std::size_t cut) {
  return cut > 0 && cut < text.size() && (text[cut] == ' ' || text[cut] == '\t')
             ? PieceStart::InsideBlock
             : PieceStart::BetweenNodes;
}

}  // namespace kdl
