#include "road.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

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

// About what the tokens and the tree of a piece take per byte of it.
constexpr std::size_t kHeapBytesPerInputByte = 24;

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
                           bool at_document_start, LayoutFunction layout,
                           const vc::ParseError& error) {
  std::vector<FormatContext::StatementSpan> spans;
  std::string out;
  context.spans = &spans;
  layout(context, document, at_document_start, out);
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
                                         bool at_document_start, LayoutFunction layout,
                                         std::string_view out) {
  auto tokens = vc::tokenize(out);
  if (!tokens.ok()) {
    return statement_at(context, document, at_document_start, layout, tokens.error());
  }
  auto reread = vc::parse_document(std::move(tokens).value());
  if (!reread.ok()) {
    return statement_at(context, document, at_document_start, layout, reread.error());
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

// About how many bytes of laid-out text are read back at a time: the tokens
// and tree of so much stay in the cache while they are compared, and the
// next piece reuses their memory.
constexpr std::size_t kReadBackBytes = 32 * 1024;

// Lays out the document into `out` and reads the text back: nothing when it
// means what the document means, otherwise where it stops doing so. A text
// that is the very source the document was read from (`source`) means it
// already; any other is read back in pieces cut as the input was, each
// compared with the statements it should hold, and when a piece cannot be
// read alone, at once.
std::optional<MeaningChange> lay_out_checked(FormatContext& context, const vc::Document& document,
                                             bool at_document_start, LayoutFunction layout,
                                             std::string_view source, std::string& out) {
  layout(context, document, at_document_start, out);
  if (out == source) {
    return std::nullopt;
  }
  const std::vector<std::size_t> cuts = vc::piece_cuts(out, out.size() / kReadBackBytes);
  const vc::MeaningOptions options{.sorted_blocks = context.config.sort_directives};
  const std::vector<vc::Statement>& input = document.statements;
  std::size_t input_at = 0;
  const vc::Statement* last_compared = nullptr;
  vc::Piece piece;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    piece.end = k < cuts.size() ? cuts[k] : out.size();
    const auto reread = vc::parse_piece(out, piece, nullptr);
    if (!reread) {
      return check_whole(context, document, at_document_start, layout, out);
    }
    const std::size_t count = count_meaningful(reread->statements);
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
    if (const auto difference =
            vc::first_meaning_difference(expected, reread->statements, options)) {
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

common::Result<std::vector<std::string>, FormatError> format_sequentially(
    std::string_view source, const FormatConfig& config, LayoutFunction layout,
    std::vector<vc::Document>& trees) {
  trees.clear();
  vc::Document& document = trees.emplace_back();
  SourceAnalysis analysis;
  {
    // The tokens are dropped as soon as the tree and the analysis exist. The
    // analysis reads its raw strings from them: a second lexer over the same
    // text would find the very same tokens. It runs first, so that the
    // parser may then move the texts into the tree.
    auto tokens = vc::tokenize(source);
    if (!tokens.ok()) {
      return FormatError(std::move(tokens).error());
    }
    analysis = analyze_source(source, tokens.value());
    auto parsed = vc::parse_document(std::move(tokens).value());
    if (!parsed.ok()) {
      return FormatError(std::move(parsed).error());
    }
    document = std::move(parsed).value();
  }
  ContinuationIndex index;
  const ContinuedArguments continued = index_continuations(index, analysis, source, document);
  FormatContext context{
      .config = config, .analysis = &analysis, .source = source, .continued = &continued};
  std::vector<std::string> pieces(1);
  pieces[0].reserve(source.size() + source.size() / 8 + 16);
  if (auto change = lay_out_checked(context, document, true, layout, source, pieces[0])) {
    return FormatError(*change);
  }
  finish(config, pieces);
  return pieces;
}

// A run of whole lines: bytes [begin, end), the first of them line `line`.
struct LineRegion {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 1;
};

// Where the pieces lie. The continuation scan and the line facts are cut
// not at the cuts but at the line starts just after the cuts' line breaks.
struct Plan {
  std::vector<vc::Piece> pieces;
  std::vector<LineRegion> regions;
  // The lines of the whole text.
  std::size_t lines = 1;
};

Plan plan_pieces(std::string_view source, const std::vector<std::size_t>& cuts,
                 common::WorkerPool& pool) {
  const std::size_t count = cuts.size() + 1;
  Plan plan;
  plan.pieces.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    plan.pieces[k].begin = k == 0 ? 0 : cuts[k - 1];
    plan.pieces[k].end = k + 1 < count ? cuts[k] : source.size();
  }
  std::vector<std::size_t> line_feeds(count);
  pool.for_each(count, [&](std::size_t k, std::size_t) {
    const auto* data = source.data();
    line_feeds[k] = static_cast<std::size_t>(
        std::count(data + plan.pieces[k].begin, data + plan.pieces[k].end, '\n'));
  });
  plan.regions.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    plan.pieces[k].line = plan.lines;
    plan.lines += line_feeds[k];
    if (k > 0) {
      const std::size_t cut = plan.pieces[k].begin;
      plan.regions[k].begin = cut + (source[cut] == '\r' ? 2 : 1);
      plan.regions[k].line = plan.pieces[k].line + 1;
      plan.regions[k - 1].end = plan.regions[k].begin;
    }
  }
  plan.regions[count - 1].end = source.size();
  return plan;
}

// What one piece's worker found.
struct PieceResult {
  std::optional<vc::Document> document;
  std::vector<SourcePosition> raw_strings;
  // The continuation scan over the piece's line region, started outside a
  // string at the region's true first line.
  ContinuationScan continuations;
};

// The line facts of the whole text, for the continuation scans. Left
// uninitialised when allocated (the facts are plain data, which storage from
// operator new holds without construction), so that the pages are first
// touched by the workers that fill them side by side.
class LineFacts {
 public:
  explicit LineFacts(std::size_t lines)
      : lines_(static_cast<ContinuationIndex::LineInfo*>(
            ::operator new(lines * sizeof(ContinuationIndex::LineInfo)))),
        size_(lines) {}
  void fill(std::string_view source, const LineRegion& region) {
    fill_line_infos(source, region.begin, region.end, lines_.get() + region.line - 1);
  }
  std::span<const ContinuationIndex::LineInfo> view() const { return {lines_.get(), size_}; }

 private:
  struct Release {
    void operator()(ContinuationIndex::LineInfo* lines) const { ::operator delete(lines); }
  };
  std::unique_ptr<ContinuationIndex::LineInfo, Release> lines_;
  std::size_t size_;
};

// Lexes and parses the pieces side by side, each with its raw strings,
// continuations and line facts; false when a piece failed.
bool read_pieces(std::string_view source, const Plan& plan, common::WorkerPool& pool,
                 bool has_backslash, std::vector<PieceResult>& results, LineFacts* line_facts) {
  results.resize(plan.pieces.size());
  // Once one piece has failed the rest are not worth reading.
  std::atomic<bool> failed{false};
  pool.for_each(results.size(), [&](std::size_t k, std::size_t) {
    if (failed.load(std::memory_order_relaxed)) {
      return;
    }
    const vc::Piece& piece = plan.pieces[k];
    PieceResult& result = results[k];
    {
      // A thread's malloc arena grows a page or so at a time, each step an
      // mprotect call under the process-wide lock of the memory map, on
      // which the workers would then queue. One block about the size the
      // piece's tree and tokens will take, taken and given back at once,
      // grows the arena in one step.
      void* volatile block = std::malloc((piece.end - piece.begin) * kHeapBytesPerInputByte);
      std::free(block);
    }
    result.document = vc::parse_piece(source, piece, [&](const vc::TokenList& tokens) {
      for (const auto& token : tokens.tokens) {
        if (token.kind == vc::TokenKind::StringRaw) {
          result.raw_strings.push_back(SourcePosition{token.line, token.column});
        }
      }
    });
    if (!result.document) {
      failed = true;
    } else if (has_backslash) {
      const LineRegion& region = plan.regions[k];
      result.continuations =
          scan_continuations(source, region.begin, region.end, region.line, false);
      line_facts->fill(source, region);
    }
  });
  return !failed;
}

// At the start of a line region the whole-text continuation scan is at a
// line start too (the line feed before it follows a "}", so no skip passes
// over it); what it carries across is only its line count, which leaves out
// escaped line feeds, and whether it is inside a string. Each region was
// scanned from the state it has when nothing before it is unusual, and is
// scanned again where the region before it ends in another state.
PositionSet stitch_continuations(std::string_view source, const Plan& plan,
                                 std::vector<PieceResult>& results) {
  PositionSet positions;
  std::size_t line = 1;
  bool in_string = false;
  for (std::size_t k = 0; k < results.size(); ++k) {
    const LineRegion& region = plan.regions[k];
    ContinuationScan& scan = results[k].continuations;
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

SourceAnalysis analyse_pieces(std::string_view source, const Plan& plan, bool has_backslash,
                              std::vector<PieceResult>& results) {
  SourceAnalysis analysis;
  for (const PieceResult& result : results) {
    for (const SourcePosition& position : result.raw_strings) {
      analysis.raw_string_positions.insert(position);
    }
  }
  if (has_backslash) {
    analysis.continuation_positions = stitch_continuations(source, plan, results);
  }
  return analysis;
}

// Nothing when the text must take the sequential road.
std::optional<common::Result<std::vector<std::string>, FormatError>> format_in_pieces(
    std::string_view source, const FormatConfig& config, LayoutFunction layout,
    std::vector<vc::Document>& trees, std::size_t piece_count, std::size_t workers) {
  const std::vector<std::size_t> cuts = vc::piece_cuts(source, piece_count);
  if (cuts.empty()) {
    return std::nullopt;
  }
  common::WorkerPool pool(workers);
  const Plan plan = plan_pieces(source, cuts, pool);
  const bool has_backslash = std::memchr(source.data(), '\\', source.size()) != nullptr;
  std::vector<PieceResult> results;
  // Only a backslash can start a continuation, and only continuation scans
  // read the line facts.
  std::optional<LineFacts> line_facts;
  if (has_backslash) {
    line_facts.emplace(plan.lines);
  }
  if (!read_pieces(source, plan, pool, has_backslash, results,
                   line_facts ? &*line_facts : nullptr)) {
    return std::nullopt;
  }
  const SourceAnalysis analysis = analyse_pieces(source, plan, has_backslash, results);
  const std::span<const ContinuationIndex::LineInfo> lines =
      line_facts ? line_facts->view() : std::span<const ContinuationIndex::LineInfo>();
  std::vector<std::string> pieces(results.size());
  std::vector<std::optional<MeaningChange>> changes(results.size());
  pool.for_each(results.size(), [&](std::size_t k, std::size_t) {
    ContinuationIndex index{.shared_lines = lines};
    const ContinuedArguments continued =
        index_continuations(index, analysis, source, *results[k].document);
    FormatContext context{
        .config = config, .analysis = &analysis, .source = source, .continued = &continued};
    const std::size_t size = plan.pieces[k].end - plan.pieces[k].begin;
    pieces[k].reserve(size + size / 8 + 16);
    // The piece's source runs from just after the line break before its
    // first line to just after its closing "}" line's break, as its text does.
    const std::size_t begin = k == 0 ? 0 : plan.pieces[k].begin + 1;
    const std::size_t end = std::min(plan.pieces[k].end + 1, source.size());
    changes[k] = lay_out_checked(context, *results[k].document, k == 0, layout,
                                 source.substr(begin, end - begin), pieces[k]);
  });
  for (const auto& change : changes) {
    if (change) {
      return FormatError(*change);
    }
  }
  trees.clear();
  trees.reserve(results.size());
  for (PieceResult& result : results) {
    trees.push_back(std::move(*result.document));
  }
  finish(config, pieces);
  return pieces;
}

}  // namespace

common::Result<std::vector<std::string>, FormatError> format_pieces(
    std::string_view source, const FormatConfig& config, std::vector<vc::Document>& trees,
    const PieceOptions& options) {
  const std::size_t workers = options.workers != 0 ? options.workers : common::available_workers();
  const std::size_t count = options.piece_count != 0 ? options.piece_count : workers * 4;
  // One worker alone reads faster in one piece.
  if (source.size() >= options.min_size && count >= 2 && workers >= 2) {
    if (auto pieces = format_in_pieces(source, config, options.layout, trees, count, workers)) {
      return std::move(*pieces);
    }
  }
  return format_sequentially(source, config, options.layout, trees);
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
  vc::Document document;
  return format_text(source, config, document);
}

common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config,
                                                     vc::Document& document) {
  std::vector<vc::Document> trees;
  auto pieces = format_pieces(source, config, trees);
  if (!pieces.ok()) {
    return std::move(pieces).error();
  }
  document = vc::Document{};
  std::size_t statements = 0;
  for (const auto& tree : trees) {
    statements += tree.statements.size();
  }
  document.statements.reserve(statements);
  for (auto& tree : trees) {
    vc::append_document(document, std::move(tree));
  }
  return join_pieces(std::move(pieces).value());
}

}  // namespace vessun_fmt
