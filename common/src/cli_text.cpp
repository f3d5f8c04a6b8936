/*
 * Decides whether output gets colour and builds the help, usage and error texts as strings, which
 * it returns without printing. Short and long help share help_text: each argument becomes a Row,
 * then short_rows sets the rows in two columns while long_rows puts each body below its argument.
 * An argument's label is carried both plain, for measuring, and styled, for output, since escape
 * sequences would spoil the widths. The Paint handed down through the calls holds the colour
 * switch, so the layout code is the same with colour on or off.
 */
#include "cli_text.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/utf8.hpp"

namespace common::cli {

ColourEnvironment ColourEnvironment::from_process() {
  const auto read = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An unset variable becomes nullopt, so that should_colour can tell it from one that is set
    // but empty.
    if (value == nullptr) {
      return std::nullopt;
    }
    // Copied, because a later change to the environment may invalidate the pointer that getenv
    // returned.
    return std::string(value);
  };
  return ColourEnvironment{.clicolor_force = read("CLICOLOR_FORCE"),
                           .no_color = read("NO_COLOR"),
                           .clicolor = read("CLICOLOR"),
                           .term = read("TERM"),
                           .ci = read("CI")};
}

// The first rule that applies wins, so the order of the tests is the precedence. With
// CLICOLOR_FORCE=1 and NO_COLOR=1 the result is true even when the output is not a terminal; with
// CLICOLOR_FORCE=0 the variable is passed over and NO_COLOR decides.
bool should_colour(const ColourEnvironment& env, bool is_terminal) {
  if (env.clicolor_force && *env.clicolor_force != "0") {
    return true;
  }
  // An empty NO_COLOR has no effect, just as if it were unset.
  if (env.no_color && !env.no_color->empty()) {
    return false;
  }
  if (env.clicolor && *env.clicolor == "0") {
    return false;
  }
  if (!is_terminal) {
    return false;
  }
  // Without TERM nothing tells what the terminal can do, so colour then depends on CI being set,
  // whatever its value.
  if (!env.term) {
    return env.ci.has_value();
  }
  return *env.term != "dumb";
}

}  // namespace common::cli

