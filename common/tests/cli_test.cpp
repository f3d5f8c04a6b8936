/*
 * Checks the command-line parser from outside, by comparing its complete output with expected
 * text. Most tests are tables: each row builds a command, passes its arguments to parse() and
 * compares either the values, flattened to one line by dump(), or the error text, rebuilt by
 * report(). A result that is not ok carries an exit status and separate texts for standard output
 * and standard error, and help and version requests arrive that way too, with status 0. The death
 * tests at the end cover the paths that end the process, which run in a child process.
 */
#include "common/cli.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "cli_commands.hpp"

namespace common::cli {
namespace {

using testing::formatter_command;
using testing::launcher_command;
using testing::password_command;
using testing::precompressor_command;
using testing::translator_command;

// The parsed values as one line: "id=a,b" per argument with values, a bare
// "id" per flag that occurred, in id order.
std::string dump(const Matches& matches) {
  std::string out;
  // Flags and valued arguments come from two separate maps of the parser; merging them into one
  // sorted map gives a fixed order. Ids are compared byte by byte, so "in_place" comes before
  // "indent_style", because the underscore sorts before small letters.
  std::map<std::string, std::string> items;
  for (const auto& [id, count] : matches.occurrences) {
    if (count > 0) {
      // Creates the entry with an empty text, which prints as the bare id. If the argument also
      // has values, the next loop overwrites the entry.
      items[id];
    }
  }
  // Defaults are listed here as well, although they have no occurrence, which is why the expected
  // lines contain arguments nobody typed.
  for (const auto& [id, values] : matches.values) {
    std::string joined;
    for (const auto& value : values) {
      // The text is empty only before the first value, so that one gets "=" and later ones get
      // ",". This also holds for empty values: "--output=" prints as "output=", which differs from
      // a bare flag.
      joined += (joined.empty() ? "=" : ",") + value;
    }
    items[id] = joined;
  }
  for (const auto& [id, values] : items) {
    out += (out.empty() ? "" : " ") + id + values;
  }
  return out;
}

// The full report of a command-line error, as it must reach standard error.
std::string report(const std::string& usage, const std::string& message,
                   const std::string& tip = "") {
  std::string out = "error: " + message + "\n";
  // An empty tip means that the report must not contain one. Since whole reports are compared, a
  // suggestion the parser adds unexpectedly fails the test.
  if (!tip.empty()) {
    out += "\n  tip: " + tip + "\n";
  }
  return out + "\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
}

// "[OPTIONS]" stands for all the optional options together, so adding another one to the command
// leaves this line unchanged.
constexpr const char* kFormatterUsage = "vessun-fmt [OPTIONS] [FILE]";
constexpr const char* kLauncherUsage = "vessun-serve [OPTIONS]";

// Each row gives a command line that must parse and the complete line dump() must produce,
// defaults included. Values keep the text that was typed: "--port=+65535" yields "port=+65535",
// and turning it into a number is left to the typed getters. In "-iofile" the "i" is a flag, so
// reading goes on to "o", which takes the rest, "file", as its value. In "-dp80" the same rule
// gives the flag "directory_listing" and port 80.
TEST(Cli, AcceptsEverySyntaxOfValuesAndFlags) {
  // Leaves out quote_style, because "output" sorts between max_blank_lines and quote_style and
  // rows with "-o" have to insert it there.
  const std::string fmt_defaults = "indent_style=spaces indent_width=4 max_blank_lines=2";
  const std::string serve_defaults = "listen_ip=127.0.0.1 port=3000 root=.";
  // Kept apart from the other defaults because rows that pass "--index" replace it while the rest
  // stays the same.
  const std::string serve_index = "index=index.html,index.htm,index.xhtml";
  // The command is held as a function, so each row is parsed against a newly built Command. The
  // arguments do not include the program's name, and a row without .args stands for an empty
  // command line. Rows must list ids in the sorted order of dump(), whatever the order on the
  // command line.
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string expected;
  } rows[] = {
      {.command = formatter_command, .expected = fmt_defaults + " quote_style=auto"},
      {.command = formatter_command,
       .args = {"--indent-width", "8"},
       .expected = "indent_style=spaces indent_width=8 max_blank_lines=2 quote_style=auto"},
      {.command = formatter_command,
       .args = {"--indent-width=8", "--max-blank-lines=+0"},
       .expected = "indent_style=spaces indent_width=8 max_blank_lines=+0 quote_style=auto"},
      {.command = formatter_command,
       .args = {"--indent-width", "18446744073709551615"},
       .expected = "indent_style=spaces indent_width=18446744073709551615 max_blank_lines=2 "
                   "quote_style=auto"},
      {.command = formatter_command,
       .args = {"--indent-style", "tabs", "--quote-style=always-double"},
       .expected = "indent_style=tabs indent_width=4 max_blank_lines=2 quote_style=always-double"},
      // Short options: separate value, attached value, "=" and grouping.
      {.command = formatter_command,
       .args = {"-o", "out"},
       .expected = fmt_defaults + " output=out quote_style=auto"},
      {.command = formatter_command,
       .args = {"-oout"},
       .expected = fmt_defaults + " output=out quote_style=auto"},
      {.command = formatter_command,
       .args = {"-o=out"},
       .expected = fmt_defaults + " output=out quote_style=auto"},
      {.command = formatter_command,
       .args = {"-io", "out", "file"},
       .expected = "file=file in_place " + fmt_defaults + " output=out quote_style=auto"},
      {.command = formatter_command,
       .args = {"-iofile"},
       .expected = "in_place " + fmt_defaults + " output=file quote_style=auto"},
      // "--" ends the options; a lone "-" is an ordinary value.
      {.command = formatter_command,
       .args = {"--", "--check"},
       .expected = "file=--check " + fmt_defaults + " quote_style=auto"},
      {.command = formatter_command,
       .args = {"-"},
       .expected = "file=- " + fmt_defaults + " quote_style=auto"},
      {.command = formatter_command,
       .args = {"-o", "-"},
       .expected = fmt_defaults + " output=- quote_style=auto"},
      {.command = formatter_command,
       .args = {"--output="},
       .expected = fmt_defaults + " output= quote_style=auto"},
      {.command = formatter_command,
       .args = {""},
       .expected = "file= " + fmt_defaults + " quote_style=auto"},
      {.command = formatter_command,
       .args = {"--check", "file", "--sort-directives"},
       .expected = "check file=file " + fmt_defaults + " quote_style=auto sort_directives"},
      {.command = launcher_command,
       .expected = "compress=true " + serve_index + " " + serve_defaults},
      {.command = launcher_command,
       .args = {"-dp80"},
       .expected = "compress=true directory_listing " + serve_index +
                   " listen_ip=127.0.0.1 port=80 root=."},
      {.command = launcher_command,
       .args = {"--port", "0", "--compress", "false", "-l", "::1"},
       .expected = "compress=false " + serve_index + " listen_ip=::1 port=0 root=."},
      {.command = launcher_command,
       .args = {"--port=+65535"},
       .expected = "compress=true " + serve_index + " listen_ip=127.0.0.1 port=+65535 root=."},
      // One-or-more values run up to the next argument starting with "-";
      // any occurrence replaces the defaults.
      {.command = launcher_command,
       .args = {"--index", "a.html", "--index", "b.html", "c.html"},
       .expected = "compress=true index=a.html,b.html,c.html " + serve_defaults},
      {.command = launcher_command,
       .args = {"-i", "a", "-", "b", "-d"},
       .expected = "compress=true directory_listing index=a,-,b " + serve_defaults},
      {.command = launcher_command,
       .args = {"--index=a", "-ib"},
       .expected = "compress=true index=a,b " + serve_defaults},
      {.command = launcher_command,
       .args = {"-c", "a:b", "--credential", "c:d", "-c=e"},
       .expected = "compress=true credential=a:b,c:d,e " + serve_index + " " + serve_defaults},
      {.command = launcher_command,
       .args = {"--root", "C:\\www\\ä"},
       .expected =
           "compress=true " + serve_index + " listen_ip=127.0.0.1 port=3000 root=C:\\www\\ä"},
      {.command = translator_command,
       .args = {"in.kdl", "out.conf"},
       .expected = "input=in.kdl output=out.conf"},
      {.command = translator_command, .args = {"--", "-in", "-"}, .expected = "input=-in output=-"},
      {.command = password_command, .args = {"-s"}, .expected = "stdin"},
      {.command = password_command},
      // Every positional value goes to the one-or-more positional; a repeated
      // option that keeps the first value still checks the later ones.
      {.command = precompressor_command,
       .args = {"a", "-t", "8", "b", "-t2", "c"},
       .expected = "assets=a,b,c threads=8"},
      {.command = precompressor_command, .args = {"a"}, .expected = "assets=a threads=64"},
      {.command = precompressor_command,
       .args = {"--", "-t", "1"},
       .expected = "assets=-t,1 threads=64"},
      // Paths are bytes: any of them, as a positional and after "--" alike.
      {.command = precompressor_command,
       .args = {"a\xff", "--", "-\xc3("},
       .expected = "assets=a\xff,-\xc3( threads=64"},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& arg : row.args) {
      // Brackets keep the borders of arguments visible in a failure message: an empty argument
      // shows as "[]", and one holding a space cannot be taken for two.
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    // Colour::Never keeps the reports plain, so that they can be compared with ordinary strings.
    auto result = parse(row.command(), row.args, Colour::Never);
    // Must be an ASSERT, since the next line reads the value, which is there only on success. A
    // row that fails to parse therefore ends the whole test, while a wrong value in the next check
    // lets the remaining rows run.
    ASSERT_TRUE(result.ok()) << result.error().err;
    EXPECT_EQ(dump(result.value()), row.expected);
  }
}

// Each row gives a command line that must fail, with the usage line, message and tip expected in
// the report. What follows an option decides the kind of error: "--indent-width --check" lacks a
// value, whereas in "--indent-width -5" the "-5" is taken as the value and then fails as a number.
// On its own, "-5" is an unexpected argument. In the group "-ix" the "i" is accepted and only "-x"
// is reported.
TEST(Cli, ReportsEveryKindOfCommandLineError) {
  // Messages name an option by its long form and placeholder even if the short form was typed, so
  // "-ii" is reported as "--in-place".
  const std::string width = "'--indent-width <INDENT_WIDTH>'";
  // The port distinguishes two failures: 65536 can be read but lies outside the range, so the
  // message names the range, while 99999999999999999999 does not fit the integer type at all. A
  // negative number is read with its sign here, so -1 is out of range, whereas an unsigned option
  // calls the minus sign an invalid digit.
  const std::string port = "'--port <PORT>'";
  // Starts with a line break because it is appended straight to a message. The list appears both
  // when the value is missing and when it is wrong.
  const std::string style_values = "\n  [possible values: spaces, tabs]";
  const std::string bool_values = "\n  [possible values: true, false]";
  // An omitted tip is checked too: "Tabs" is close enough to suggest "tabs", but "double" must
  // bring no suggestion of "always-double". For unsigned values the limit is tested from both
  // sides: the table of accepted lines holds 18446744073709551615, the largest 64-bit number, and
  // this one holds the number after it.
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string usage;
    std::string message;
    std::string tip;
  } rows[] = {
      // Unknown options and extra positionals.
      {.command = formatter_command,
       .args = {"--foo"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--foo' found"},
      {.command = formatter_command,
       .args = {"--foo=1"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--foo' found"},
      {.command = formatter_command,
       .args = {"--chek"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--chek' found",
       .tip = "a similar argument exists: '--check'"},
      {.command = formatter_command,
       .args = {"--indent-widht", "2"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--indent-widht' found",
       .tip = "a similar argument exists: '--indent-width'"},
      {.command = formatter_command,
       .args = {"--hepl"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--hepl' found",
       .tip = "a similar argument exists: '--help'"},
      {.command = formatter_command,
       .args = {"--version"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--version' found"},
      {.command = formatter_command,
       .args = {"-V"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '-V' found"},
      {.command = formatter_command,
       .args = {"-ix"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '-x' found"},
      {.command = formatter_command,
       .args = {"-é"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '-é' found"},
      {.command = formatter_command,
       .args = {"a", "b"},
       .usage = kFormatterUsage,
       .message = "unexpected argument 'b' found"},
      {.command = formatter_command,
       .args = {"-5"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '-5' found"},
      {.command = launcher_command,
       .args = {"x"},
       .usage = kLauncherUsage,
       .message = "unexpected argument 'x' found"},
      // Missing values.
      {.command = formatter_command,
       .args = {"--indent-width"},
       .usage = kFormatterUsage,
       .message = "a value is required for " + width + " but none was supplied"},
      {.command = formatter_command,
       .args = {"--indent-width", "--check"},
       .usage = kFormatterUsage,
       .message = "a value is required for " + width + " but none was supplied"},
      {.command = formatter_command,
       .args = {"-o"},
       .usage = kFormatterUsage,
       .message = "a value is required for '--output <OUTPUT>' but none was supplied"},
      {.command = formatter_command,
       .args = {"--indent-style"},
       .usage = kFormatterUsage,
       .message = "a value is required for '--indent-style <INDENT_STYLE>' but none was supplied" +
                  style_values},
      {.command = launcher_command,
       .args = {"--index", "-d"},
       .usage = kLauncherUsage,
       .message = "a value is required for '--index <INDEX>...' but none was supplied"},
      {.command = launcher_command,
       .args = {"--compress"},
       .usage = kLauncherUsage,
       .message =
           "a value is required for '--compress <COMPRESS>' but none was supplied" + bool_values},
      // A value for a flag.
      {.command = formatter_command,
       .args = {"--check=true"},
       .usage = kFormatterUsage,
       .message = "unexpected value 'true' for '--check' found; no more were expected"},
      {.command = formatter_command,
       .args = {"-i=yes"},
       .usage = kFormatterUsage,
       .message = "unexpected value 'yes' for '--in-place' found; no more were expected"},
      {.command = formatter_command,
       .args = {"--help=all"},
       .usage = kFormatterUsage,
       .message = "unexpected value 'all' for '--help' found; no more were expected"},
      // Invalid values with the value parser's reason.
      {.command = formatter_command,
       .args = {"--indent-width", "x"},
       .usage = kFormatterUsage,
       .message = "invalid value 'x' for " + width + ": invalid digit found in string"},
      {.command = formatter_command,
       .args = {"--indent-width", "-5"},
       .usage = kFormatterUsage,
       .message = "invalid value '-5' for " + width + ": invalid digit found in string"},
      {.command = formatter_command,
       .args = {"--indent-width=-0"},
       .usage = kFormatterUsage,
       .message = "invalid value '-0' for " + width + ": invalid digit found in string"},
      {.command = formatter_command,
       .args = {"--indent-width="},
       .usage = kFormatterUsage,
       .message = "invalid value '' for " + width + ": cannot parse integer from empty string"},
      {.command = formatter_command,
       .args = {"--indent-width", "+"},
       .usage = kFormatterUsage,
       .message = "invalid value '+' for " + width + ": invalid digit found in string"},
      {.command = formatter_command,
       .args = {"--indent-width", " 4"},
       .usage = kFormatterUsage,
       .message = "invalid value ' 4' for " + width + ": invalid digit found in string"},
      {.command = formatter_command,
       .args = {"--indent-width", "18446744073709551616"},
       .usage = kFormatterUsage,
       .message = "invalid value '18446744073709551616' for " + width +
                  ": number too large to fit in target type"},
      // Enumerations list their values and suggest a close one.
      {.command = formatter_command,
       .args = {"--indent-style", "Tabs"},
       .usage = kFormatterUsage,
       .message = "invalid value 'Tabs' for '--indent-style <INDENT_STYLE>'" + style_values,
       .tip = "a similar value exists: 'tabs'"},
      {.command = formatter_command,
       .args = {"--quote-style", "double"},
       .usage = kFormatterUsage,
       .message = "invalid value 'double' for '--quote-style <QUOTE_STYLE>'\n"
                  "  [possible values: auto, always-double]"},
      {.command = launcher_command,
       .args = {"--compress", "yes"},
       .usage = kLauncherUsage,
       .message = "invalid value 'yes' for '--compress <COMPRESS>'" + bool_values},
      {.command = launcher_command,
       .args = {"--compress=True"},
       .usage = kLauncherUsage,
       .message = "invalid value 'True' for '--compress <COMPRESS>'" + bool_values,
       .tip = "a similar value exists: 'true'"},
      // Integer ranges.
      {.command = launcher_command,
       .args = {"--port", "65536"},
       .usage = kLauncherUsage,
       .message = "invalid value '65536' for " + port + ": 65536 is not in 0..=65535"},
      {.command = launcher_command,
       .args = {"-p", "-1"},
       .usage = kLauncherUsage,
       .message = "invalid value '-1' for " + port + ": -1 is not in 0..=65535"},
      {.command = launcher_command,
       .args = {"--port=99999999999999999999"},
       .usage = kLauncherUsage,
       .message = "invalid value '99999999999999999999' for " + port +
                  ": number too large to fit in target type"},
      {.command = launcher_command,
       .args = {"--port=-99999999999999999999"},
       .usage = kLauncherUsage,
       .message = "invalid value '-99999999999999999999' for " + port +
                  ": number too small to fit in target type"},
      {.command = launcher_command,
       .args = {"--port", "80x"},
       .usage = kLauncherUsage,
       .message = "invalid value '80x' for " + port + ": invalid digit found in string"},
      // Repeats.
      {.command = formatter_command,
       .args = {"--check", "--check"},
       .usage = kFormatterUsage,
       .message = "the argument '--check' cannot be used multiple times"},
      {.command = formatter_command,
       .args = {"-ii"},
       .usage = kFormatterUsage,
       .message = "the argument '--in-place' cannot be used multiple times"},
      {.command = formatter_command,
       .args = {"--indent-width", "4", "--indent-width=5"},
       .usage = kFormatterUsage,
       .message = "the argument " + width + " cannot be used multiple times"},
      {.command = launcher_command,
       .args = {"-d", "--directory-listing"},
       .usage = kLauncherUsage,
       .message = "the argument '--directory-listing' cannot be used multiple times"},
      {.command = precompressor_command,
       .args = {"a", "-t", "8", "-t", "x"},
       .usage = "vessun-precompress [OPTIONS] <ASSETS>...",
       .message = "invalid value 'x' for '--threads <THREADS>': invalid digit found in string"},
      // Missing required arguments, all of them listed.
      {.command = translator_command,
       .usage = "vessun-kdl2vessun <input> <output>",
       .message = "the following required arguments were not provided:\n  <input>\n  <output>"},
      {.command = translator_command,
       .args = {"in.kdl"},
       .usage = "vessun-kdl2vessun <input> <output>",
       .message = "the following required arguments were not provided:\n  <output>"},
      {.command = translator_command,
       .args = {"in.kdl", "out.conf", "extra"},
       .usage = "vessun-kdl2vessun <input> <output>",
       .message = "unexpected argument 'extra' found"},
      {.command = precompressor_command,
       .args = {"-t", "4"},
       .usage = "vessun-precompress [OPTIONS] <ASSETS>...",
       .message = "the following required arguments were not provided:\n  <ASSETS>..."},
      // Invalid UTF-8 anywhere, even in a value nobody would check.
      {.command = formatter_command,
       .args = {"--output", "a\xff"},
       .usage = kFormatterUsage,
       .message = "invalid UTF-8 was detected in one or more arguments"},
      {.command = translator_command,
       .args = {"\xc3(", "out"},
       .usage = "vessun-kdl2vessun <input> <output>",
       .message = "invalid UTF-8 was detected in one or more arguments"},
      // Where paths are bytes, everything else is still text.
      {.command = precompressor_command,
       .args = {"a\xff", "-t", "\xff"},
       .usage = "vessun-precompress [OPTIONS] <ASSETS>...",
       .message = "invalid UTF-8 was detected in one or more arguments"},
      {.command = precompressor_command,
       .args = {"a", "--threads=\xff"},
       .usage = "vessun-precompress [OPTIONS] <ASSETS>...",
       .message = "invalid UTF-8 was detected in one or more arguments"},
      // The first fault in command-line order wins, even over --help.
      {.command = formatter_command,
       .args = {"--foo", "-h"},
       .usage = kFormatterUsage,
       .message = "unexpected argument '--foo' found"},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& arg : row.args) {
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    auto result = parse(row.command(), row.args, Colour::Never);
    // If the line parses after all, the failure message shows what the parser made of it. The
    // ASSERT also protects the reads of error() below.
    ASSERT_FALSE(result.ok()) << dump(result.value());
    // Status 2 marks a mistake on the command line, as opposed to 0 for help and version and 101
    // for a faulty command definition.
    EXPECT_EQ(result.error().status, 2);
    // Nothing may reach standard output on an error, so that a program's piped output is not mixed
    // with the report.
    EXPECT_EQ(result.error().out, "");
    EXPECT_EQ(result.error().err, report(row.usage, row.message, row.tip));
  }
}

// The name is 1048576 letters long plus the two dashes. The report must quote it in full and offer
// no tip, so the search for similar names has to cope with such a length and find nothing close.
TEST(Cli, HugeUnknownOptionIsReportedWithoutSuggestion) {
  const std::string name = "--" + std::string(1 << 20, 'c');
  auto result = parse(formatter_command(), {name}, Colour::Never);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().err,
            report(kFormatterUsage, "unexpected argument '" + name + "' found"));
}

// Spells the report out instead of calling report(), which builds the expected text elsewhere. If
// the parser and that helper were changed together, the other tests would still agree with each
// other, and this one would fail.
TEST(Cli, ErrorReportHasTheDocumentedShape) {
  auto result = parse(formatter_command(), {"--chek"}, Colour::Never);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().err,
            "error: unexpected argument '--chek' found\n"
            "\n"
            "  tip: a similar argument exists: '--check'\n"
            "\n"
            "Usage: vessun-fmt [OPTIONS] [FILE]\n"
            "\n"
            "For more information, try '--help'.\n");
}

// Help and version requests come back as results that are not ok, so a caller has a single path
// for printing and ending. They also stop the parsing: the translator answers "--version" although
// both its required files are missing, and "-h --nonsense" shows help without reaching the unknown
// option. In "-dh" the request is found inside a group of short options.
TEST(Cli, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  // Only the beginning of the output is given, so the rows do not depend on the layout of the
  // argument list further down in the help.
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string starts_with;
  } rows[] = {
      {.command = translator_command,
       .args = {"--version"},
       .starts_with = "vessun-kdl2vessun 3.0.0-rc.11\n"},
      {.command = password_command, .args = {"-V"}, .starts_with = "vessun-passwd 3.0.0-rc.11\n"},
      {.command = precompressor_command,
       .args = {"a", "-V"},
       .starts_with = "vessun-precompress 3.0.0-rc.11\n"},
      {.command = formatter_command,
       .args = {"-h"},
       .starts_with = "A formatter for vessun.conf files\n\nUsage: vessun-fmt"},
      {.command = formatter_command,
       .args = {"--help"},
       .starts_with = "A formatter for vessun.conf files\n\nUsage: vessun-fmt"},
      // Help comes before checks of what is missing or later on the line.
      {.command = translator_command,
       .args = {"-h", "--nonsense"},
       .starts_with = "A utility that"},
      {.command = launcher_command, .args = {"-dh"}, .starts_with = "Utility command"},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& arg : row.args) {
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    auto result = parse(row.command(), row.args, Colour::Never);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, 0);
    EXPECT_EQ(result.error().err, "");
    // If the output is shorter than the expected beginning, substr returns what there is and the
    // comparison fails normally.
    EXPECT_EQ(result.error().out.substr(0, row.starts_with.size()), row.starts_with);
  }
  // The rows above compare only a beginning; this check proves that nothing follows the name, the
  // version and the line break.
  auto version = parse(translator_command(), {"-V"}, Colour::Never);
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error().out, "vessun-kdl2vessun 3.0.0-rc.11\n");
}

// The getters convert the stored text on reading, and the ids passed to them are those of the
// command definitions, with underscores, not the long names with dashes.
TEST(Cli, TypedGettersReadCheckedValues) {
  // "+08" checks that the sign and the leading zero are accepted and that the number is read as
  // decimal 8.
  auto fmt = parse(formatter_command(), {"--indent-width=+08", "--check"}, Colour::Never);
  ASSERT_TRUE(fmt.ok());
  EXPECT_EQ(fmt.value().get_unsigned("indent_width"), 8u);
  // Not given on the command line, so this reads the default text "2" through the same conversion.
  EXPECT_EQ(fmt.value().get_unsigned("max_blank_lines"), 2u);
  EXPECT_TRUE(fmt.value().flag("check"));
  EXPECT_FALSE(fmt.value().flag("in_place"));
  // An optional argument without a default has no value at all, which differs from an empty one:
  // passing "" as the file would give an empty text.
  EXPECT_EQ(fmt.value().get("file"), std::nullopt);
  EXPECT_TRUE(fmt.value().get_all("file").empty());

  // 65535 is the upper bound of the port's range and must still be accepted.
  auto serve = parse(launcher_command(), {"-p", "65535", "--compress", "false"}, Colour::Never);
  ASSERT_TRUE(serve.ok());
  EXPECT_EQ(serve.value().get_int("port"), 65535);
  EXPECT_EQ(serve.value().get_bool("compress"), false);
  EXPECT_TRUE(serve.value().occurred("port"));
  // occurred() tells a typed value from a default: root was not typed, yet get() below still
  // returns its default ".".
  EXPECT_FALSE(serve.value().occurred("root"));
  EXPECT_EQ(serve.value().get("root"), ".");
}

// With 8 bits the largest value is 255. The limit applies to the number and not to its length, so
// "+0255" passes while "256" fails. The long row of nines exceeds even 64 bits and must give the
// same message as 256.
TEST(Cli, UnsignedWidthBoundsTheValue) {
  Command command{.name = "tool"};
  // The formatter's options leave .bits out and accept numbers up to the 64-bit limit, so the
  // narrower width must come from this setting.
  command.args.push_back(
      {.id = "level", .long_name = "level", .value = {.kind = ValueKind::Unsigned, .bits = 8}});
  const struct {
    std::string value;
    std::string fault;
  } rows[] = {
      {.value = "255"},
      {.value = "+0255"},
      {.value = "256", .fault = "number too large to fit in target type"},
      {.value = "-1", .fault = "invalid digit found in string"},
      {.value = "99999999999999999999999", .fault = "number too large to fit in target type"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    auto result = parse(command, {"--level", row.value}, Colour::Never);
    // An empty fault marks a value that must be accepted. The continue is needed because such a
    // result has no error for the checks below to read.
    if (row.fault.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().err;
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().err,
              report("tool [OPTIONS]",
                     "invalid value '" + row.value + "' for '--level <LEVEL>': " + row.fault));
  }
}

// A required option is written out in the usage line, and with no optional ones declared
// "[OPTIONS]" disappears. The positional is optional and takes several values, hence "[rest]...",
// and leaving it out is no error, so only "--name <NAME>" is listed as missing.
TEST(Cli, RequiredOptionShowsInUsage) {
  Command command{.name = "tool"};
  command.args.push_back({.id = "name", .long_name = "name", .required = true});
  command.args.push_back({.id = "rest", .positional = true, .arity = Arity::OneOrMore});
  auto result = parse(command, {}, Colour::Never);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().err,
            report("tool --name <NAME> [rest]...",
                   "the following required arguments were not provided:\n  --name <NAME>"));
}

// A default that its own value check refuses is a mistake in the program and not by its user, so
// parse() ends the process with status 101 instead of returning an error. Here "-1" is not a valid
// unsigned number.
TEST(CliDeathTest, DefaultThatFailsItsValueParserIsAProgramFault) {
  Command command{.name = "tool"};
  command.args.push_back({.id = "count",
                          .long_name = "count",
                          .default_values = {"-1"},
                          .value = {.kind = ValueKind::Unsigned}});
  // The empty command line makes the parser fall back on the default. EXPECT_EXIT runs the call in
  // a child process, so the exit does not end the test run, and matches the text against the
  // child's standard error.
  EXPECT_EXIT((void)parse(command, {}, Colour::Never), ::testing::ExitedWithCode(101),
              "Invalid default of the argument count");
}

// parse_or_exit() takes the argument count and array of main(), with the program's name first, and
// itself prints the text and exits where parse() would return an error.
TEST(CliDeathTest, ParseOrExitPrintsAndEndsWithTheStatus) {
  const Command command = translator_command();
  // The arrays below hold plain pointers into these strings, so the strings must be named
  // variables that outlive both calls. They are not const because argv has writable characters.
  std::string name = "vessun-kdl2vessun";
  std::string bad = "--bad";
  std::string version = "--version";
  // The closing null pointer follows the convention of main() and is not counted, so the count
  // passed below is 2.
  char* bad_argv[] = {name.data(), bad.data(), nullptr};
  char* version_argv[] = {name.data(), version.data(), nullptr};
  EXPECT_EXIT(parse_or_exit(command, 2, bad_argv), ::testing::ExitedWithCode(2),
              "error: unexpected argument '--bad' found");
  // The pattern is matched against standard error only, while the version goes to standard output.
  // The empty pattern matches anything, so this line checks just the status.
  EXPECT_EXIT(parse_or_exit(command, 2, version_argv), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace common::cli
