#include "road.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/heap.hpp"
#include "common/utf8.hpp"
#include "common/worker_pool.hpp"
#include "source_analysis.hpp"
#include "vessunconf/lexer.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/parser.hpp"
#include "vessunconf/pieces.hpp"

namespace vessun_fmt {

namespace vc = vessunconf;

namespace {

// Small enough that a worker's tokens, tree and read-back of one piece stay
// a few megabytes, large enough that handing pieces out costs nothing.
constexpr std::size_t kPieceBytes = 32 * 1024;

// About what the tokens, tree and read-back of a piece take per byte of it.
constexpr std::size_t kWorkingBytesPerInputByte = 40;

// About how many bytes of laid-out text the one-piece road reads back at a
// time: the tokens and tree of so much stay in the cache while they are
// compared, and the next stretch reuses their memory.
constexpr std::size_t kReadBackBytes = 32 * 1024;

// The trailing line feed goes when the configuration says so.
void finish(const FormatConfig& config, std::vector<std::string>& pieces) {
  if (config.trailing_newline) {
    return;
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!it->empty()) {
      if (it->back() == '\n') {
        it->pop_back();
      }
      return;
    }
  }
}

std::size_t line_break_length(std::string_view text, std::size_t pos) {
  return pos < text.size() && text[pos] == '\r' ? 2 : 1;
}

// The layout of one piece's tree, and the test's change to it.
struct Layout {
  void (*retouch)(std::string& out) = nullptr;

  void document(FormatContext& context, const vc::Document& document, bool at_document_start,
                std::string& out) const {
    format_statements(context, document, at_document_start, out);
    if (retouch != nullptr) {
      retouch(out);
    }
  }

  // The piece's lines: the rest of a block, its "}" and the comment after
  // it, the top-level statements, and of the last, when its block goes on
  // past the piece, all but that block's "}". False when the text does not
  // end as such a statement's does.
  bool piece(FormatContext& context, const vc::PieceTree& tree, bool at_document_start,
             std::string& out) const {
    if (tree.run) {
      // Never the block's first statement, so its blank lines are kept.
      const auto blank = tree.run->blank_lines.find(0);
      if (blank != tree.run->blank_lines.end()) {
        out.append(std::min(blank->second, context.config.max_blank_lines), '\n');
      }
      context.level = 1;
      format_block(context, *tree.run, out);
      context.level = 0;
      if (tree.run_closes) {
        out += '}';
        if (tree.closing_comment) {
          out += ' ';
          out += *tree.closing_comment;
        }
        out += '\n';
      }
    }
    format_statements(context, tree.document, at_document_start, out);
    if (tree.last_open) {
      if (!out.ends_with("}\n")) {
        return false;
      }
      out.resize(out.size() - 2);
    }
    if (retouch != nullptr) {
      retouch(out);
    }
    return true;
  }
};

// The byte offset of a line and column (as the lexer counts them) in `text`,
// or its size when it lies beyond.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t at = 1; at < line; ++at) {
    const std::size_t feed = text.find('\n', offset);
    if (feed == std::string_view::npos) {
      return text.size();
    }
    offset = feed + 1;
  }
  for (std::size_t at = 1; at < column && offset < text.size(); ++at) {
    ++offset;
    while (offset < text.size() &&
           common::utf8::is_continuation(static_cast<unsigned char>(text[offset]))) {
      ++offset;
    }
  }
  return offset;
}

// Where the meaning first changes in the laid-out text of `document`, whose
// read-back stopped with `error`: the first top-level statement before the
// place where it stopped that the text up to there reads back otherwise;
// failing that, the innermost statement whose text holds that place, or the
// last top-level one when the read stopped at the end. The layout is run
// again to learn where each statement's text lies, which only a failed check
// pays for.
MeaningChange statement_at(FormatContext& context, const vc::Document& document,
                           const Layout& layout, const vc::ParseError& error) {
  std::vector<FormatContext::StatementSpan> spans;
  std::string out;
  context.spans = &spans;
  layout.document(context, document, true, out);
  context.spans = nullptr;
  const std::size_t offset = offset_of(out, error.line, error.column);
  // Spans are in the order the statements start, so the last one that holds
  // the offset is the innermost there.
  const vc::Statement* found = nullptr;
  const FormatContext::StatementSpan* top_level = nullptr;
  for (const auto& span : spans) {
    if (span.begin <= offset && offset < span.end) {
      found = span.statement;
    }
    if (span.level == context.level && span.begin <= offset) {
      top_level = &span;
    }
  }
  if (top_level != nullptr) {
    const auto before = static_cast<std::size_t>(top_level->statement - document.statements.data());
    const auto earlier = vc::parse_text(std::string_view(out).substr(0, top_level->begin));
    if (earlier.ok()) {
      if (const auto difference = vc::first_meaning_difference(
              std::span<const vc::Statement>(document.statements).first(before),
              earlier.value().statements, {.sorted_blocks = context.config.sort_directives})) {
        return {difference->line, difference->column};
      }
    }
    if (found == nullptr) {
      found = top_level->statement;
    }
  }
  if (found == nullptr) {
    return {1, 1};
  }
  const vc::Position position = vc::statement_position(*found);
  return {position.line, position.column};
}

