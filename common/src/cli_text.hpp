#pragma once

// The texts the command-line parser prints: usage line, short and long help,
// and the frame of an error report. Kept apart from the parsing itself so that
// the layout can change without touching how arguments are read.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli.hpp"

namespace common::cli::text {

// The parts joined into one string. g++ 12 warns falsely (-Wrestrict) about
// a literal added to a temporary string; joining through this avoids it.
std::string concat(std::initializer_list<std::string_view> parts);

// Wraps text in terminal styles, or leaves it plain when colour is off.
struct Paint {
  bool enabled = false;

  // The "error:" label.
  std::string error(std::string_view text) const;
  // A value the user gave that is wrong.
  std::string invalid(std::string_view text) const;
  // A suggestion and the "tip:" label.
  std::string valid(std::string_view text) const;
  // Option names, value names and the program name as typed.
  std::string literal(std::string_view text) const;
  // Section headings ("Usage:", "Options:").
  std::string heading(std::string_view text) const;
};

// The argument as usage shows it: "--indent-width <INDENT_WIDTH>", "--check",
// "-x <X>", "[FILE]", "<input>", "<ASSETS>...".
std::string display_name(const Arg& arg);

// The value name of an argument, its declared one or the upper-cased id.
std::string value_name(const Arg& arg);

// The accepted values of an enumeration or a boolean; empty for other kinds.
std::vector<PossibleValue> possible_values(const ValueSpec& spec);

// "Usage: NAME [OPTIONS] ..." without "Usage: " and without a line feed.
std::string usage(const Command& command, const Paint& paint);

// The -h text, ending with a line feed.
std::string short_help(const Command& command, const Paint& paint);

// The --help text, ending with a line feed.
std::string long_help(const Command& command, const Paint& paint);

// A whole error report: "error: MESSAGE", the tip when there is one, the
// usage line and the pointer to --help. `message` may span several lines.
std::string error_report(const Command& command, const Paint& paint, std::string_view message,
                         std::string_view tip);

}  // namespace common::cli::text
