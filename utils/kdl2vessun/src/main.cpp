#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/cli.hpp"
#include "common/platform.hpp"
#include "translate/document.hpp"
#include "translate/kdl_file.hpp"
#include "translate/output.hpp"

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
  const common::cli::Matches matches = common::cli::parse_or_exit(command_definition(), argc, argv);
  const auto input = matches.get("input");
  if (!input) {
    return fail("Cannot obtain the input file path");
  }
  const auto output = matches.get("output");
  if (!output) {
    return fail("Cannot obtain the output file path");
  }

  auto nodes = kdl2vessun::read_kdl_file(*input);
  if (!nodes.ok()) {
    return fail("Error reading the input KDL configuration: " + nodes.error().message);
  }

  kdl2vessun::Messages messages;
  kdl2vessun::Snippets snippets;
  kdl2vessun::Random random = kdl2vessun::Random::from_os();
  kdl2vessun::Session session(snippets, messages, random);
  kdl2vessun::mark_file_active(session, *input);
  // Each top-level statement is printed as soon as it is translated, so the
  // whole output tree is never held at once.
  kdl2vessun::OutputText text;
  // The output of a typical configuration is about one and a half times the
  // input; pages of the reserve that are never written cost nothing.
  struct stat input_stat {};
  if (::stat(input->c_str(), &input_stat) == 0 && input_stat.st_size > 0) {
    constexpr std::size_t kMaxReserve = std::size_t{1} << 30;
    text.reserve(std::min(static_cast<std::size_t>(input_stat.st_size), kMaxReserve / 2) * 2);
  }
  auto translated = kdl2vessun::translate_document_into(
      std::move(nodes).value(), session,
      [&](vessunconf::Statement&& statement) { text.add(statement); });
  if (!translated.ok()) {
    return fail("Error converting the server configuration: " + translated.error().message);
  }
  snippets.clear();

  auto written = common::replace_file(*output, std::move(text).finish(messages));
  if (!written.ok()) {
    return fail("Error writing the server configuration: " + written.error().message);
  }
  // One write for all of them: a large configuration can have many.
  std::string warnings;
  for (const std::string& warning : messages.warnings) {
    warnings += "Warning: ";
    warnings += warning;
    warnings += '\n';
  }
  (void)common::write_all(STDERR_FILENO, warnings);
  return 0;
}