// Reads the whole laid-out text of the document back at once.
std::optional<MeaningChange> check_whole(FormatContext& context, const vc::Document& document,
                                         const Layout& layout, std::string_view out) {
  auto tokens = vc::tokenize(out);
  if (!tokens.ok()) {
    return statement_at(context, document, layout, tokens.error());
  }
  auto reread = vc::parse_document(tokens.value());
  if (!reread.ok()) {
    return statement_at(context, document, layout, reread.error());
  }
  const auto difference = vc::first_meaning_difference(
      document, reread.value(), {.sorted_blocks = context.config.sort_directives});
  if (!difference) {
    return std::nullopt;
  }
  return MeaningChange{difference->line, difference->column};
}

// The index just past the first `count` statements of `statements` from
// `from` on that are not comment lines, or the end.
std::size_t skip_meaningful(const std::vector<vc::Statement>& statements, std::size_t from,
                            std::size_t count) {
  while (from < statements.size() && count > 0) {
    if (!std::holds_alternative<vc::statement::CommentLine>(statements[from].kind)) {
      --count;
    }
    ++from;
  }
  return from;
}

std::size_t count_meaningful(const std::vector<vc::Statement>& statements) {
  return static_cast<std::size_t>(
      std::count_if(statements.begin(), statements.end(), [](const vc::Statement& s) {
        return !std::holds_alternative<vc::statement::CommentLine>(s.kind);
      }));
}

// Reads the laid-out text of the whole document back: nothing when it means
// what the document means, otherwise where it stops doing so. A text that is
// the very source the document was read from means it already; any other is
// read back in stretches cut between top-level statements, each compared
// with the statements it should hold, and when a stretch cannot be read
// alone, at once.
std::optional<MeaningChange> check_laid_out(FormatContext& context, const vc::Document& document,
                                            const Layout& layout, std::string_view source,
                                            std::string_view out) {
  if (out == source) {
    return std::nullopt;
  }
  const std::vector<vc::Cut> cuts = vc::piece_cuts(out, kReadBackBytes, false);
  const vc::MeaningOptions options{.sorted_blocks = context.config.sort_directives};
  const std::vector<vc::Statement>& input = document.statements;
  std::size_t input_at = 0;
  const vc::Statement* last_compared = nullptr;
  vc::Piece piece;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    piece.end = k < cuts.size() ? cuts[k].offset : out.size();
    piece.after_cut = k > 0;
    const auto reread = vc::parse_piece(out, piece);
    if (!reread) {
      return check_whole(context, document, layout, out);
    }
    const std::vector<vc::Statement>& statements = reread->document.statements;
    const std::size_t count = count_meaningful(statements);
    const std::size_t input_end = skip_meaningful(input, input_at, count);
    if (count > 0 && input_end == input_at) {
      // The text holds statements past the input's last.
      if (last_compared == nullptr) {
        return MeaningChange{1, 1};
      }
      const vc::Position position = vc::statement_position(*last_compared);
      return MeaningChange{position.line, position.column};
    }
    const std::span<const vc::Statement> expected(input.data() + input_at, input_end - input_at);
    if (const auto difference = vc::first_meaning_difference(expected, statements, options)) {
      return MeaningChange{difference->line, difference->column};
    }
    if (input_end > input_at) {
      last_compared = &input[input_end - 1];
    }
    input_at = input_end;
    piece.line += static_cast<std::size_t>(
        std::count(out.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                   out.begin() + static_cast<std::ptrdiff_t>(piece.end), '\n'));
    piece.begin = piece.end;
  }
  // Statements the text does not hold.
  for (std::size_t i = input_at; i < input.size(); ++i) {
    if (!std::holds_alternative<vc::statement::CommentLine>(input[i].kind)) {
      const vc::Position position = vc::statement_position(input[i]);
      return MeaningChange{position.line, position.column};
    }
  }
  return std::nullopt;
}

