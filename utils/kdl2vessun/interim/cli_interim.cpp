// Used only while the shared command-line parser is not built yet: takes the
// positionals in order and nothing else.
#include <cstdio>
#include <cstdlib>

#include "common/cli.hpp"

namespace common::cli {

std::optional<std::string> Matches::get(const std::string& id) const {
  auto found = values.find(id);
  if (found == values.end() || found->second.empty()) {
    return std::nullopt;
  }
  return found->second.front();
}

Matches parse_or_exit(const Command& command, int argc, char** argv) {
  Matches matches;
  int next = 1;
  for (const Arg& arg : command.args) {
    if (arg.positional && next < argc) {
      matches.values[arg.id].push_back(argv[next++]);
    } else if (arg.required) {
      std::fprintf(stderr, "error: missing <%s>\n", arg.id.c_str());
      std::exit(2);
    }
  }
  if (next < argc) {
    std::fprintf(stderr, "error: unexpected argument '%s'\n", argv[next]);
    std::exit(2);
  }
  return matches;
}

}  // namespace common::cli