namespace common::cli::text {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
// Help bodies in the long help start in this column, below their argument.
constexpr std::size_t kLongIndent = 10;

// The reset ends all styles in force, not only this one, so styled pieces are joined side by side
// rather than nested: text after an inner piece would come out plain. When disabled, the result is
// the input unchanged.
std::string styled(bool enabled, std::string_view code, std::string_view text) {
  if (!enabled) {
    return std::string(text);
  }
  std::string out;
  out.append(code).append(text).append(kReset);
  return out;
}

// An argument line of the help, kept plain as well as styled so that the
// columns can be measured without the escape sequences.
struct Spec {
  // Both strings must show the same visible characters, because padding worked out from the plain
  // one is applied to a line that holds the styled one.
  std::string plain;
  std::string styled;
};

// One argument of a help section before layout. The bracketed additions stay apart from the help
// because short_rows joins them to its line while long_rows makes them a paragraph of their own.
struct Row {
  Spec spec;
  // The help text without the bracketed additions.
  std::string help;
  std::vector<std::string> extras;
  // Enumeration values with their help, listed as a block by the long help.
  std::vector<PossibleValue> described_values;
};

// One value with help is enough: the whole enumeration is then listed as a block, and its
// undescribed values appear there by name only.
bool has_described_values(const Arg& arg) {
  return std::any_of(arg.value.possible.begin(), arg.value.possible.end(),
                     [](const PossibleValue& v) { return !v.help.empty(); });
}

// True when --help shows more than -h, so the help flag can say so.
bool long_help_differs(const Command& command) {
  // These tests mirror the choices in help_text and row_for. A new difference between the two
  // forms has to be added here too, or the help flag will not mention it.
  return !command.long_about.empty() ||
         std::any_of(command.args.begin(), command.args.end(), [](const Arg& arg) {
           return !arg.long_help.empty() ||
                  (arg.value.kind == ValueKind::Enum && has_described_values(arg));
         });
}

// Adds to both strings in one call so that they cannot drift apart.
void append(Spec& spec, std::string_view plain, std::string_view styled_text) {
  spec.plain.append(plain);
  spec.styled.append(styled_text);
}

Spec option_spec(const Arg& arg, const Paint& paint) {
  Spec spec;
  if (arg.short_name != 0) {
    const std::string name = std::string("-") + arg.short_name;
    append(spec, name, paint.literal(name));
    if (!arg.long_name.empty()) {
      append(spec, ", ", ", ");
    }
  } else {
    // Four spaces take the place of "-h, ", so long names start in the same column whether or not
    // there is a short one.
    append(spec, "    ", "    ");
  }
  if (!arg.long_name.empty()) {
    const std::string name = "--" + arg.long_name;
    append(spec, name, paint.literal(name));
  }
  if (arg.arity != Arity::None) {
    std::string value = " <" + value_name(arg) + ">";
    if (arg.arity == Arity::OneOrMore) {
      value += "...";
    }
    append(spec, value, value);
  }
  return spec;
}

Spec positional_spec(const Arg& arg, const Paint& paint) {
  const std::string name = display_name(arg);
  return Spec{name, paint.literal(name)};
}

// A default as the help shows it; one with spaces is quoted so that the list
// of several defaults stays readable.
std::string show_default(const std::string& value) {
  if (value.find_first_of(" \t") == std::string::npos) {
    return value;
  }
  return "\"" + value + "\"";
}

// The long form falls back to the short help when an argument has no long text, so an argument is
// not left bare only because its long help is missing.
Row row_for(const Arg& arg, bool long_form, const Paint& paint) {
  Row row;
  row.spec = arg.positional ? positional_spec(arg, paint) : option_spec(arg, paint);
  row.help = long_form && !arg.long_help.empty() ? arg.long_help : arg.help;
  if (!arg.default_values.empty()) {
    std::string shown;
    for (const auto& value : arg.default_values) {
      // Defaults "a" and "b c" come out as [default: a "b c"], where the quotes show that there
      // are two values and not three.
      shown.append(shown.empty() ? "" : " ").append(show_default(value));
    }
    row.extras.push_back("[default: " + shown + "]");
  }
  const auto possible = possible_values(arg.value);
  // Described values go into the block instead of the brackets, so they are not listed twice. The
  // short form uses the brackets even for these.
  if (long_form && arg.value.kind == ValueKind::Enum && has_described_values(arg)) {
    row.described_values = possible;
  } else if (!possible.empty()) {
    std::string names;
    for (const auto& value : possible) {
      names += (names.empty() ? "" : ", ") + value.name;
    }
    row.extras.push_back("[possible values: " + names + "]");
  }
  return row;
}

// Built-in flags pass through option_spec like declared options, so their names line up with the
// rest.
Row builtin_row(char short_name, std::string_view long_name, std::string help, const Paint& paint) {
  Arg arg{.id = std::string(long_name),
          .long_name = std::string(long_name),
          .short_name = short_name,
          .arity = Arity::None};
  return Row{.spec = option_spec(arg, paint), .help = std::move(help)};
}

// Declared options keep their order and the built-in flags follow. The help row is added
// unconditionally, so the result is never empty and the Options heading always has something below
// it.
std::vector<Row> option_rows(const Command& command, bool long_form, const Paint& paint) {
  std::vector<Row> rows;
  for (const auto& arg : command.args) {
    if (!arg.positional) {
      rows.push_back(row_for(arg, long_form, paint));
    }
  }
  std::string help = "Print help";
  if (long_help_differs(command)) {
    help += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  }
  rows.push_back(builtin_row('h', "help", help, paint));
  if (command.version) {
    rows.push_back(builtin_row('V', "version", "Print version", paint));
  }
  return rows;
}

std::vector<Row> positional_rows(const Command& command, bool long_form, const Paint& paint) {
  std::vector<Row> rows;
  for (const auto& arg : command.args) {
    if (arg.positional) {
      rows.push_back(row_for(arg, long_form, paint));
    }
  }
  return rows;
}

// Counts characters rather than bytes; a name with multi-byte characters would otherwise push its
// help out of the column.
std::size_t width(std::string_view text) { return utf8::count_chars(text); }

// "--long", or "-s" for an option without a long name.
std::string option_name(const Arg& arg) {
  return arg.long_name.empty() ? concat({"-", std::string_view(&arg.short_name, 1)})
                               : concat({"--", arg.long_name});
}

// Two passes: the widest label fixes the column first, then each row is padded to it.
std::string short_rows(const std::vector<Row>& rows) {
  std::size_t column = 0;
  for (const auto& row : rows) {
    column = std::max(column, width(row.spec.plain));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string help = row.help;
    for (const auto& extra : row.extras) {
      help += (help.empty() ? "" : " ") + extra;
    }
    out += "  " + row.spec.styled;
    if (!help.empty()) {
      // Two spaces separate the widest label from its help. With "-h, --help" (10) and "-V,
      // --version" (13), the first gets 13 - 10 + 2 = 5 spaces and the second gets 2. A row
      // without help gets no padding, which avoids trailing blanks.
      out += std::string(column - width(row.spec.plain) + 2, ' ') + help;
    }
    out += "\n";
  }
  return out;
}

// Writes each line of the text with a line feed after it. Empty lines get no indent, so they carry
// no trailing blanks.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t start = 0;
  while (start <= text.size()) {
    // For "a\n\nb" the starts are 0, 2 and 3, giving "a", an empty line and "b"; the next start,
    // 5, is past the size of 4 and ends the loop. When no line feed is left, find returns npos and
    // min turns it into the end of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      out.append(indent, ' ').append(line);
    }
    out += "\n";
    start = end + 1;
  }
}

