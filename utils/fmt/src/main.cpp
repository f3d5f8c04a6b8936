// vessun-fmt: reads one vessun.conf text, writes it in canonical layout, or
// checks that it already is.

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli.hpp"
#include "common/heap.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "formatter.hpp"
#include "road.hpp"

namespace {

namespace cli = common::cli;
using vessun_fmt::FormatConfig;

// Turns a command line into one formatting run and an exit status. The arguments are parsed
// against a table of definitions, copied into a plain struct, and then drive a single pass: read
// the whole input, format it into pieces, and compare them with the input or write them out. The
// option ids are plain strings shared by the table and the code that reads the matches, so a
// renamed id must change in both places. Heap tuning comes after the input is read, when its size
// is known, and before formatting, whose allocations it is meant to serve.
struct Cli {
  std::optional<std::string> file;
  std::size_t indent_width = 4;
  vessun_fmt::IndentStyle indent_style = vessun_fmt::IndentStyle::Spaces;
  vessun_fmt::QuoteStyle quote_style = vessun_fmt::QuoteStyle::Auto;
  bool no_normalize_quotes = false;
  std::size_t max_blank_lines = 2;
  bool no_trailing_newline = false;
  bool sort_directives = false;
  bool check = false;
  bool in_place = false;
  std::optional<std::string> output;
};

// Builds an option that takes no value. Its value name is the id in upper case, so "in_place"
// gives "IN_PLACE"; this has to be built before the id is moved from. A short name of 0 is passed
// for flags that have only a long form.
cli::Arg flag(std::string id, std::string long_name, char short_name, std::string help) {
  std::string value_name;
  for (char c : id) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    value_name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return {.id = std::move(id),
          .long_name = std::move(long_name),
          .short_name = short_name,
          .value_name = std::move(value_name),
          .help = std::move(help),
          .arity = cli::Arity::None};
}

// The default is given as text, like an argument typed by the user. The bit count is the width of
// size_t, 64 on a 64-bit build, matching the type read_cli casts the number to.
cli::Arg unsigned_option(std::string id, std::string long_name, std::string value_name,
                         std::string help, std::string default_value) {
  return {.id = std::move(id),
          .long_name = std::move(long_name),
          .value_name = std::move(value_name),
          .help = std::move(help),
          .default_values = {std::move(default_value)},
          .value = {.kind = cli::ValueKind::Unsigned, .bits = sizeof(std::size_t) * 8}};
}

cli::Command command_definition() {
  cli::Command command{.name = "vessun-fmt", .about = "A formatter for vessun.conf files"};
  auto& args = command.args;
  args.push_back({.id = "file",
                  .positional = true,
                  .value_name = "FILE",
                  .help = "File to format (reads from stdin if not provided)"});
  args.push_back(
      unsigned_option("indent_width", "indent-width", "INDENT_WIDTH", "Indentation width", "4"));
  // The names listed as possible values are compared as literal strings in read_cli, so a new
  // style needs a branch there as well as an entry here.
  args.push_back({.id = "indent_style",
                  .long_name = "indent-style",
                  .value_name = "INDENT_STYLE",
                  .help = "Indentation style",
                  .default_values = {"spaces"},
                  .value = {.kind = cli::ValueKind::Enum,
                            .possible = {{"spaces", "Use spaces for indentation"},
                                         {"tabs", "Use tabs for indentation"}}}});
  args.push_back(
      {.id = "quote_style",
       .long_name = "quote-style",
       .value_name = "QUOTE_STYLE",
       .help = "Quote style for string values",
       .default_values = {"auto"},
       .value = {.kind = cli::ValueKind::Enum,
                 .possible = {{"auto", "Use bare strings when possible, quoted when necessary"},
                              {"always-double", "Always use double-quoted strings"}}}});
  args.push_back(flag("no_normalize_quotes", "no-normalize-quotes", 0, "Don't normalize quoting"));
  args.push_back(unsigned_option("max_blank_lines", "max-blank-lines", "MAX_BLANK_LINES",
                                 "Maximum number of consecutive blank lines to preserve", "2"));
  args.push_back(
      flag("no_trailing_newline", "no-trailing-newline", 0, "Don't add trailing newline"));
  args.push_back(flag("sort_directives", "sort-directives", 0,
                      "Sort directives alphabetically within blocks"));
  args.push_back(flag("check", "check", 0, "Check if input is already formatted (exit 1 if not)"));
  args.push_back(flag("in_place", "in-place", 'i', "Edit file in place"));
  args.push_back({.id = "output",
                  .long_name = "output",
                  .short_name = 'o',
                  .value_name = "OUTPUT",
                  .help = "Write output to file (default: stdout)"});
  return command;
}

Cli read_cli(const cli::Matches& m) {
  Cli c;
  c.file = m.get("file");
  // The fallback repeats the "4" of the command definition and the initialiser in Cli; the three
  // should be changed together.
  c.indent_width = static_cast<std::size_t>(m.get_unsigned("indent_width").value_or(4));
  // Only "tabs" selects tabs; every other value falls to spaces. The quote style below works the
  // same way, with Auto as the fallback.
  c.indent_style = m.get("indent_style") == "tabs" ? vessun_fmt::IndentStyle::Tabs
                                                   : vessun_fmt::IndentStyle::Spaces;
  c.quote_style = m.get("quote_style") == "always-double" ? vessun_fmt::QuoteStyle::AlwaysDouble
                                                          : vessun_fmt::QuoteStyle::Auto;
  c.no_normalize_quotes = m.flag("no_normalize_quotes");
  c.max_blank_lines = static_cast<std::size_t>(m.get_unsigned("max_blank_lines").value_or(2));
  c.no_trailing_newline = m.flag("no_trailing_newline");
  c.sort_directives = m.flag("sort_directives");
  c.check = m.flag("check");
  c.in_place = m.flag("in_place");
  c.output = m.get("output");
  return c;
}

// The two "no_" flags are inverted here, so leaving them off the command line means quotes are
// normalised and the trailing newline is kept.
FormatConfig format_config(const Cli& c) {
  return {.indent_width = c.indent_width,
          .max_blank_lines = c.max_blank_lines,
          .indent_style = c.indent_style,
          .quote_style = c.quote_style,
          .normalize_quotes = !c.no_normalize_quotes,
          .trailing_newline = !c.no_trailing_newline,
          .sort_directives = c.sort_directives};
}

// Adds the line feed itself, so callers pass none. A failed write to stderr is ignored because the
// process is ending with status 1 either way.
[[noreturn]] void fail(const std::string& message) {
  std::string line = message + "\n";
  (void)common::write_all(STDERR_FILENO, line);
  std::exit(1);
}

// A run reads the text piece by piece, each worker freeing a piece's tokens
// and tree before it takes the next; only a text that cannot be read in
// pieces builds its whole tree. Freed memory stays in the heaps, never
// handed back, so that every piece reuses the pages the one before it
// faulted in; a text read whole (a large block under --sort-directives, say)
// is laid out about a seventh faster so, as the buffers it frees on the way
// are reused instead of returned and faulted in afresh. Read in pieces, a
// text is neither faster nor smaller either way.
void prepare_heap(std::size_t input_size) {
  if (input_size < (std::size_t{1} << 20)) {
    return;
  }
  common::heap::keep_all_memory();
  // Each piece's tokens and tree are many small blocks freed together, and
  // the next piece asks for the same sizes again.
  common::heap::keep_freed_blocks();
}

std::string source_name(const Cli& c) { return c.file ? *c.file : "stdin"; }

common::FileContent read_input(const Cli& c) {
  auto text = c.file ? common::read_file_content(*c.file) : common::read_stdin_content();
  const std::string source = source_name(c);
  if (!text.ok()) {
    fail("Error reading " + source + ": " + text.error().message);
  }
  if (!common::utf8::is_valid(text.value().view())) {
    fail("Error reading " + source + ": " + common::os_error_text(EILSEQ));
  }
  return std::move(text).value();
}

int run(const Cli& c) {
  const common::FileContent input = read_input(c);
  const std::string_view source = input.view();
  prepare_heap(source.size());
  auto formatted = vessun_fmt::format_pieces(source, format_config(c));
  if (!formatted.ok()) {
    fail(vessun_fmt::error_message(formatted.error(), source_name(c)));
  }
  const std::vector<std::string>& pieces = formatted.value();
  if (c.check) {
    return vessun_fmt::pieces_equal(pieces, source) ? 0 : 1;
  }
  // Written as the pieces they are, in place of one text joined from them.
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  if (c.in_place || c.output) {
    if (c.in_place && !c.file) {
      fail("--in-place requires a file argument");
    }
    const std::string& target = c.in_place ? *c.file : *c.output;
    auto written = common::replace_file(target, views);
    if (!written.ok()) {
      fail("Error writing " + target + ": " + written.error().message);
    }
    return 0;
  }
  auto written = common::write_all(STDOUT_FILENO, views);
  if (!written.ok()) {
    common::fatal("Error: failed to write output", written.error().message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  common::install_fatal_handlers();
  const cli::Matches matches = cli::parse_or_exit(command_definition(), argc, argv);
  return run(read_cli(matches));
}
