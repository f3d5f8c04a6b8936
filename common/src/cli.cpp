/*
 * Turns a program's arguments into checked values as its command description lays down, or into an
 * exit status with the text to print. parse() settles colour separately for the two output streams
 * and hands over to a Parser, which goes through the arguments once, left to right, sharing one
 * cursor between its steps. A step that decides the program's end returns an Exit, and the first
 * one stops the parse. Required arguments are looked for and defaults filled in only once all
 * arguments are taken. Values stay strings: their check happens during the parse, and the typed
 * getters of Matches parse them again.
 */
#include "common/cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "cli_text.hpp"
#include "common/platform.hpp"
#include "common/system.hpp"
#include "common/utf8.hpp"

namespace common::cli {

namespace {

using text::Paint;

// Why a decimal integer could not be read; the texts are the usual wording of
// integer parsers, which users of such tools recognise.
enum class IntFault {
  Empty,
  InvalidDigit,
  TooLarge,
  TooSmall,
};

std::string_view int_fault_text(IntFault fault) {
  switch (fault) {
    case IntFault::Empty:
      return "cannot parse integer from empty string";
    case IntFault::InvalidDigit:
      return "invalid digit found in string";
    case IntFault::TooLarge:
      return "number too large to fit in target type";
    case IntFault::TooSmall:
      return "number too small to fit in target type";
  }
  // Each fault returns inside the switch; this line only gives the function a value on the path
  // after it.
  return "";
}

// Reads ASCII digits up to `limit`. A bad digit is reported before an
// overflow that only later digits would cause, and vice versa, in reading order.
Result<std::uint64_t, IntFault> read_digits(std::string_view digits, std::uint64_t limit,
                                            IntFault overflow) {
  // The limit must be at least 9, or limit - digit below would wrap around. No digits at all give
  // 0, so callers rule out an empty text and a bare sign first.
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return IntFault::InvalidDigit;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit > limit without computing a product that could overflow. With limit
    // 255 and value 25, the digit 5 gives 250 / 10 = 25 and passes, while 6 gives 249 / 10 = 24
    // and overflows.
    if (value > (limit - digit) / 10) {
      return overflow;
    }
    value = value * 10 + digit;
  }
  return value;
}

// An optional "+" and decimal digits; a "-" is an invalid digit, so a negative
// number can never wrap around to a large one.
Result<std::uint64_t, IntFault> parse_unsigned(std::string_view text, unsigned bits) {
  if (text.empty()) {
    return IntFault::Empty;
  }
  // Without this a lone sign would lose its "+" below and be read as 0.
  if (text == "+") {
    return IntFault::InvalidDigit;
  }
  if (text[0] == '+') {
    text.remove_prefix(1);
  }
  // A shift by 64 is undefined, so the full width has its own case. For 8 bits the limit is 256 -
  // 1 = 255.
  const std::uint64_t limit = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
  return read_digits(text, limit, IntFault::TooLarge);
}

// Reads the magnitude as unsigned and applies the sign last, so that the whole int64 range, its
// minimum included, can be read.
Result<std::int64_t, IntFault> parse_signed(std::string_view text) {
  if (text.empty()) {
    return IntFault::Empty;
  }
  if (text == "+" || text == "-") {
    return IntFault::InvalidDigit;
  }
  const bool negative = text[0] == '-';
  if (text[0] == '+' || negative) {
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
  // The negative side reaches one further than the positive: "-9223372036854775808" is accepted,
  // the same digits without the sign are too large. Overflow after a "-" is reported as too small.
  auto magnitude = read_digits(text, negative ? kMaxMagnitude : kMaxMagnitude - 1,
                               negative ? IntFault::TooSmall : IntFault::TooLarge);
  if (!magnitude.ok()) {
    return magnitude.error();
  }
  if (!negative) {
    return static_cast<std::int64_t>(magnitude.value());
  }
  // The magnitude of INT64_MIN has no positive int64 twin, so negate unsigned.
  return static_cast<std::int64_t>(0 - magnitude.value());
}

// Optimal string alignment distance: edits, with a swap of neighbours as one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i bytes of a into the first j bytes of b. The table
  // takes (a + 1) * (b + 1) entries, so callers should keep both short. Bytes are compared, so
  // replacing one multi-byte character can cost more than one edit.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The last two bytes are the same pair in reverse order: "hlep" becomes "help" for 1 here,
      // where two substitutions would cost 2. The guard on i and j keeps the indexes from going
      // below 0.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The candidate closest to what was typed, when it is close: at most one edit
// for every three characters of the candidate.
std::optional<std::string> closest(std::string_view typed,
                                   const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const auto& candidate : candidates) {
    // The distance is at least the difference in length; skipping the far
    // ones also keeps a huge argument from costing a huge table.
    const std::size_t gap = typed.size() > candidate.size() ? typed.size() - candidate.size()
                                                            : candidate.size() - typed.size();
    // For the candidate "version" (7 bytes) a gap of 2 passes, as 6 <= 7, and a gap of 3 is
    // skipped, as 9 > 7.
    if (gap * 3 > candidate.size()) {
      continue;
    }
    const std::size_t distance = edit_distance(typed, candidate);
    // The strict comparison keeps the earlier candidate on a tie. A candidate shorter than three
    // bytes can match only exactly, since one edit already counts 3.
    if (distance * 3 <= candidate.size() && (!best || distance < best_distance)) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

// What is wrong with the command line: the text after "error: " and a tip.
struct Fault {
  // The message may run over several lines, as the list of missing arguments does.
  std::string message;
  // Empty when there is nothing similar to suggest.
  std::string tip;
};

Fault invalid_utf8() { return {"invalid UTF-8 was detected in one or more arguments", ""}; }

// State of one parse. The command and the arguments are held by reference, and positionals_ points
// into the command's list, so both must outlive the parser and stay unchanged. run() moves the
// matches out and leaves the cursors at their end, so a parser serves one run.
class Parser {
 public:
  Parser(const Command& command, const std::vector<std::string>& args, Paint out, Paint err)
      : command_(command), args_(args), out_(out), err_(err) {
    for (const auto& arg : command_.args) {
      if (arg.positional) {
        positionals_.push_back(&arg);
      }
    }
  }

  Result<Matches, Exit> run();

 private:
  // Each step returns the end of the program it decided, if any.
  std::optional<Exit> long_option(std::string_view body);
  std::optional<Exit> short_cluster(std::string_view argument);
  std::optional<Exit> option_values(const Arg& arg, std::optional<std::string_view> attached);
  std::optional<Exit> record(const Arg& arg, const std::vector<std::string>& values);
  std::optional<Exit> positional(const std::string& value);
  std::optional<Exit> missing_required();
  void apply_defaults();

  // Counts only what the command line gave; defaults do not add to it. Looking up with find()
  // leaves no empty entry behind.
  unsigned count_of(const Arg& arg) const {
    const auto found = matches_.occurrences.find(arg.id);
    return found == matches_.occurrences.end() ? 0 : found->second;
  }
  std::optional<Fault> check_value(const Arg& arg, std::string_view value) const;
  std::string possible_line(const ValueSpec& spec) const;
  // Status 2 marks a wrong command line; the report goes to the error stream and the output text
  // stays empty.
  Exit fail(const Fault& fault) const {
    return Exit{2, "", text::error_report(command_, err_, fault.message, fault.tip)};
  }
  Exit help(bool long_form) const {
    return Exit{0, long_form ? text::long_help(command_, out_) : text::short_help(command_, out_),
                ""};
  }
  // The version is optional and is read here without a check, so callers test command_.version
  // first.
  Exit version() const { return Exit{0, command_.name + " " + *command_.version + "\n", ""}; }
  std::string quoted_invalid(std::string_view text) const {
    return text::concat({"'", err_.invalid(text), "'"});
  }
  std::string quoted_name(const Arg& arg) const {
    return text::concat({"'", err_.literal(text::display_name(arg)), "'"});
  }

  const Command& command_;
  const std::vector<std::string>& args_;
  Paint out_;
  Paint err_;
  std::vector<const Arg*> positionals_;
  // Index of the next argument to take. run() moves it past an argument before handling it, and
  // option_values() moves it on past the values it takes.
  std::size_t cursor_ = 0;
  // Index into positionals_ of the one that gets the next value; it stays on an argument that
  // takes one or more.
  std::size_t next_positional_ = 0;
  Matches matches_;
};

Result<Matches, Exit> Parser::run() {
  // Options must be text; what may be a path waits for check_value, which
  // knows whether it is one.
  const bool takes_paths =
      std::any_of(command_.args.begin(), command_.args.end(),
                  [](const Arg& a) { return a.value.kind == ValueKind::Path; });
  // Follows the same "--" rule as options_ended below, but in a pass of its own: every argument is
  // checked before the first is interpreted, so bad bytes are reported even when "--help" stands
  // before them.
  bool after_separator = false;
  for (const auto& argument : args_) {
    const bool option = !after_separator && argument.size() >= 2 && argument[0] == '-';
    after_separator = after_separator || argument == "--";
    // An attached value is part of its option's argument, so "--name=PATH" must be UTF-8 even for
    // a path. Other bytes pass only in an argument that does not count as an option here.
    if ((option || !takes_paths) && !utf8::is_valid(argument)) {
      return fail(invalid_utf8());
    }
  }
  bool options_ended = false;
  while (cursor_ < args_.size()) {
    const std::string& argument = args_[cursor_++];
    std::optional<Exit> end;
    // An empty argument and a lone "-" are positional values, and so is everything after the first
    // "--", a second "--" included.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      end = positional(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument[1] == '-') {
      end = long_option(std::string_view(argument).substr(2));
    } else {
      end = short_cluster(argument);
    }
    if (end) {
      return std::move(*end);
    }
  }
  // Comes after the loop, so help and version, which end the run inside it, work without the
  // required arguments.
  if (auto end = missing_required()) {
    return std::move(*end);
  }
  apply_defaults();
  return std::move(matches_);
}

// Splits at the first "=", so "--name=a=b" gives the name "name" and the value "a=b". "--name="
// attaches an empty value, which is not the same as none: the next argument is then left alone.
std::optional<Exit> Parser::long_option(std::string_view body) {
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  std::optional<std::string_view> attached;
  if (equals != std::string_view::npos) {
    attached = body.substr(equals + 1);
  }
  // Reads the attached value without a check, so it may be called only when there is one.
  const auto unexpected_value = [&](std::string_view shown) {
    return fail({"unexpected value " + quoted_invalid(*attached) + " for '" + err_.literal(shown) +
                     "' found; no more were expected",
                 ""});
  };
  // The built-in names are tested before the command's own list and win over an argument declared
  // with the same long name. "version" is built in only when the command has one.
  if (name == "help") {
    return attached ? unexpected_value("--help") : help(true);
  }
  if (name == "version" && command_.version) {
    return attached ? unexpected_value("--version") : version();
  }
  // Only the full name matches; an abbreviation ends up as an unexpected argument, at best with a
  // tip.
  const auto found = std::find_if(command_.args.begin(), command_.args.end(), [&](const Arg& a) {
    return !a.positional && !a.long_name.empty() && a.long_name == name;
  });
  if (found == command_.args.end()) {
    std::vector<std::string> names{"help"};
    if (command_.version) {
      names.push_back("version");
    }
    for (const auto& arg : command_.args) {
      if (!arg.positional && !arg.long_name.empty()) {
        names.push_back(arg.long_name);
      }
    }
    // The report leaves out an attached value, except when the name is empty: "--=x" is shown
    // whole. A bare "--" does not get here.
    const std::string shown = name.empty() ? "--" + std::string(body) : "--" + std::string(name);
    Fault fault{"unexpected argument " + quoted_invalid(shown) + " found", ""};
    if (auto similar = closest(name, names)) {
      fault.tip = "a similar argument exists: '" + err_.valid("--" + *similar) + "'";
    }
    return fail(fault);
  }
  if (found->arity == Arity::None) {
    return attached ? unexpected_value(text::display_name(*found)) : record(*found, {});
  }
  return option_values(*found, attached);
}

// Takes letters one by one until one needs a value, which claims the rest of the argument. With a
// flag v and an option o, "-vofile" records v and gives o the value "file"; "-vo" takes the value
// of o from the following arguments.
std::optional<Exit> Parser::short_cluster(std::string_view argument) {
  std::size_t at = 1;
  while (at < argument.size()) {
    // Arguments are valid UTF-8 by now, so decoding cannot fail.
    const std::size_t length = utf8::decode(argument, at)->length;
    const std::string_view letter = argument.substr(at, length);
    at += length;
    if (letter == "h") {
      return help(false);
    }
    if (letter == "V" && command_.version) {
      return version();
    }
    // A declared short name is compared with a single byte, so a multi-byte letter matches none
    // and is quoted whole in the report below.
    const auto found = std::find_if(command_.args.begin(), command_.args.end(), [&](const Arg& a) {
      return !a.positional && a.short_name != 0 && letter.size() == 1 && a.short_name == letter[0];
    });
    if (found == command_.args.end()) {
      return fail(
          {"unexpected argument " + quoted_invalid("-" + std::string(letter)) + " found", ""});
    }
    if (found->arity == Arity::None) {
      // A flag takes no value, so "-v=1" is refused here instead of "=" being reported as an
      // unknown letter.
      if (at < argument.size() && argument[at] == '=') {
        return fail({"unexpected value " + quoted_invalid(argument.substr(at + 1)) + " for " +
                         quoted_name(*found) + " found; no more were expected",
                     ""});
      }
      if (auto end = record(*found, {})) {
        return end;
      }
      continue;
    }
    std::string_view rest = argument.substr(at);
    // Only an empty rest sends option_values() to the following arguments. "-o=" is not empty at
    // this point and gives an empty attached value.
    if (rest.empty()) {
      return option_values(*found, std::nullopt);
    }
    // "-o=file" means the same as "-ofile".
    if (rest[0] == '=') {
      rest.remove_prefix(1);
    }
    return option_values(*found, rest);
  }
  return std::nullopt;
}

std::optional<Exit> Parser::option_values(const Arg& arg,
                                          std::optional<std::string_view> attached) {
  std::vector<std::string> values;
  // An attached value is the only one, even for an option that could take several.
  if (attached) {
    values.emplace_back(*attached);
  } else {
    // A following argument that starts with "-" is the next option, not a
    // value; a lone "-" is a value (a file named "-"), and so is a negative
    // number for a numeric option, which then gets the value parser's reason.
    const bool numeric =
        arg.value.kind == ValueKind::Unsigned || arg.value.kind == ValueKind::Range;
    // Must not be called with an empty string, which the loop below tests first. next[1] exists
    // because a lone "-" is settled before it.
    const auto is_value = [numeric](const std::string& next) {
      return next == "-" || next[0] != '-' || (numeric && next[1] >= '0' && next[1] <= '9');
    };
    // An option that takes several values goes on until something looks like an option, so it also
    // swallows arguments meant as positionals; "--" stops it.
    while (cursor_ < args_.size() && (args_[cursor_].empty() || is_value(args_[cursor_]))) {
      values.push_back(args_[cursor_++]);
      if (arg.arity == Arity::One) {
        break;
      }
    }
  }
  if (values.empty()) {
    return fail({"a value is required for " + quoted_name(arg) + " but none was supplied" +
                     possible_line(arg.value),
                 ""});
  }
  return record(arg, values);
}

// Counts one occurrence for each use of an option, however many values it brought. A flag has no
// values and leaves only its count.
std::optional<Exit> Parser::record(const Arg& arg, const std::vector<std::string>& values) {
  const unsigned count = count_of(arg);
  if (count > 0 && arg.repeat == Repeat::Error) {
    return fail({"the argument " + quoted_name(arg) + " cannot be used multiple times", ""});
  }
  // All values are checked before one is stored, those of a repeated option that will be dropped
  // included.
  for (const auto& value : values) {
    if (auto fault = check_value(arg, value)) {
      return fail(*fault);
    }
  }
  matches_.occurrences[arg.id] = count + 1;
  // Unless repeats append, the first use keeps its values and a later one only raises the count.
  if (!values.empty() && (count == 0 || arg.repeat == Repeat::Append)) {
    auto& stored = matches_.values[arg.id];
    stored.insert(stored.end(), values.begin(), values.end());
  }
  return std::nullopt;
}

std::optional<Exit> Parser::positional(const std::string& value) {
  // No positional is left to take the value. Its bytes may still be unchecked when the command
  // takes paths, so they are tested before being quoted.
  if (next_positional_ >= positionals_.size()) {
    if (!utf8::is_valid(value)) {
      return fail(invalid_utf8());
    }
    return fail({"unexpected argument " + quoted_invalid(value) + " found", ""});
  }
  const Arg& arg = *positionals_[next_positional_];
  if (auto fault = check_value(arg, value)) {
    return fail(*fault);
  }
  matches_.values[arg.id].push_back(value);
  // Unlike an option, a positional counts one occurrence for each value.
  ++matches_.occurrences[arg.id];
  // An argument that takes one or more keeps its place and receives all further positional values,
  // so one declared after it would get none.
  if (arg.arity != Arity::OneOrMore) {
    ++next_positional_;
  }
  return std::nullopt;
}

// Gathers all missing arguments into one report, each on a line of its own. Defaults do not count
// as given, so a required argument is reported even if it has one.
std::optional<Exit> Parser::missing_required() {
  std::string list;
  for (const auto& arg : command_.args) {
    if (arg.required && count_of(arg) == 0) {
      list += "\n  " + err_.valid(text::display_name(arg));
    }
  }
  if (list.empty()) {
    return std::nullopt;
  }
  return fail({"the following required arguments were not provided:" + list, ""});
}

// Fills in values but no occurrences: afterwards get() returns the default while occurred() still
// says false, which lets a program tell a default from a given value.
void Parser::apply_defaults() {
  for (const auto& arg : command_.args) {
    if (count_of(arg) != 0 || arg.default_values.empty()) {
      continue;
    }
    for (const auto& value : arg.default_values) {
      // A default the value parser rejects is a fault of the program itself.
      if (auto fault = check_value(arg, value)) {
        fatal("Invalid default of the argument " + arg.id, fault->message);
      }
    }
    matches_.values[arg.id] = arg.default_values;
  }
}

// Begins with a line feed so that it can be appended straight to a message, and is empty for a
// value that has no fixed list.
std::string Parser::possible_line(const ValueSpec& spec) const {
  const auto possible = text::possible_values(spec);
  if (possible.empty()) {
    return "";
  }
  std::string names;
  for (const auto& value : possible) {
    names += (names.empty() ? "" : ", ") + err_.valid(value.name);
  }
  return "\n  [possible values: " + names + "]";
}

std::optional<Fault> Parser::check_value(const Arg& arg, std::string_view value) const {
  // Must come before the UTF-8 test, since a path may hold other bytes.
  if (arg.value.kind == ValueKind::Path) {
    return std::nullopt;
  }
  // Must come before the prefix, which quotes the value in a message.
  if (!utf8::is_valid(value)) {
    return invalid_utf8();
  }
  const std::string prefix = "invalid value " + quoted_invalid(value) + " for " + quoted_name(arg);
  switch (arg.value.kind) {
    case ValueKind::Text:
    case ValueKind::Path:
      return std::nullopt;
    case ValueKind::Unsigned: {
      // With 8 bits, "300" is refused as too large at its second 0: the value 30 exceeds 255 / 10
      // = 25.
      auto parsed = parse_unsigned(value, arg.value.bits);
      if (parsed.ok()) {
        return std::nullopt;
      }
      return Fault{prefix + ": " + std::string(int_fault_text(parsed.error())), ""};
    }
    case ValueKind::Range: {
      auto parsed = parse_signed(value);
      if (!parsed.ok()) {
        return Fault{prefix + ": " + std::string(int_fault_text(parsed.error())), ""};
      }
      // Both bounds are allowed. The message shows the number as read, not as typed: "+012"
      // against 1 to 9 gives "12 is not in 1..=9".
      if (parsed.value() >= arg.value.min && parsed.value() <= arg.value.max) {
        return std::nullopt;
      }
      return Fault{prefix + ": " + std::to_string(parsed.value()) + " is not in " +
                       std::to_string(arg.value.min) + "..=" + std::to_string(arg.value.max),
                   ""};
    }
    case ValueKind::Bool:
    case ValueKind::Enum: {
      std::vector<std::string> names;
      for (const auto& possible : text::possible_values(arg.value)) {
        // The comparison is exact, letter case included. Reaching the end of the loop means
        // nothing matched, so names then holds the full list for the tip.
        if (possible.name == value) {
          return std::nullopt;
        }
        names.push_back(possible.name);
      }
      Fault fault{prefix + possible_line(arg.value), ""};
      if (auto similar = closest(value, names)) {
        fault.tip = "a similar value exists: '" + err_.valid(*similar) + "'";
      }
      return fault;
    }
  }
  return std::nullopt;
}

bool colour_for(Colour colour, int fd) {
  switch (colour) {
    case Colour::Never:
      return false;
    case Colour::Always:
      return true;
    case Colour::Auto:
      // The terminal test is made for the given descriptor, so redirecting one stream does not by
      // itself settle the colour of the other.
      return should_colour(ColourEnvironment::from_process(), ::isatty(fd) == 1);
  }
  return false;
}

}  // namespace

bool Matches::flag(const std::string& id) const { return occurred(id); }

bool Matches::occurred(const std::string& id) const {
  const auto found = occurrences.find(id);
  return found != occurrences.end() && found->second > 0;
}

// Returns the first value, whether given or default; for an option whose repeats append, that is
// the one from its first use.
std::optional<std::string> Matches::get(const std::string& id) const {
  const auto found = values.find(id);
  if (found == values.end() || found->second.empty()) {
    return std::nullopt;
  }
  return found->second.front();
}

std::vector<std::string> Matches::get_all(const std::string& id) const {
  const auto found = values.find(id);
  return found == values.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::uint64_t> Matches::get_unsigned(const std::string& id) const {
  const auto value = get(id);
  if (!value) {
    return std::nullopt;
  }
  // Reads at the full 64 bits, because a narrower width was already enforced by check_value().
  // Text that is not a number gives nothing, the same as an absent value.
  auto parsed = parse_unsigned(*value, 64);
  return parsed.ok() ? std::optional<std::uint64_t>(parsed.value()) : std::nullopt;
}

std::optional<std::int64_t> Matches::get_int(const std::string& id) const {
  const auto value = get(id);
  if (!value) {
    return std::nullopt;
  }
  auto parsed = parse_signed(*value);
  return parsed.ok() ? std::optional<std::int64_t>(parsed.value()) : std::nullopt;
}

std::optional<bool> Matches::get_bool(const std::string& id) const {
  const auto value = get(id);
  // An absent value compares unequal to both words and so gives nothing, as does any other text.
  if (value == "true") {
    return true;
  }
  if (value == "false") {
    return false;
  }
  return std::nullopt;
}

Result<Matches, Exit> parse(const Command& command, const std::vector<std::string>& args,
                            Colour colour) {
  Parser parser(command, args, Paint{colour_for(colour, STDOUT_FILENO)},
                Paint{colour_for(colour, STDERR_FILENO)});
  return parser.run();
}

Matches parse_or_exit(const Command& command, int argc, char** argv) {
  auto result = parse(command, system::arguments(argc, argv));
  if (result.ok()) {
    // The matches are moved out of the result, which is not used again.
    return std::move(result).value();
  }
  const Exit& end = result.error();
  if (!end.out.empty()) {
    // Help that cannot be written must not end with status 0, so a failed write goes through
    // fatal().
    auto written = write_all(STDOUT_FILENO, end.out);
    if (!written.ok()) {
      fatal("failed to write output", written.error().message);
    }
  }
  if (!end.err.empty()) {
    // Nothing sensible is left to do when standard error itself fails.
    (void)write_all(STDERR_FILENO, end.err);
  }
  // std::exit() runs exit handlers and static destructors but does not unwind the callers' local
  // objects.
  std::exit(end.status);
}

}  // namespace common::cli