// Entries are separated by a blank line, written before each one but the first, so the section
// does not end in an extra one.
std::string long_rows(const std::vector<Row>& rows, const Paint& paint) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (i > 0) {
      out += "\n";
    }
    out += "  " + row.spec.styled + "\n";
    // Paragraphs of the body: the help, the bracketed additions, the values.
    std::vector<std::string> paragraphs;
    if (!row.help.empty()) {
      paragraphs.push_back(row.help);
    }
    std::string extras;
    for (const auto& extra : row.extras) {
      extras += (extras.empty() ? "" : " ") + extra;
    }
    if (!extras.empty()) {
      paragraphs.push_back(extras);
    }
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
      if (p > 0) {
        out += "\n";
      }
      append_indented(out, paragraphs[p], kLongIndent);
    }
    if (!row.described_values.empty()) {
      // The blank line only separates the block from a paragraph above it; without one, the block
      // follows the argument line directly.
      if (!paragraphs.empty()) {
        out += "\n";
      }
      out.append(kLongIndent, ' ').append("Possible values:\n");
      std::size_t longest = 0;
      for (const auto& value : row.described_values) {
        longest = std::max(longest, width(value.name));
      }
      for (const auto& value : row.described_values) {
        out.append(kLongIndent, ' ').append("- ").append(paint.literal(value.name));
        if (!value.help.empty()) {
          // Padding goes after the colon, so the help texts line up while the colon stays next to
          // the name. With a longest name of 5, a name of 3 gets two extra spaces.
          out.append(": ").append(longest - width(value.name), ' ').append(value.help);
        }
        out += "\n";
      }
    }
  }
  return out;
}

// Arguments is left out when there are no positionals, while Options is always printed. Each
// heading brings its own blank line before it, so leaving a section out leaves no gap.
std::string help_text(const Command& command, const Paint& paint, bool long_form) {
  std::string out;
  const std::string& about =
      long_form && !command.long_about.empty() ? command.long_about : command.about;
  if (!about.empty()) {
    out += about + "\n\n";
  }
  out += paint.heading("Usage:") + " " + usage(command, paint) + "\n";
  const auto positionals = positional_rows(command, long_form, paint);
  if (!positionals.empty()) {
    out += concat({"\n", paint.heading("Arguments:"), "\n"});
    out += long_form ? long_rows(positionals, paint) : short_rows(positionals);
  }
  const auto options = option_rows(command, long_form, paint);
  out += concat({"\n", paint.heading("Options:"), "\n"});
  out += long_form ? long_rows(options, paint) : short_rows(options);
  return out;
}

}  // namespace

