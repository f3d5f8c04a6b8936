#pragma once

// The launcher's command line and the configuration text it turns into.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli.hpp"

namespace serve {

// One field per option, each filled from its default when the option is
// absent.
struct Cli {
  std::string listen_ip;
  std::uint16_t port = 0;
  std::string root;
  std::vector<std::string> credential;
  bool disable_brute_protection = false;
  bool forward_proxy = false;
  bool disable_console_log = false;
  bool directory_listing = false;
  std::vector<std::string> index;
  bool compress = false;

  // The definition the command-line parser works from.
  static common::cli::Command command();
  // The record for matches of command(); every value was checked by the
  // parser.
  static Cli from_matches(const common::cli::Matches& matches);
};

// Backslashes doubled, then a backslash before every double quote.
std::string escape_quoted(std::string_view text);

// A backslash before every double quote; backslashes stay single.
std::string escape_quotes_only(std::string_view text);

// The whole configuration: a global block with the listen address and one
// host block for every host name on the port. Ends with a line feed.
std::string generate_config(const Cli& cli);

}  // namespace serve