// The road for the whole text as one piece, which every fault takes.
common::Result<std::vector<std::string>, FormatError> format_whole(std::string_view source,
                                                                   const FormatConfig& config,
                                                                   const Layout& layout) {
  vc::PieceTree tree;
  SourceAnalysis analysis;
  {
    // The tokens are dropped as soon as the tree and the analysis exist. The
    // analysis reads its raw strings from them: a second lexer over the same
    // text would find the very same tokens.
    auto tokens = vc::tokenize(source);
    if (!tokens.ok()) {
      return FormatError(std::move(tokens).error());
    }
    analysis = analyze_source(source, tokens.value());
    auto parsed = vc::parse_document(tokens.value());
    if (!parsed.ok()) {
      return FormatError(std::move(parsed).error());
    }
    tree.document = std::move(parsed).value();
  }
  ContinuationIndex index;
  ContinuedArguments continued;
  index_continuations(index, analysis, source, tree.document.statements, continued);
  FormatContext context{
      .config = config, .analysis = &analysis, .source = source, .continued = &continued};
  std::vector<std::string> pieces(1);
  pieces[0].reserve(source.size() + source.size() / 8 + 16);
  layout.piece(context, tree, true, pieces[0]);
  if (auto change = check_laid_out(context, tree.document, layout, source, pieces[0])) {
    return FormatError(*change);
  }
  finish(config, pieces);
  return pieces;
}

// Sixteen bytes a step, each step's matches added up bytewise and summed once
// the byte counters could overflow: a plain count goes a byte at a time.
std::size_t count_line_feeds(const char* begin, const char* end) {
  std::size_t count = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (end - begin >= 16) {
    __m128i counters = zero;
    for (int step = 0; step < 255 && end - begin >= 16; ++step, begin += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, feed));
    }
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  return count + static_cast<std::size_t>(std::count(begin, end, '\n'));
}

// A run of whole lines: bytes [begin, end), the first of them line `line`.
struct LineRegion {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 1;
};

// Where the pieces lie. Each piece's text, and its continuation scan, runs
// not from cut to cut but from the line start just after one cut's line
// break to the line start just after the next one's.
struct Plan {
  std::vector<vc::Piece> pieces;
  std::vector<LineRegion> regions;
  // The lines of the whole text.
  std::size_t lines = 1;
};

Plan plan_pieces(std::string_view source, const std::vector<vc::Cut>& cuts,
                 common::WorkerPool& pool) {
  const std::size_t count = cuts.size() + 1;
  Plan plan;
  plan.pieces.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    vc::Piece& piece = plan.pieces[k];
    piece.begin = k == 0 ? 0 : cuts[k - 1].offset;
    piece.end = k + 1 < count ? cuts[k].offset : source.size();
    piece.after_cut = k > 0;
    piece.starts_in_block = k > 0 && cuts[k - 1].in_block;
    piece.ends_in_block = k + 1 < count && cuts[k].in_block;
  }
  std::vector<std::size_t> line_feeds(count);
  pool.for_each(count, [&](std::size_t k, std::size_t) {
    const auto* data = source.data();
    line_feeds[k] = count_line_feeds(data + plan.pieces[k].begin, data + plan.pieces[k].end);
  });
  plan.regions.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    plan.pieces[k].line = plan.lines;
    plan.lines += line_feeds[k];
    if (k > 0) {
      const std::size_t cut = plan.pieces[k].begin;
      plan.regions[k].begin = cut + line_break_length(source, cut);
      plan.regions[k].line = plan.pieces[k].line + 1;
      plan.regions[k - 1].end = plan.regions[k].begin;
    }
  }
  plan.regions[count - 1].end = source.size();
  return plan;
}

