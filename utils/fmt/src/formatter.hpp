#pragma once

// The canonical layout of a vessun.conf text: indentation, one line per
// statement, kept blank lines and continuations, optional sorting inside
// blocks. Text in, text out; nothing here does I/O.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "continuations.hpp"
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
  // The continued arguments of the tree being laid out, found beside the
  // analysis; without it each directive's are found as it is written.
  const ContinuedArguments* continued = nullptr;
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
  // Where the last lookup in the analysis' raw strings ended: layout asks
  // about its strings in source order.
  mutable std::size_t raw_string_hint = 0;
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
void write_operand(FormatContext& context, const vessunconf::Operand& operand, std::string& out,
                   const vessunconf::StringSlot& slot = {});

// A space and the comment stored under the index, or nothing.
void write_trailing_comment(const vessunconf::TrailingCommentMap& comments, std::size_t index,
                            std::string& out);

std::string indent_string(IndentStyle style, std::size_t level, std::size_t indent_width);

// The indexes of the directive's arguments that the source wrote after a
// line continuation.
std::set<std::size_t> map_continuations(FormatContext& context,
                                        const vessunconf::statement::Directive& directive);

// The top-level statements in source order with their blank lines.
void format_document(FormatContext& context, const vessunconf::Document& document,
                     std::string& out);

// The statements of a document that may be a later piece of a longer one:
// unless it is at the start, the blank lines before its first statement are
// written too, so the outputs of consecutive pieces join into the whole's.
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

}  // namespace vessun_fmt
