/*
 * Builds the Command values that the parser's tests pass to parse(). The functions returning a
 * Command make a new one on each call and share no state, so one test row cannot affect another.
 * The order of the push_back calls matters for positionals, because values from the command line
 * fill them in that order. Ids, defaults and lists of possible values appear again as text in the
 * expected results of cli_test.cpp, so a change here needs a matching change there.
 */
#pragma once

// Command definitions shaped like those of the programs, so that the parser's
// tests exercise every kind of argument the programs declare.

#include "common/cli.hpp"

namespace common::cli::testing {

// Arity::None is what makes the argument a flag: it takes no value, so "--check=true" is reported
// as an unexpected value. Callers pass 0 as short_name for a flag that has only a long form.
inline Arg flag(std::string id, std::string long_name, char short_name, std::string help) {
  return Arg{.id = std::move(id),
             .long_name = std::move(long_name),
             .short_name = short_name,
             .help = std::move(help),
             .arity = Arity::None};
}

// Sets no version, and the tests rely on that: "--version" and "-V" must be rejected here as
// unexpected arguments.
inline Command formatter_command() {
  Command c{.name = "vessun-fmt", .about = "A formatter for vessun.conf files"};
  // Not required, so the usage line shows it in brackets as "[FILE]". It takes one value; with "a
  // b" the second word is an error.
  c.args.push_back({.id = "file",
                    .positional = true,
                    .value_name = "FILE",
                    .help = "File to format (reads from stdin if not provided)"});
  // Defaults are written as text and must pass the argument's own value check, otherwise parse()
  // ends the process. Without a value_name, messages show the id in capitals, here
  // "<INDENT_WIDTH>".
  c.args.push_back({.id = "indent_width",
                    .long_name = "indent-width",
                    .help = "Indentation width",
                    .default_values = {"4"},
                    .value = {.kind = ValueKind::Unsigned}});
  // The order of the possible values is the order in which error messages list them: "spaces,
  // tabs".
  c.args.push_back({.id = "indent_style",
                    .long_name = "indent-style",
                    .help = "Indentation style",
                    .default_values = {"spaces"},
                    .value = {.kind = ValueKind::Enum,
                              .possible = {{"spaces", "Use spaces for indentation"},
                                           {"tabs", "Use tabs for indentation"}}}});
  c.args.push_back(
      {.id = "quote_style",
       .long_name = "quote-style",
       .help = "Quote style for string values",
       .default_values = {"auto"},
       .value = {.kind = ValueKind::Enum,
                 .possible = {{"auto", "Use bare strings when possible, quoted when necessary"},
                              {"always-double", "Always use double-quoted strings"}}}});
  c.args.push_back(
      flag("no_normalize_quotes", "no-normalize-quotes", 0, "Don't normalize quoting"));
  c.args.push_back({.id = "max_blank_lines",
                    .long_name = "max-blank-lines",
                    .help = "Maximum number of consecutive blank lines to preserve",
                    .default_values = {"2"},
                    .value = {.kind = ValueKind::Unsigned}});
  c.args.push_back(
      flag("no_trailing_newline", "no-trailing-newline", 0, "Don't add trailing newline"));
  c.args.push_back(flag("sort_directives", "sort-directives", 0,
                        "Sort directives alphabetically within blocks"));
  c.args.push_back(
      flag("check", "check", 0, "Check if input is already formatted (exit 1 if not)"));
  c.args.push_back(flag("in_place", "in-place", 'i', "Edit file in place"));
  // No value kind is given, so any text will do, even the empty one from "--output=", but it must
  // still be valid UTF-8.
  c.args.push_back({.id = "output",
                    .long_name = "output",
                    .short_name = 'o',
                    .help = "Write output to file (default: stdout)"});
  return c;
}

inline Command translator_command() {
  Command c{.name = "vessun-kdl2vessun",
            .about =
                "A utility that attempts to convert Vessun 2 KDL configuration to Vessun 3 "
                "\"vessun.conf\" configuration",
            .version = "3.0.0-rc.11"};
  // Must be pushed before the output argument: "in.kdl out.conf" gives the first word to this one.
  // Positionals without a value_name are shown by their id unchanged, as "<input>".
  c.args.push_back({.id = "input",
                    .positional = true,
                    .help = "The name of an input file, containing Vessun 2 KDL configuration",
                    .required = true});
  c.args.push_back(
      {.id = "output",
       .positional = true,
       .help = "The name of an output file, containing Vessun 3 \"vessun.conf\" configuration",
       .required = true});
  return c;
}

inline Command launcher_command() {
  Command c{.name = "vessun-serve", .about = "Utility command to start up a basic HTTP server"};
  c.args.push_back({.id = "listen_ip",
                    .long_name = "listen-ip",
                    .short_name = 'l',
                    .help = "The listening IP to use",
                    .default_values = {"127.0.0.1"}});
  // Both bounds belong to the range: 0 and 65535 are accepted, -1 and 65536 are not.
  c.args.push_back({.id = "port",
                    .long_name = "port",
                    .short_name = 'p',
                    .help = "The port to use",
                    .default_values = {"3000"},
                    .value = {.kind = ValueKind::Range, .min = 0, .max = 65535}});
  c.args.push_back({.id = "root",
                    .long_name = "root",
                    .short_name = 'r',
                    .help = "The root directory to serve",
                    .default_values = {"."}});
  // Each occurrence adds one value, so "-c a:b --credential c:d" yields two. With no default, the
  // id is absent from the result when the option is not used.
  c.args.push_back({.id = "credential",
                    .long_name = "credential",
                    .short_name = 'c',
                    .help = "Basic authentication credentials for authorized users. The "
                            "credential value must be in the form \"${user}:${hashed_password}\"",
                    .repeat = Repeat::Append});
  c.args.push_back(flag("disable_brute_protection", "disable-brute-protection", 0,
                        "Whether to disable brute-force password protection"));
  c.args.push_back(
      flag("forward_proxy", "forward-proxy", 0, "Whether to start the server as a forward proxy"));
  c.args.push_back(
      flag("disable_console_log", "disable-console-log", 0, "Whether to disable console logs"));
  c.args.push_back(
      flag("directory_listing", "directory-listing", 'd', "Whether to enable directory listings"));
  // OneOrMore lets one occurrence take several values and Append joins the occurrences, so
  // "--index a.html --index b.html c.html" yields three. The three defaults then drop out
  // entirely.
  c.args.push_back({.id = "index",
                    .long_name = "index",
                    .short_name = 'i',
                    .help = "Index filenames to try when a request path resolves to a directory",
                    .default_values = {"index.html", "index.htm", "index.xhtml"},
                    .arity = Arity::OneOrMore,
                    .repeat = Repeat::Append});
  // Takes a value, unlike the flags above: turning it off needs "--compress false", and a bare
  // "--compress" is an error.
  c.args.push_back({.id = "compress",
                    .long_name = "compress",
                    .help = "Whether to enable on-the-fly response body compression",
                    .default_values = {"true"},
                    .value = {.kind = ValueKind::Bool}});
  return c;
}

inline Command password_command() {
  Command c{
      .name = "vessun-passwd", .about = "A password tool for Vessun", .version = "3.0.0-rc.11"};
  c.args.push_back(flag("stdin", "stdin", 's',
                        "Read passwords from stdin (one password per line) instead of prompting "
                        "the user"));
  return c;
}

inline Command precompressor_command() {
  Command c{.name = "vessun-precompress",
            .about = "A utility that precompresses static files for Vessun",
            .version = "3.0.0-rc.11"};
  // ValueKind::Path admits bytes that are not valid UTF-8, which the other arguments refuse.
  c.args.push_back({.id = "assets",
                    .positional = true,
                    .value_name = "ASSETS",
                    .help = "The path to the static assets (it can be a directory or a file)",
                    .required = true,
                    .arity = Arity::OneOrMore,
                    .repeat = Repeat::Append,
                    .value = {.kind = ValueKind::Path}});
  // KeepFirst turns a repeat into something harmless: "-t 8 -t2" leaves 8, where an option without
  // a repeat setting would report an error.
  c.args.push_back({.id = "threads",
                    .long_name = "threads",
                    .short_name = 't',
                    .help = "The number of threads to use for compression",
                    .default_values = {"64"},
                    .repeat = Repeat::KeepFirst,
                    .value = {.kind = ValueKind::Unsigned}});
  return c;
}

}  // namespace common::cli::testing
