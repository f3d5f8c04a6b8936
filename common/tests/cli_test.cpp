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
  std::map<std::string, std::string> items;
  for (const auto& [id, count] : matches.occurrences) {
    if (count > 0) {
      items[id];
    }
  }
  for (const auto& [id, values] : matches.values) {
    std::string joined;
    for (const auto& value : values) {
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
  if (!tip.empty()) {
    out += "\n  tip: " + tip + "\n";
  }
  return out + "\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
}

constexpr const char* kFormatterUsage = "vessun-fmt [OPTIONS] [FILE]";
constexpr const char* kLauncherUsage = "vessun-serve [OPTIONS]";

TEST(Cli, AcceptsEverySyntaxOfValuesAndFlags) {
  const std::string fmt_defaults = "indent_style=spaces indent_width=4 max_blank_lines=2";
  const std::string serve_defaults = "listen_ip=127.0.0.1 port=3000 root=.";
  const std::string serve_index = "index=index.html,index.htm,index.xhtml";
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string expected;
  } rows[] = {
      {formatter_command, {}, fmt_defaults + " quote_style=auto"},
      {formatter_command,
       {"--indent-width", "8"},
       "indent_style=spaces indent_width=8 max_blank_lines=2 quote_style=auto"},
      {formatter_command,
       {"--indent-width=8", "--max-blank-lines=+0"},
       "indent_style=spaces indent_width=8 max_blank_lines=+0 quote_style=auto"},
      {formatter_command,
       {"--indent-width", "18446744073709551615"},
       "indent_style=spaces indent_width=18446744073709551615 max_blank_lines=2 quote_style=auto"},
      {formatter_command,
       {"--indent-style", "tabs", "--quote-style=always-double"},
       "indent_style=tabs indent_width=4 max_blank_lines=2 quote_style=always-double"},
      // Short options: separate value, attached value, "=" and grouping.
      {formatter_command, {"-o", "out"}, fmt_defaults + " output=out quote_style=auto"},
      {formatter_command, {"-oout"}, fmt_defaults + " output=out quote_style=auto"},
      {formatter_command, {"-o=out"}, fmt_defaults + " output=out quote_style=auto"},
      {formatter_command,
       {"-io", "out", "file"},
       "file=file in_place " + fmt_defaults + " output=out quote_style=auto"},
      {formatter_command,
       {"-iofile"},
       "in_place " + fmt_defaults + " output=file quote_style=auto"},
      // "--" ends the options; a lone "-" is an ordinary value.
      {formatter_command, {"--", "--check"}, "file=--check " + fmt_defaults + " quote_style=auto"},
      {formatter_command, {"-"}, "file=- " + fmt_defaults + " quote_style=auto"},
      {formatter_command, {"-o", "-"}, fmt_defaults + " output=- quote_style=auto"},
      {formatter_command, {"--output="}, fmt_defaults + " output= quote_style=auto"},
      {formatter_command, {""}, "file= " + fmt_defaults + " quote_style=auto"},
      {formatter_command,
       {"--check", "file", "--sort-directives"},
       "check file=file " + fmt_defaults + " quote_style=auto sort_directives"},
      {launcher_command, {}, "compress=true " + serve_index + " " + serve_defaults},
      {launcher_command,
       {"-dp80"},
       "compress=true directory_listing " + serve_index + " listen_ip=127.0.0.1 port=80 root=."},
      {launcher_command,
       {"--port", "0", "--compress", "false", "-l", "::1"},
       "compress=false " + serve_index + " listen_ip=::1 port=0 root=."},
      {launcher_command,
       {"--port=+65535"},
       "compress=true " + serve_index + " listen_ip=127.0.0.1 port=+65535 root=."},
      // One-or-more values run up to the next argument starting with "-";
      // any occurrence replaces the defaults.
      {launcher_command,
       {"--index", "a.html", "--index", "b.html", "c.html"},
       "compress=true index=a.html,b.html,c.html " + serve_defaults},
      {launcher_command,
       {"-i", "a", "-", "b", "-d"},
       "compress=true directory_listing index=a,-,b " + serve_defaults},
      {launcher_command, {"--index=a", "-ib"}, "compress=true index=a,b " + serve_defaults},
      {launcher_command,
       {"-c", "a:b", "--credential", "c:d", "-c=e"},
       "compress=true credential=a:b,c:d,e " + serve_index + " " + serve_defaults},
      {launcher_command,
       {"--root", "C:\\www\\ä"},
       "compress=true " + serve_index + " listen_ip=127.0.0.1 port=3000 root=C:\\www\\ä"},
      {translator_command, {"in.kdl", "out.conf"}, "input=in.kdl output=out.conf"},
      {translator_command, {"--", "-in", "-"}, "input=-in output=-"},
      {password_command, {"-s"}, "stdin"},
      {password_command, {}, ""},
      // Every positional value goes to the one-or-more positional; a repeated
      // option that keeps the first value still checks the later ones.
      {precompressor_command, {"a", "-t", "8", "b", "-t2", "c"}, "assets=a,b,c threads=8"},
      {precompressor_command, {"a"}, "assets=a threads=64"},
      {precompressor_command, {"--", "-t", "1"}, "assets=-t,1 threads=64"},
      // Paths are bytes: any of them, as a positional and after "--" alike.
      {precompressor_command, {"a\xff", "--", "-\xc3("}, "assets=a\xff,-\xc3( threads=64"},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& arg : row.args) {
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    auto result = parse(row.command(), row.args, Colour::Never);
    ASSERT_TRUE(result.ok()) << result.error().err;
    EXPECT_EQ(dump(result.value()), row.expected);
  }
}