// At the start of a line region the whole-text continuation scan is at a
// line start too (the line feed before it ends a line without a backslash,
// so no skip passes over it); what it carries across is only its line
// count, which leaves out escaped line feeds, and whether it is inside a
// string. Each region was scanned from the state it has when nothing before
// it is unusual, and is scanned again where the region before it ends in
// another state.
PositionSet stitch_continuations(std::string_view source, const Plan& plan,
                                 std::vector<ContinuationScan>& scans) {
  PositionSet positions;
  std::size_t line = 1;
  bool in_string = false;
  for (std::size_t k = 0; k < scans.size(); ++k) {
    const LineRegion& region = plan.regions[k];
    ContinuationScan& scan = scans[k];
    if (region.line != line || in_string) {
      scan = scan_continuations(source, region.begin, region.end, line, in_string);
    }
    if (scan.stop != region.end) {
      return find_continuations(source);
    }
    for (const SourcePosition& position : scan.positions) {
      positions.insert(position);
    }
    line = scan.line;
    in_string = scan.in_string;
  }
  return positions;
}

bool same_meaning(const vc::PieceTree& input, const vc::PieceTree& output,
                  const vc::MeaningOptions& options) {
  using Run = std::span<const vc::Statement>;
  if (input.run.has_value() != output.run.has_value() || input.run_closes != output.run_closes ||
      input.last_open != output.last_open) {
    return false;
  }
  if (input.run && vc::first_meaning_difference(Run(input.run->statements),
                                                Run(output.run->statements), options)) {
    return false;
  }
  return !vc::first_meaning_difference(Run(input.document.statements),
                                       Run(output.document.statements), options);
}

// What a worker needs beside the piece it takes.
struct Shared {
  std::string_view source;
  const FormatConfig& config;
  const Layout& layout;
  // The continuations of the whole text; its raw strings are each piece's own.
  const SourceAnalysis& continuations;
};

// One piece end to end: read, analyse, lay out into `out`, read back. False
// when it cannot be proven to read as it does in the whole text, or its
// layout does not read back alike; the whole text then goes as one piece.
//
// The read-back lexes the laid-out piece under the piece's own flags and
// compares its tokens with the input piece's, token for token in kind, text
// and the space before them: where they agree the parser would build the
// same tree from them (vessunconf::reads_alike() says why), so a layout that
// only moves tokens between lines and blanks needs no second parse, and one
// that quotes a word or normalises a number's text inside a block needs
// only that statement parsed again and compared. Otherwise the whole text
// is parsed and its tree compared.
bool format_piece(const Shared& shared, const vc::Piece& piece,
                  const ContinuationIndex::Region& region, bool last, std::string& out) {
  // Kept through the layout for the read-back; a piece's are small.
  auto tokens = vc::lex_piece(shared.source, piece);
  if (!tokens) {
    return false;
  }
  SourceAnalysis analysis;
  analysis.raw_string_positions = raw_strings_of(tokens->tokens);
  std::vector<vc::Batch> batches;
  auto tree = vc::parse_lexed_piece(*tokens, &batches);
  if (!tree) {
    return false;
  }
  ContinuedArguments continued;
  if (!shared.continuations.continuation_positions.empty()) {
    ContinuationIndex index{.region = region};
    // The run's statements come before the document's in the source.
    if (tree->run) {
      index_continuations(index, shared.continuations, shared.source, tree->run->statements,
                          continued);
    }
    index_continuations(index, shared.continuations, shared.source, tree->document.statements,
                        continued);
  }
  FormatContext context{.config = shared.config,
                        .analysis = &analysis,
                        .source = shared.source,
                        .continued = &continued};
  const std::size_t size = piece.end - piece.begin;
  out.reserve(size + size / 8 + 16);
  if (!shared.layout.piece(context, *tree, !piece.after_cut, out)) {
    return false;
  }
  // The piece's lines in the source, as its text holds them.
  const std::size_t begin =
      piece.after_cut ? piece.begin + line_break_length(shared.source, piece.begin) : 0;
  const std::size_t end =
      last ? shared.source.size() : piece.end + line_break_length(shared.source, piece.end);
  if (out == shared.source.substr(begin, end - begin)) {
    return true;
  }
  if (!last && !out.ends_with('\n')) {
    return false;
  }
  // Read from a line break before it, as the piece was.
  std::string text;
  text.reserve(out.size() + 1);
  if (piece.after_cut) {
    text += '\n';
  }
  text += out;
  const vc::Piece back{.begin = 0,
                       .end = last ? text.size() : text.size() - 1,
                       .after_cut = piece.after_cut,
                       .starts_in_block = piece.starts_in_block,
                       .ends_in_block = piece.ends_in_block};
  auto back_tokens = vc::lex_piece(text, back);
  if (!back_tokens) {
    return false;
  }
  const vc::MeaningOptions options{.sorted_blocks = shared.config.sort_directives};
  if (vc::reads_alike(*tokens, *tree, batches, *back_tokens, options)) {
    return true;
  }
  const auto reread = vc::parse_lexed_piece(*back_tokens);
  return reread && same_meaning(*tree, *reread, options);
}

