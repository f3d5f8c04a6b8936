#pragma once

// The canonical layout of a vessun.conf text: indentation, one line per
// statement, kept blank lines and continuations, optional sorting inside
// blocks. Text in, text out; nothing here does I/O.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "source_analysis.hpp"
#include "vessunconf/ast.hpp"
#include "vessunconf/quoting.hpp"
#include "vessunconf/token.hpp"

namespace vessun_fmt {

using vessunconf::QuoteStyle;

enum class IndentStyle { Spaces, Tabs };

struct FormatConfig {
  std::size_t indent_width = 4;
  std::size_t max_blank_lines = 2;
  IndentStyle indent_style = IndentStyle::Spaces;
  QuoteStyle quote_style = QuoteStyle::Auto;
  bool normalize_quotes = true;
  bool trailing_newline = true;
  bool sort_directives = false;
};

// The state of one print run. Without an analysis no raw strings and no
// continuations are recognised; without the source no continuations.
struct FormatContext {
  const FormatConfig& config;
  const SourceAnalysis* analysis = nullptr;
  std::optional<std::string_view> source;
  std::size_t level = 0;
  // What the continuation scan needs to know of each source line, built on
  // first use.
  struct LineInfo {
    // Byte offset of the line's start in `source`.
    std::size_t start = 0;
    // Column of the first double quote or backslash, 0 when there is none.
    std::size_t first_special_column = 0;
    // For a scan from the line's start: a backslash outside quotes, and a
    // quote still open at the line's end.
    bool backslash_outside_quote = false;
    bool quote_open_at_end = false;
  };
  std::vector<LineInfo> lines = {};

  // Two continuation scans that reach the start of the same line in the same
  // state read on alike, so what one found from there is kept for the next:
  // without it every directive inside a long stretch that the scan reads as
  // quoted would rescan the whole stretch.
  struct ScanState {
    std::size_t line = 0;
    std::size_t depth = 0;
    unsigned flags = 0;
    bool operator==(const ScanState&) const = default;
  };
  // What a scan found from a line on: the token counts at the continuations
  // it found (`found` from `first` on, counted from `base` at the line's
  // start), then whatever the scan it merged into found from `next` on.
  struct ScanFinds {
    std::shared_ptr<const std::vector<std::size_t>> found;
    std::size_t first = 0;
    std::size_t base = 0;
    const ScanFinds* next = nullptr;
    std::size_t next_count = 0;
  };
  // The kept finds, chained per line: a line is reached in only a few
  // states, so a lookup walks a short chain. A deque, so that the finds
  // that others point to stay where they are.
  struct ScanEntry {
    ScanState state;
    ScanFinds finds;
    // 1 + the index of the entry kept before it for the same line, or 0.
    std::size_t next_at_line = 0;
  };
  std::deque<ScanEntry> scan_entries = {};
  // Per line: 1 + the index of its newest entry, or 0.
  std::vector<std::size_t> scan_heads = {};
  // Where this context's last lookups in the analysis' two position sets
  // ended: contexts working side by side each keep their own.
  mutable std::size_t raw_string_hint = 0;
  mutable std::size_t continuation_hint = 0;
  // The line facts of another context over the same source, read in place
  // of `lines` so that contexts working side by side build them once.
  std::span<const LineInfo> shared_lines = {};
  std::span<const LineInfo> line_infos() const {
    return shared_lines.empty() ? std::span<const LineInfo>(lines) : shared_lines;
  }
  // Where the text of each statement lies in the output, in the order the
  // statements start. Kept only when asked for: a read-back that stops
  // somewhere in the output is traced to the statement written there.
  struct StatementSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t level = 0;
    const vessunconf::Statement* statement = nullptr;
  };
  std::vector<StatementSpan>* spans = nullptr;
  const ScanFinds* find_scan(const ScanState& state) const;
  void keep_scan(const ScanState& state, const ScanFinds& finds);
};

// What the statements around a directive change in how it is written, so
// that it reads back as itself.
struct Separation {
  // A ";" ends it: the bare block written next would be read as its block.
  bool semicolon = false;
  // The index of the String argument written double-quoted whatever its
  // text, to keep the top-level look-ahead from reading the directive as a
  // host block header; none when it is past the end.
  std::size_t quoted_argument = static_cast<std::size_t>(-1);
};

// Appends the statement at the context's level, ending with a line feed.
// `comments` is the trailing-comment map of the block that holds the
// statement and `index` the statement's source index there.
void format_statement(FormatContext& context, const vessunconf::Statement& statement,
                      std::string& out, const vessunconf::TrailingCommentMap& comments,
                      std::size_t index, Separation separation = {});

// Appends the statements of a block at the context's level, with their
// blank lines, sorted by name when the configuration asks for it.
void format_block(FormatContext& context, const vessunconf::Block& block, std::string& out);

// A String is written as its slot allows (vessunconf::needs_quotes()).
void write_value(FormatContext& context, const vessunconf::Value& value, std::string& out,
                 vessunconf::StringSlot slot = {});
void write_operand(FormatContext& context, const vessunconf::Operand& operand, std::string& out,
                   vessunconf::StringSlot slot = {});

// A space and the comment stored under the index, or nothing.
void write_trailing_comment(const vessunconf::TrailingCommentMap& comments, std::size_t index,
                            std::string& out);

std::string indent_string(IndentStyle style, std::size_t level, std::size_t indent_width);

// The indexes of the directive's arguments that the source wrote after a
// line continuation.
std::set<std::size_t> map_continuations(FormatContext& context,
                                        const vessunconf::statement::Directive& directive);

// The line facts of source bytes [begin, end), which start a line: one
// entry for each line feed there, and one more for the last line when `end`
// is the end of the source.
void fill_line_infos(std::string_view source, std::size_t begin, std::size_t end,
                     FormatContext::LineInfo* out);

// Builds the context's `lines` now, when it has none yet, instead of at the
// first continuation scan.
void prepare_line_infos(FormatContext& context);

// Words and quoted strings in a piece of source text.
std::size_t count_tokens(std::string_view text);

// The top-level statements in source order with their blank lines.
void format_document(FormatContext& context, const vessunconf::Document& document,
                     std::string& out);

// The statements of a document that may be a later part of a longer one:
// unless it is at the start, the blank lines before its first statement are
// written too, so the outputs of consecutive parts join into the whole's.
void format_statements(FormatContext& context, const vessunconf::Document& document,
                       bool at_document_start, std::string& out);

// The laid-out text would read back with another meaning than the source:
// where, in the source, the first statement it would change starts.
struct MeaningChange {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const MeaningChange&) const = default;
};

// Why a text was not formatted: it does not parse, or its layout would not
// mean what it means.
using FormatError = std::variant<vessunconf::ParseError, MeaningChange>;

// The program's one line for the error; `source_name` is the file's path or
// "stdin".
std::string error_message(const FormatError& error, std::string_view source_name);

// The whole road from source text to formatted text: lex, parse, analyse,
// print, read the result back, and drop the final line feed when the
// configuration says so.
common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config);

// The same, leaving the parsed tree in `document` for the caller to keep.
common::Result<std::string, FormatError> format_text(std::string_view source,
                                                     const FormatConfig& config,
                                                     vessunconf::Document& document);

}  // namespace vessun_fmt
