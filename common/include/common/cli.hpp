#pragma once

// The declarative command-line parser every program uses. A program describes
// its command and arguments; the parser checks the command line, prints help,
// version and usage errors, and hands back the values it found.
//
//   cli::Command command{.name = "vessun-fmt", .about = "A formatter ..."};
//   command.args.push_back({.id = "check", .long_name = "check",
//                           .help = "Check if ...", .arity = cli::Arity::None});
//   cli::Matches m = cli::parse_or_exit(command, argc, argv);
//   if (m.flag("check")) ...

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace common::cli {

// One accepted value of an enumeration, with the help text shown for it.
struct PossibleValue {
  std::string name;
  std::string help;
};

enum class ValueKind {
  // Any text that is valid UTF-8.
  Text,
  // A file path: any bytes, since that is what a path is on this platform.
  // Exempt from the UTF-8 check when given as an argument of its own (a
  // positional, or an option's value after a space), not when attached to
  // an option ("--out=…").
  Path,
  // Decimal digits with an optional leading "+", below 2^bits; "-" is rejected.
  Unsigned,
  // A signed decimal integer within [min, max].
  Range,
  // Exactly "true" or "false".
  Bool,
  // One of `possible`, compared case-sensitively.
  Enum,
};

struct ValueSpec {
  ValueKind kind = ValueKind::Text;
  unsigned bits = 64;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::vector<PossibleValue> possible;
};

// How many values one occurrence takes.
enum class Arity {
  // A flag.
  None,
  One,
  // Consumes the following arguments up to the next one that starts with "-".
  OneOrMore,
};

// What a second occurrence of the argument does.
enum class Repeat {
  Error,
  Append,
  KeepFirst,
};

struct Arg {
  // Snake case; the key for Matches and, for a positional without a value
  // name, its name in usage ("<id>").
  std::string id;
  // Kebab case without the leading "--"; empty for none.
  std::string long_name;
  // Zero for none.
  char short_name = 0;
  // True for a positional argument (no long or short name); positionals are
  // taken in the order they are declared.
  bool positional = false;
  // Upper snake case, shown in usage and help; defaults to the upper-cased id.
  std::string value_name;
  std::string help;
  // Shown instead of `help` by --help when not empty.
  std::string long_help;
  // Defaults, given as text and checked by the same value parser as typed
  // text. Used when the argument does not occur.
  std::vector<std::string> default_values;
  bool required = false;
  Arity arity = Arity::One;
  Repeat repeat = Repeat::Error;
  ValueSpec value;
};

struct Command {
  std::string name;
  std::string about;
  // Shown instead of `about` by --help when not empty.
  std::string long_about;
  // When set, -V/--version prints "NAME VERSION".
  std::optional<std::string> version;
  std::vector<Arg> args;
};

// The values found, by argument id. Typed getters read values that the
// parser has already checked against the argument's ValueSpec.
class Matches {
 public:
  // True when the flag occurred at least once.
  bool flag(const std::string& id) const;
  // True when the argument occurred on the command line (defaults aside).
  bool occurred(const std::string& id) const;
  // The first value (typed or default), or nothing.
  std::optional<std::string> get(const std::string& id) const;
  // Every value in command-line order (or the defaults).
  std::vector<std::string> get_all(const std::string& id) const;
  // The first value read as an unsigned or signed integer, or a boolean.
  std::optional<std::uint64_t> get_unsigned(const std::string& id) const;
  std::optional<std::int64_t> get_int(const std::string& id) const;
  std::optional<bool> get_bool(const std::string& id) const;

  // Filled by the parser.
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, unsigned> occurrences;
};

// The end of the program that the command line decided: help or version text
// for standard output (status 0) or an error for standard error (status 2).
struct Exit {
  int status = 0;
  std::string out;
  std::string err;
};

// The environment variables that decide colour; nothing for an unset one.
struct ColourEnvironment {
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  std::optional<std::string> ci;

  // The variables of the running process.
  static ColourEnvironment from_process();
};

// True when a stream should be coloured: CLICOLOR_FORCE other than "0" forces
// colour; otherwise NO_COLOR non-empty, CLICOLOR "0", a stream that is not a
// terminal, TERM "dumb", or TERM unset outside CI turn it off.
bool should_colour(const ColourEnvironment& env, bool is_terminal);

enum class Colour {
  // Decided by should_colour() for the stream each text goes to.
  Auto,
  Never,
  Always,
};

// Parses arguments (without the program name). With Colour::Auto, colour
// follows the terminal conventions (CLICOLOR, CLICOLOR_FORCE, NO_COLOR, TERM,
// CI) for the stream each text goes to.
Result<Matches, Exit> parse(const Command& command, const std::vector<std::string>& args,
                            Colour colour = Colour::Auto);

// parse() over argv[1..]; prints an Exit's text on its stream and ends the
// process with its status.
Matches parse_or_exit(const Command& command, int argc, char** argv);

}  // namespace common::cli
