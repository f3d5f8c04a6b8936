#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli.hpp"
#include "common/heap.hpp"
#include "common/platform.hpp"
#include "translate/conversion.hpp"

namespace {

common::cli::Command command_definition() {
  common::cli::Command command{
      .name = "vessun-kdl2vessun",
      .about =
          "A utility that attempts to convert Vessun 2 KDL configuration to Vessun 3 "
          "\"vessun.conf\" configuration",
      .version = "3.0.0-rc.11",
  };
  command.args.push_back(
      {.id = "input",
       .positional = true,
       .help = "The name of an input file, containing Vessun 2 KDL configuration",
       .required = true});
  command.args.push_back(
      {.id = "output",
       .positional = true,
       .help = "The name of an output file, containing Vessun 3 \"vessun.conf\" configuration",
       .required = true});
  return command;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  common::install_fatal_handlers();
  // Blocks up to 32 MiB come from the allocator's heaps, which are never
  // trimmed: each worker thread then grows its heap once (see WorkerPool)
  // instead of a page at a time, and no page is given back only to be
  // faulted in again. The process is short-lived; its peak is what counts.
  common::heap::keep_blocks_below(std::size_t{32} << 20, std::size_t{1} << 30);
  // Each wave of pieces frees its nodes and entries, many small blocks, and
  // the next wave asks for the same sizes again.
  common::heap::keep_freed_blocks();
  const common::cli::Matches matches = common::cli::parse_or_exit(command_definition(), argc, argv);
  const auto input = matches.get("input");
  if (!input) {
    return fail("Cannot obtain the input file path");
  }
  const auto output = matches.get("output");
  if (!output) {
    return fail("Cannot obtain the output file path");
  }

  kdl2vessun::Random random = kdl2vessun::Random::from_os();
  auto converted = kdl2vessun::convert_file(*input, random);
  if (!converted.ok()) {
    const kdl2vessun::ConversionError& error = converted.error();
    switch (error.stage) {
      case kdl2vessun::ConversionError::Stage::Reading:
        return fail("Error reading the input KDL configuration: " + error.message);
      case kdl2vessun::ConversionError::Stage::Translating:
        return fail("Error converting the server configuration: " + error.message);
    }
  }
  const kdl2vessun::Conversion& conversion = converted.value();
  std::vector<std::string_view> pieces(conversion.parts.begin(), conversion.parts.end());
  auto written = common::replace_file(*output, pieces);
  if (!written.ok()) {
    return fail("Error writing the server configuration: " + written.error().message);
  }
  const kdl2vessun::Messages& messages = conversion.messages;
  // One write for all of them: a large configuration can have many.
  std::string warnings;
  for (const std::string& warning : messages.warnings) {
    warnings += "Warning: ";
    warnings += warning;
    warnings += '\n';
  }
  (void)common::write_all(STDERR_FILENO, warnings);
  // Ends without returning: the output's parts and messages, allocated on
  // the heaps of many threads, would otherwise be freed one by one, which
  // took a quarter of a 10 MB run. The kernel takes the address space back
  // at once; standard streams are flushed all the same.
  std::exit(0);
}