// Adds up the sizes first so that one reservation is enough. The views are only read during the
// call, so temporaries in the argument list are fine.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto part : parts) {
    size += part.size();
  }
  std::string out;
  out.reserve(size);
  for (auto part : parts) {
    out.append(part);
  }
  return out;
}

std::string Paint::error(std::string_view text) const {
  return styled(enabled, "\x1b[1;31m", text);
}
std::string Paint::invalid(std::string_view text) const {
  return styled(enabled, "\x1b[33m", text);
}
std::string Paint::valid(std::string_view text) const { return styled(enabled, "\x1b[32m", text); }
std::string Paint::literal(std::string_view text) const { return styled(enabled, "\x1b[1m", text); }
std::string Paint::heading(std::string_view text) const {
  return styled(enabled, "\x1b[1;4m", text);
}

std::string value_name(const Arg& arg) {
  if (!arg.value_name.empty()) {
    return arg.value_name;
  }
  if (arg.positional) {
    return arg.id;
  }
  std::string name = arg.id;
  // Only ASCII letters change, independent of the locale; digits, underscores and bytes of
  // multi-byte characters stay as they are. The id indent_width gives INDENT_WIDTH.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return name;
}

std::string display_name(const Arg& arg) {
  if (arg.positional) {
    const std::string value = value_name(arg);
    std::string name = arg.required ? concat({"<", value, ">"}) : concat({"[", value, "]"});
    if (arg.arity == Arity::OneOrMore) {
      name += "...";
    }
    return name;
  }
  std::string name = option_name(arg);
  if (arg.arity != Arity::None) {
    name += " <" + value_name(arg) + ">";
    if (arg.arity == Arity::OneOrMore) {
      name += "...";
    }
  }
  return name;
}

std::vector<PossibleValue> possible_values(const ValueSpec& spec) {
  // There is no default label, so compilers can warn when a new kind is not handled here; the
  // return after the switch covers values outside the enumeration.
  switch (spec.kind) {
    case ValueKind::Enum:
      return spec.possible;
    case ValueKind::Bool:
      return {{"true", ""}, {"false", ""}};
    case ValueKind::Text:
    case ValueKind::Path:
    case ValueKind::Unsigned:
    case ValueKind::Range:
      return {};
  }
  return {};
}

std::string usage(const Command& command, const Paint& paint) {
  std::string out = paint.literal(command.name);
  // Only declared options count here, not the built-in flags that option_rows adds.
  const bool optional_options =
      std::any_of(command.args.begin(), command.args.end(),
                  [](const Arg& arg) { return !arg.positional && !arg.required; });
  if (optional_options) {
    out += " [OPTIONS]";
  }
  // Required options are spelled out ahead of the positionals, wherever they stand in args, which
  // is why the list is walked twice.
  for (const auto& arg : command.args) {
    if (!arg.positional && arg.required) {
      out += concat({" ", paint.literal(option_name(arg))});
      if (arg.arity != Arity::None) {
        out += concat({" <", value_name(arg), ">", arg.arity == Arity::OneOrMore ? "..." : ""});
      }
    }
  }
  for (const auto& arg : command.args) {
    if (arg.positional) {
      out += concat({" ", display_name(arg)});
    }
  }
  return out;
}

std::string short_help(const Command& command, const Paint& paint) {
  return help_text(command, paint, false);
}

std::string long_help(const Command& command, const Paint& paint) {
  return help_text(command, paint, true);
}

// An empty tip leaves out its whole paragraph, including the blank line before it. The message is
// copied as given, so styles in it have to be applied by the caller.
std::string error_report(const Command& command, const Paint& paint, std::string_view message,
                         std::string_view tip) {
  std::string out = paint.error("error:") + " ";
  out.append(message).append("\n");
  if (!tip.empty()) {
    out.append("\n  ").append(paint.valid("tip:")).append(" ").append(tip).append("\n");
  }
  out += concat({"\n", paint.heading("Usage:"), " ", usage(command, paint), "\n"});
  out += "\nFor more information, try '" + paint.literal("--help") + "'.\n";
  return out;
}

}  // namespace common::cli::text
