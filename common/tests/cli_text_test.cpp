/*
 * Pins the exact text the command-line parser produces for help and for a rejected value, and the
 * decision whether to colour it. The text tests build a Command, pass it to parse() with arguments
 * that end in a failed result, and read the text from that result: out for help, err for an error.
 * Expected texts are compared whole, so a change of wording, column width or blank lines in the
 * parser has to be repeated here. The colour decision is tested apart from parsing, because
 * parse() is told its Colour.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli_commands.hpp"
#include "common/cli.hpp"

namespace common::cli {
namespace {

using testing::formatter_command;
using testing::launcher_command;
using testing::password_command;
using testing::precompressor_command;
using testing::translator_command;

// Each program's help as its users see it: one line per argument in -h with
// defaults and possible values, a paragraph per argument in --help with the
// enumeration values explained.
TEST(CliText, HelpOfEachProgram) {
  // The hint "(see more with '--help')" is expected just for the formatter, whose enumeration
  // values carry explanations that -h leaves out. In the launcher's --help the values true and
  // false have no explanations, so they stay in brackets beside the default instead of becoming a
  // list.
  const struct {
    std::function<Command()> command;
    std::string flag;
    // The raw string starts right after its opening parenthesis, so the text has no leading
    // newline, but it ends with one. In -h the descriptions of a section line up two blanks after
    // its longest entry. For the formatter that is 6 blanks plus the 35 characters of
    // "--max-blank-lines <MAX_BLANK_LINES>", so the options' descriptions start after 43
    // characters. [FILE] is in a section of its own and is not padded to that width.
    std::string expected;
  } rows[] = {
      {.command = formatter_command, .flag = "-h", .expected = R"(A formatter for vessun.conf files

Usage: vessun-fmt [OPTIONS] [FILE]

Arguments:
  [FILE]  File to format (reads from stdin if not provided)

Options:
      --indent-width <INDENT_WIDTH>        Indentation width [default: 4]
      --indent-style <INDENT_STYLE>        Indentation style [default: spaces] [possible values: spaces, tabs]
      --quote-style <QUOTE_STYLE>          Quote style for string values [default: auto] [possible values: auto, always-double]
      --no-normalize-quotes                Don't normalize quoting
      --max-blank-lines <MAX_BLANK_LINES>  Maximum number of consecutive blank lines to preserve [default: 2]
      --no-trailing-newline                Don't add trailing newline
      --sort-directives                    Sort directives alphabetically within blocks
      --check                              Check if input is already formatted (exit 1 if not)
  -i, --in-place                           Edit file in place
  -o, --output <OUTPUT>                    Write output to file (default: stdout)
  -h, --help                               Print help (see more with '--help')
)"},
      {.command = formatter_command,
       .flag = "--help",
       .expected = R"(A formatter for vessun.conf files

Usage: vessun-fmt [OPTIONS] [FILE]

Arguments:
  [FILE]
          File to format (reads from stdin if not provided)

Options:
      --indent-width <INDENT_WIDTH>
          Indentation width

          [default: 4]

      --indent-style <INDENT_STYLE>
          Indentation style

          [default: spaces]

          Possible values:
          - spaces: Use spaces for indentation
          - tabs:   Use tabs for indentation

      --quote-style <QUOTE_STYLE>
          Quote style for string values

          [default: auto]

          Possible values:
          - auto:          Use bare strings when possible, quoted when necessary
          - always-double: Always use double-quoted strings

      --no-normalize-quotes
          Don't normalize quoting

      --max-blank-lines <MAX_BLANK_LINES>
          Maximum number of consecutive blank lines to preserve

          [default: 2]

      --no-trailing-newline
          Don't add trailing newline

      --sort-directives
          Sort directives alphabetically within blocks

      --check
          Check if input is already formatted (exit 1 if not)

  -i, --in-place
          Edit file in place

  -o, --output <OUTPUT>
          Write output to file (default: stdout)

  -h, --help
          Print help (see a summary with '-h')
)"},
      {.command = translator_command,
       .flag = "-h",
       .expected =
           R"(A utility that attempts to convert Vessun 2 KDL configuration to Vessun 3 "vessun.conf" configuration

Usage: vessun-kdl2vessun <input> <output>

Arguments:
  <input>   The name of an input file, containing Vessun 2 KDL configuration
  <output>  The name of an output file, containing Vessun 3 "vessun.conf" configuration

Options:
  -h, --help     Print help
  -V, --version  Print version
)"},
      {.command = translator_command,
       .flag = "--help",
       .expected =
           R"(A utility that attempts to convert Vessun 2 KDL configuration to Vessun 3 "vessun.conf" configuration

Usage: vessun-kdl2vessun <input> <output>

Arguments:
  <input>
          The name of an input file, containing Vessun 2 KDL configuration

  <output>
          The name of an output file, containing Vessun 3 "vessun.conf" configuration

Options:
  -h, --help
          Print help

  -V, --version
          Print version
)"},
      {.command = launcher_command,
       .flag = "-h",
       .expected = R"(Utility command to start up a basic HTTP server

Usage: vessun-serve [OPTIONS]

Options:
  -l, --listen-ip <LISTEN_IP>     The listening IP to use [default: 127.0.0.1]
  -p, --port <PORT>               The port to use [default: 3000]
  -r, --root <ROOT>               The root directory to serve [default: .]
  -c, --credential <CREDENTIAL>   Basic authentication credentials for authorized users. The credential value must be in the form "${user}:${hashed_password}"
      --disable-brute-protection  Whether to disable brute-force password protection
      --forward-proxy             Whether to start the server as a forward proxy
      --disable-console-log       Whether to disable console logs
  -d, --directory-listing         Whether to enable directory listings
  -i, --index <INDEX>...          Index filenames to try when a request path resolves to a directory [default: index.html index.htm index.xhtml]
      --compress <COMPRESS>       Whether to enable on-the-fly response body compression [default: true] [possible values: true, false]
  -h, --help                      Print help
)"},
      {.command = launcher_command,
       .flag = "--help",
       .expected = R"(Utility command to start up a basic HTTP server

Usage: vessun-serve [OPTIONS]

Options:
  -l, --listen-ip <LISTEN_IP>
          The listening IP to use

          [default: 127.0.0.1]

  -p, --port <PORT>
          The port to use

          [default: 3000]

  -r, --root <ROOT>
          The root directory to serve

          [default: .]

  -c, --credential <CREDENTIAL>
          Basic authentication credentials for authorized users. The credential value must be in the form "${user}:${hashed_password}"

      --disable-brute-protection
          Whether to disable brute-force password protection

      --forward-proxy
          Whether to start the server as a forward proxy

      --disable-console-log
          Whether to disable console logs

  -d, --directory-listing
          Whether to enable directory listings

  -i, --index <INDEX>...
          Index filenames to try when a request path resolves to a directory

          [default: index.html index.htm index.xhtml]

      --compress <COMPRESS>
          Whether to enable on-the-fly response body compression

          [default: true] [possible values: true, false]

  -h, --help
          Print help
)"},
      {.command = password_command, .flag = "-h", .expected = R"(A password tool for Vessun

Usage: vessun-passwd [OPTIONS]

Options:
  -s, --stdin    Read passwords from stdin (one password per line) instead of prompting the user
  -h, --help     Print help
  -V, --version  Print version
)"},
      {.command = precompressor_command,
       .flag = "-h",
       .expected = R"(A utility that precompresses static files for Vessun

Usage: vessun-precompress [OPTIONS] <ASSETS>...

Arguments:
  <ASSETS>...  The path to the static assets (it can be a directory or a file)

Options:
  -t, --threads <THREADS>  The number of threads to use for compression [default: 64]
  -h, --help               Print help
  -V, --version            Print version
)"},
  };
  for (const auto& row : rows) {
    const Command command = row.command();
    SCOPED_TRACE(command.name + " " + row.flag);
    // Colour::Never keeps escape sequences out of the text, which the plain strings above could
    // not match.
    auto result = parse(command, {row.flag}, Colour::Never);
    // A request for help ends parsing, so it arrives as a failed result although nothing went
    // wrong. If this assertion fails, it leaves the whole test, not just the row.
    ASSERT_FALSE(result.ok());
    // Status 0 marks help as a successful end, and its text is expected in out, not in err.
    EXPECT_EQ(result.error().status, 0);
    EXPECT_EQ(result.error().out, row.expected);
  }
}

// The short flag shows about and help, the long one long_about and long_help. Since the long form
// has more to say, -h carries the hint to --help, and --help points back to -h.
TEST(CliText, LongTextsAndMultiLineHelp) {
  Command command{.name = "tool", .about = "Short about", .long_about = "Long about"};
  // The default contains a blank and is expected in quotes. Several defaults are joined with
  // blanks, as in the launcher's "index.html index.htm index.xhtml", so without quotes "a b" would
  // read as two values. No placeholder is set, and <MODE> comes from the name in capitals.
  command.args.push_back({.id = "mode",
                          .long_name = "mode",
                          .help = "Mode",
                          .long_help = "Mode of work.\n\nSecond paragraph.",
                          .default_values = {"a b"}});
  auto short_help = parse(command, {"-h"}, Colour::Never);
  ASSERT_FALSE(short_help.ok());
  EXPECT_EQ(short_help.error().out,
            "Short about\n"
            "\n"
            "Usage: tool [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --mode <MODE>  Mode [default: \"a b\"]\n"
            "  -h, --help         Print help (see more with '--help')\n");
  // Both paragraphs of long_help are indented by ten blanks, and the empty line between them has
  // no trailing blanks. The default follows as a paragraph of its own.
  auto long_help = parse(command, {"--help"}, Colour::Never);
  ASSERT_FALSE(long_help.ok());
  EXPECT_EQ(long_help.error().out,
            "Long about\n"
            "\n"
            "Usage: tool [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --mode <MODE>\n"
            "          Mode of work.\n"
            "\n"
            "          Second paragraph.\n"
            "\n"
            "          [default: \"a b\"]\n"
            "\n"
            "  -h, --help\n"
            "          Print help (see a summary with '-h')\n");
}

// The rows fix an order of precedence. CLICOLOR_FORCE, when set to anything but "0", wins over the
// rest, even for a pipe. Otherwise a non-empty NO_COLOR or a CLICOLOR of "0" turns colour off, and
// so does output that is not a terminal. On a terminal TERM decides: "dumb" or unset means no
// colour, except that an unset TERM is accepted when CI is set.
TEST(CliText, ColourFollowsTheEnvironment) {
  const struct {
    const char* name;
    // A field left out stands for a variable that is not set, which can differ from an empty one:
    // without TERM, an empty ci gives colour and an omitted ci gives none. For NO_COLOR, empty
    // counts as not set. Designated initialisers have to name the fields in the order
    // ColourEnvironment declares them.
    ColourEnvironment env;
    // Passed in as a value, so the outcome is the same whether the test runs in a terminal or in a
    // pipe.
    bool terminal;
    bool expected;
  } rows[] = {
      {.name = "terminal with TERM",
       .env = {.term = "xterm-256color"},
       .terminal = true,
       .expected = true},
      {.name = "not a terminal", .env = {.term = "xterm"}, .terminal = false, .expected = false},
      {.name = "dumb terminal", .env = {.term = "dumb"}, .terminal = true, .expected = false},
      {.name = "TERM unset", .env = {}, .terminal = true, .expected = false},
      {.name = "TERM unset in CI", .env = {.ci = "true"}, .terminal = true, .expected = true},
      {.name = "TERM unset, CI empty", .env = {.ci = ""}, .terminal = true, .expected = true},
      {.name = "NO_COLOR set",
       .env = {.no_color = "1", .term = "xterm"},
       .terminal = true,
       .expected = false},
      {.name = "NO_COLOR empty",
       .env = {.no_color = "", .term = "xterm"},
       .terminal = true,
       .expected = true},
      {.name = "CLICOLOR 0",
       .env = {.clicolor = "0", .term = "xterm"},
       .terminal = true,
       .expected = false},
      {.name = "CLICOLOR 1",
       .env = {.clicolor = "1", .term = "xterm"},
       .terminal = true,
       .expected = true},
      {.name = "CLICOLOR 1 not a terminal",
       .env = {.clicolor = "1", .term = "xterm"},
       .terminal = false,
       .expected = false},
      {.name = "CLICOLOR_FORCE to a pipe",
       .env = {.clicolor_force = "1"},
       .terminal = false,
       .expected = true},
      {.name = "CLICOLOR_FORCE over NO_COLOR",
       .env = {.clicolor_force = "1", .no_color = "1", .clicolor = "0", .term = "dumb"},
       .terminal = false,
       .expected = true},
      {.name = "CLICOLOR_FORCE empty",
       .env = {.clicolor_force = ""},
       .terminal = false,
       .expected = true},
      {.name = "CLICOLOR_FORCE 0",
       .env = {.clicolor_force = "0", .term = "xterm"},
       .terminal = true,
       .expected = true},
      {.name = "CLICOLOR_FORCE 0 to a pipe",
       .env = {.clicolor_force = "0", .term = "xterm"},
       .terminal = false,
       .expected = false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(should_colour(row.env, row.terminal), row.expected);
  }
}

// The styles are written out as escape sequences: 1;31 is bold red for the error label, 1;4 bold
// underlined for headings, 1 bold for names, 32 green for valid values and the tip, 33 yellow for
// the rejected value. Each styled piece ends with its own reset, so the brackets, commas and
// quotes around it stay plain.
TEST(CliText, ColouredTextsStyleLabelsNamesAndValues) {
  // Values are matched with regard to case, so "Tabs" is refused, yet it is close enough to "tabs"
  // for the tip to suggest that.
  auto error = parse(formatter_command(), {"--indent-style", "Tabs"}, Colour::Always);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().err,
            "\x1b[1;31merror:\x1b[0m invalid value '\x1b[33mTabs\x1b[0m' for "
            "'\x1b[1m--indent-style <INDENT_STYLE>\x1b[0m'\n"
            "  [possible values: \x1b[32mspaces\x1b[0m, \x1b[32mtabs\x1b[0m]\n"
            "\n"
            "  \x1b[32mtip:\x1b[0m a similar value exists: '\x1b[32mtabs\x1b[0m'\n"
            "\n"
            "\x1b[1;4mUsage:\x1b[0m \x1b[1mvessun-fmt\x1b[0m [OPTIONS] [FILE]\n"
            "\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
  // Columns are measured without the escape sequences.
  auto help = parse(password_command(), {"-h"}, Colour::Always);
  ASSERT_FALSE(help.ok());
  // The visible part of "  -V, --version" is 15 characters, so the descriptions start after 17,
  // and the four blanks after --stdin make up for its shorter name.
  EXPECT_EQ(help.error().out,
            "A password tool for Vessun\n"
            "\n"
            "\x1b[1;4mUsage:\x1b[0m \x1b[1mvessun-passwd\x1b[0m [OPTIONS]\n"
            "\n"
            "\x1b[1;4mOptions:\x1b[0m\n"
            "  \x1b[1m-s\x1b[0m, \x1b[1m--stdin\x1b[0m    Read passwords from stdin (one password "
            "per line) instead of prompting the user\n"
            "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m     Print help\n"
            "  \x1b[1m-V\x1b[0m, \x1b[1m--version\x1b[0m  Print version\n");
  // The same refused value without colour: not a single escape byte may be left in the message.
  auto plain = parse(formatter_command(), {"--indent-style", "Tabs"}, Colour::Never);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace common::cli