TEST(Cli, ReportsEveryKindOfCommandLineError) {
  const std::string width = "'--indent-width <INDENT_WIDTH>'";
  const std::string port = "'--port <PORT>'";
  const std::string style_values = "\n  [possible values: spaces, tabs]";
  const std::string bool_values = "\n  [possible values: true, false]";
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string usage;
    std::string message;
    std::string tip;
  } rows[] = {
      // Unknown options and extra positionals.
      {formatter_command, {"--foo"}, kFormatterUsage, "unexpected argument '--foo' found", ""},
      {formatter_command, {"--foo=1"}, kFormatterUsage, "unexpected argument '--foo' found", ""},
      {formatter_command,
       {"--chek"},
       kFormatterUsage,
       "unexpected argument '--chek' found",
       "a similar argument exists: '--check'"},
      {formatter_command,
       {"--indent-widht", "2"},
       kFormatterUsage,
       "unexpected argument '--indent-widht' found",
       "a similar argument exists: '--indent-width'"},
      {formatter_command,
       {"--hepl"},
       kFormatterUsage,
       "unexpected argument '--hepl' found",
       "a similar argument exists: '--help'"},
      {formatter_command,
       {"--version"},
       kFormatterUsage,
       "unexpected argument '--version' found",
       ""},
      {formatter_command, {"-V"}, kFormatterUsage, "unexpected argument '-V' found", ""},
      {formatter_command, {"-ix"}, kFormatterUsage, "unexpected argument '-x' found", ""},
      {formatter_command, {"-é"}, kFormatterUsage, "unexpected argument '-é' found", ""},
      {formatter_command, {"a", "b"}, kFormatterUsage, "unexpected argument 'b' found", ""},
      {formatter_command, {"-5"}, kFormatterUsage, "unexpected argument '-5' found", ""},
      {launcher_command, {"x"}, kLauncherUsage, "unexpected argument 'x' found", ""},
      // Missing values.
      {formatter_command,
       {"--indent-width"},
       kFormatterUsage,
       "a value is required for " + width + " but none was supplied",
       ""},
      {formatter_command,
       {"--indent-width", "--check"},
       kFormatterUsage,
       "a value is required for " + width + " but none was supplied",
       ""},
      {formatter_command,
       {"-o"},
       kFormatterUsage,
       "a value is required for '--output <OUTPUT>' but none was supplied",
       ""},
      {formatter_command,
       {"--indent-style"},
       kFormatterUsage,
       "a value is required for '--indent-style <INDENT_STYLE>' but none was supplied" +
           style_values,
       ""},
      {launcher_command,
       {"--index", "-d"},
       kLauncherUsage,
       "a value is required for '--index <INDEX>...' but none was supplied",
       ""},
      {launcher_command,
       {"--compress"},
       kLauncherUsage,
       "a value is required for '--compress <COMPRESS>' but none was supplied" + bool_values,
       ""},
      // A value for a flag.
      {formatter_command,
       {"--check=true"},
       kFormatterUsage,
       "unexpected value 'true' for '--check' found; no more were expected",
       ""},
      {formatter_command,
       {"-i=yes"},
       kFormatterUsage,
       "unexpected value 'yes' for '--in-place' found; no more were expected",
       ""},
      {formatter_command,
       {"--help=all"},
       kFormatterUsage,
       "unexpected value 'all' for '--help' found; no more were expected",
       ""},
      // Invalid values with the value parser's reason.
      {formatter_command,
       {"--indent-width", "x"},
       kFormatterUsage,
       "invalid value 'x' for " + width + ": invalid digit found in string",
       ""},
      {formatter_command,
       {"--indent-width", "-5"},
       kFormatterUsage,
       "invalid value '-5' for " + width + ": invalid digit found in string",
       ""},
      {formatter_command,
       {"--indent-width=-0"},
       kFormatterUsage,
       "invalid value '-0' for " + width + ": invalid digit found in string",
       ""},
      {formatter_command,
       {"--indent-width="},
       kFormatterUsage,
       "invalid value '' for " + width + ": cannot parse integer from empty string",
       ""},
      {formatter_command,
       {"--indent-width", "+"},
       kFormatterUsage,
       "invalid value '+' for " + width + ": invalid digit found in string",
       ""},
      {formatter_command,
       {"--indent-width", " 4"},
       kFormatterUsage,
       "invalid value ' 4' for " + width + ": invalid digit found in string",
       ""},
      {formatter_command,
       {"--indent-width", "18446744073709551616"},
       kFormatterUsage,
       "invalid value '18446744073709551616' for " + width +
           ": number too large to fit in target type",
       ""},
      // Enumerations list their values and suggest a close one.
      {formatter_command,
       {"--indent-style", "Tabs"},
       kFormatterUsage,
       "invalid value 'Tabs' for '--indent-style <INDENT_STYLE>'" + style_values,
       "a similar value exists: 'tabs'"},
      {formatter_command,
       {"--quote-style", "double"},
       kFormatterUsage,
       "invalid value 'double' for '--quote-style <QUOTE_STYLE>'\n"
       "  [possible values: auto, always-double]",
       ""},
      {launcher_command,
       {"--compress", "yes"},
       kLauncherUsage,
       "invalid value 'yes' for '--compress <COMPRESS>'" + bool_values,
       ""},
      {launcher_command,
       {"--compress=True"},
       kLauncherUsage,
       "invalid value 'True' for '--compress <COMPRESS>'" + bool_values,
       "a similar value exists: 'true'"},
      // Integer ranges.
      {launcher_command,
       {"--port", "65536"},
       kLauncherUsage,
       "invalid value '65536' for " + port + ": 65536 is not in 0..=65535",
       ""},
      {launcher_command,
       {"-p", "-1"},
       kLauncherUsage,
       "invalid value '-1' for " + port + ": -1 is not in 0..=65535",
       ""},
      {launcher_command,
       {"--port=99999999999999999999"},
       kLauncherUsage,
       "invalid value '99999999999999999999' for " + port +
           ": number too large to fit in target type",
       ""},
      {launcher_command,
       {"--port=-99999999999999999999"},
       kLauncherUsage,
       "invalid value '-99999999999999999999' for " + port +
           ": number too small to fit in target type",
       ""},
      {launcher_command,
       {"--port", "80x"},
       kLauncherUsage,
       "invalid value '80x' for " + port + ": invalid digit found in string",
       ""},
      // Repeats.
      {formatter_command,
       {"--check", "--check"},
       kFormatterUsage,
       "the argument '--check' cannot be used multiple times",
       ""},
      {formatter_command,
       {"-ii"},
       kFormatterUsage,
       "the argument '--in-place' cannot be used multiple times",
       ""},
      {formatter_command,
       {"--indent-width", "4", "--indent-width=5"},
       kFormatterUsage,
       "the argument " + width + " cannot be used multiple times",
       ""},
      {launcher_command,
       {"-d", "--directory-listing"},
       kLauncherUsage,
       "the argument '--directory-listing' cannot be used multiple times",
       ""},
      {precompressor_command,
       {"a", "-t", "8", "-t", "x"},
       "vessun-precompress [OPTIONS] <ASSETS>...",
       "invalid value 'x' for '--threads <THREADS>': invalid digit found in string",
       ""},
      // Missing required arguments, all of them listed.
      {translator_command,
       {},
       "vessun-kdl2vessun <input> <output>",
       "the following required arguments were not provided:\n  <input>\n  <output>",
       ""},
      {translator_command,
       {"in.kdl"},
       "vessun-kdl2vessun <input> <output>",
       "the following required arguments were not provided:\n  <output>",
       ""},
      {translator_command,
       {"in.kdl", "out.conf", "extra"},
       "vessun-kdl2vessun <input> <output>",
       "unexpected argument 'extra' found",
       ""},
      {precompressor_command,
       {"-t", "4"},
       "vessun-precompress [OPTIONS] <ASSETS>...",
       "the following required arguments were not provided:\n  <ASSETS>...",
       ""},
      // Invalid UTF-8 anywhere, even in a value nobody would check.
      {formatter_command,
       {"--output", "a\xff"},
       kFormatterUsage,
       "invalid UTF-8 was detected in one or more arguments",
       ""},
      {translator_command,
       {"\xc3(", "out"},
       "vessun-kdl2vessun <input> <output>",
       "invalid UTF-8 was detected in one or more arguments",
       ""},
      // Where paths are bytes, everything else is still text.
      {precompressor_command,
       {"a\xff", "-t", "\xff"},
       "vessun-precompress [OPTIONS] <ASSETS>...",
       "invalid UTF-8 was detected in one or more arguments",
       ""},
      {precompressor_command,
       {"a", "--threads=\xff"},
       "vessun-precompress [OPTIONS] <ASSETS>...",
       "invalid UTF-8 was detected in one or more arguments",
       ""},
      // The first fault in command-line order wins, even over --help.
      {formatter_command,
       {"--foo", "-h"},
       kFormatterUsage,
       "unexpected argument '--foo' found",
       ""},
  };
  for (const auto& row : rows) {
    std::string joined;
    for (const auto& arg : row.args) {
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    auto result = parse(row.command(), row.args, Colour::Never);
    ASSERT_FALSE(result.ok()) << dump(result.value());
    EXPECT_EQ(result.error().status, 2);
    EXPECT_EQ(result.error().out, "");
    EXPECT_EQ(result.error().err, report(row.usage, row.message, row.tip));
  }
}