// Nothing when the text must go as one piece.
std::optional<std::vector<std::string>> format_in_pieces(
    std::string_view source, const FormatConfig& config, const Layout& layout,
    const std::vector<vc::Cut>& cuts, std::size_t workers, std::size_t piece_size) {
  common::WorkerPool pool(std::min(workers, cuts.size() + 1));
  const Plan plan = plan_pieces(source, cuts, pool);
  const std::size_t count = plan.pieces.size();
  // Where no backslash can continue a line the scans find nothing.
  const bool continues = may_hold_continuation(source);
  SourceAnalysis continuations;
  // The lines of each piece that hold a quote or a backslash, for the line
  // facts of its continuation scans: found by the same pass.
  std::vector<std::vector<SpecialLine>> special_lines(continues ? count : 0);
  if (continues) {
    std::vector<ContinuationScan> scans(count);
    pool.for_each(count, [&](std::size_t k, std::size_t) {
      const LineRegion& region = plan.regions[k];
      scans[k] = scan_continuations(source, region.begin, region.end, region.line, false,
                                    &special_lines[k]);
    });
    continuations.continuation_positions = stitch_continuations(source, plan, scans);
  }
  const Shared shared{
      .source = source, .config = config, .layout = layout, .continuations = continuations};
  std::vector<std::string> pieces(count);
  std::vector<char> grown(pool.size());
  // Once one piece has failed the rest are not worth reading.
  std::atomic<bool> failed{false};
  pool.for_each(count, [&](std::size_t k, std::size_t worker) {
    if (failed.load(std::memory_order_relaxed)) {
      return;
    }
    if (grown[worker] == 0) {
      // A thread's heap grows a page or so at a time, each step a call
      // under the process-wide lock of the memory map, on which the workers
      // would then queue; the first piece grows it once to what every piece
      // will reuse, and to the worker's share of the outputs, which stay
      // until they are written, so that they too take large pages where the
      // system offers them.
      common::heap::grow(piece_size * kWorkingBytesPerInputByte +
                         source.size() / pool.size() * 9 / 8);
      grown[worker] = 1;
    }
    ContinuationIndex::Region region;
    if (continues) {
      region = {.first_line = plan.regions[k].line,
                .end_line = k + 1 < count ? plan.regions[k + 1].line : SIZE_MAX,
                .special_lines = special_lines[k]};
    }
    if (!format_piece(shared, plan.pieces[k], region, k + 1 == count, pieces[k])) {
      failed = true;
    }
  });
  if (failed) {
    return std::nullopt;
  }
  finish(config, pieces);
  return pieces;
}

}  // namespace

common::Result<std::vector<std::string>, FormatError> format_pieces(std::string_view source,
                                                                    const FormatConfig& config,
                                                                    const PieceOptions& options) {
  const std::size_t workers = options.workers != 0 ? options.workers : common::available_workers();
  const std::size_t piece_size = options.piece_size != 0 ? options.piece_size : kPieceBytes;
  const Layout layout{.retouch = options.retouch};
  // Sorting needs a block whole.
  const std::vector<vc::Cut> cuts = vc::piece_cuts(source, piece_size, !config.sort_directives);
  if (!cuts.empty()) {
    if (auto pieces = format_in_pieces(source, config, layout, cuts, workers, piece_size)) {
      return std::move(*pieces);
    }
  }
  return format_whole(source, config, layout);
}

std::string join_pieces(std::vector<std::string>&& pieces) {
  if (pieces.size() == 1) {
    return std::move(pieces[0]);
  }
  std::size_t size = 0;
  for (const auto& piece : pieces) {
    size += piece.size();
  }
  std::string out;
  out.reserve(size);
  for (const auto& piece : pieces) {
    out += piece;
  }
  return out;
}

bool pieces_equal(const std::vector<std::string>& pieces, std::string_view text) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    if (piece.size() > text.size() - at || text.compare(at, piece.size(), piece) != 0) {
      return false;
    }
    at += piece.size();
  }
  return at == text.size();
}

common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config) {
  auto pieces = format_pieces(source, config);
  if (!pieces.ok()) {
    return std::move(pieces).error();
  }
  return join_pieces(std::move(pieces).value());
}

}  // namespace vessun_fmt