TEST(Cli, HugeUnknownOptionIsReportedWithoutSuggestion) {
  const std::string name = "--" + std::string(1 << 20, 'c');
  auto result = parse(formatter_command(), {name}, Colour::Never);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().err,
            report(kFormatterUsage, "unexpected argument '" + name + "' found"));
}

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

TEST(Cli, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  const struct {
    std::function<Command()> command;
    std::vector<std::string> args;
    std::string starts_with;
  } rows[] = {
      {translator_command, {"--version"}, "vessun-kdl2vessun 3.0.0-rc.11\n"},
      {password_command, {"-V"}, "vessun-passwd 3.0.0-rc.11\n"},
      {precompressor_command, {"a", "-V"}, "vessun-precompress 3.0.0-rc.11\n"},
      {formatter_command, {"-h"}, "A formatter for vessun.conf files\n\nUsage: vessun-fmt"},
      {formatter_command, {"--help"}, "A formatter for vessun.conf files\n\nUsage: vessun-fmt"},
      // Help comes before checks of what is missing or later on the line.
      {translator_command, {"-h", "--nonsense"}, "A utility that"},
      {launcher_command, {"-dh"}, "Utility command"},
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
    EXPECT_EQ(result.error().out.substr(0, row.starts_with.size()), row.starts_with);
  }
  auto version = parse(translator_command(), {"-V"}, Colour::Never);
  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error().out, "vessun-kdl2vessun 3.0.0-rc.11\n");
}

TEST(Cli, TypedGettersReadCheckedValues) {
  auto fmt = parse(formatter_command(), {"--indent-width=+08", "--check"}, Colour::Never);
  ASSERT_TRUE(fmt.ok());
  EXPECT_EQ(fmt.value().get_unsigned("indent_width"), 8u);
  EXPECT_EQ(fmt.value().get_unsigned("max_blank_lines"), 2u);
  EXPECT_TRUE(fmt.value().flag("check"));
  EXPECT_FALSE(fmt.value().flag("in_place"));
  EXPECT_EQ(fmt.value().get("file"), std::nullopt);
  EXPECT_TRUE(fmt.value().get_all("file").empty());

  auto serve = parse(launcher_command(), {"-p", "65535", "--compress", "false"}, Colour::Never);
  ASSERT_TRUE(serve.ok());
  EXPECT_EQ(serve.value().get_int("port"), 65535);
  EXPECT_EQ(serve.value().get_bool("compress"), false);
  EXPECT_TRUE(serve.value().occurred("port"));
  EXPECT_FALSE(serve.value().occurred("root"));
  EXPECT_EQ(serve.value().get("root"), ".");
}

TEST(Cli, UnsignedWidthBoundsTheValue) {
  Command command{.name = "tool"};
  command.args.push_back(
      {.id = "level", .long_name = "level", .value = {.kind = ValueKind::Unsigned, .bits = 8}});
  const struct {
    std::string value;
    std::string fault;
  } rows[] = {
      {"255", ""},
      {"+0255", ""},
      {"256", "number too large to fit in target type"},
      {"-1", "invalid digit found in string"},
      {"99999999999999999999999", "number too large to fit in target type"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    auto result = parse(command, {"--level", row.value}, Colour::Never);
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

TEST(CliDeathTest, DefaultThatFailsItsValueParserIsAProgramFault) {
  Command command{.name = "tool"};
  command.args.push_back({.id = "count",
                          .long_name = "count",
                          .default_values = {"-1"},
                          .value = {.kind = ValueKind::Unsigned}});
  EXPECT_EXIT((void)parse(command, {}, Colour::Never), ::testing::ExitedWithCode(101),
              "Invalid default of the argument count");
}

TEST(CliDeathTest, ParseOrExitPrintsAndEndsWithTheStatus) {
  const Command command = translator_command();
  std::string name = "vessun-kdl2vessun";
  std::string bad = "--bad";
  std::string version = "--version";
  char* bad_argv[] = {name.data(), bad.data(), nullptr};
  char* version_argv[] = {name.data(), version.data(), nullptr};
  EXPECT_EXIT(parse_or_exit(command, 2, bad_argv), ::testing::ExitedWithCode(2),
              "error: unexpected argument '--bad' found");
  EXPECT_EXIT(parse_or_exit(command, 2, version_argv), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace common::cli
