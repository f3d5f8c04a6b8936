// vessun-precompress: writes gzip, raw DEFLATE, Brotli and Zstandard siblings
// of a site's static files on a pool of worker threads.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/cli.hpp"
#include "common/platform.hpp"
#include "discovery.hpp"
#include "dispatch.hpp"

namespace {

namespace cli = common::cli;

cli::Command make_command() {
  cli::Command command{.name = "vessun-precompress",
                       .about = "A utility that precompresses static files for Vessun",
                       .version = "3.0.0-rc.11"};
  command.args.push_back({.id = "assets",
                          .positional = true,
                          .value_name = "assets",
                          .help = "The path to the static assets (it can be a directory or a file)",
                          .required = true,
                          .arity = cli::Arity::OneOrMore,
                          .repeat = cli::Repeat::Append,
                          .value = {.kind = cli::ValueKind::Path}});
  command.args.push_back({.id = "threads",
                          .long_name = "threads",
                          .short_name = 't',
                          .value_name = "threads",
                          .help = "The number of threads to use for compression",
                          .default_values = {"64"},
                          .repeat = cli::Repeat::Append,
                          .value = {.kind = cli::ValueKind::Unsigned,
                                    .bits = static_cast<unsigned>(sizeof(std::size_t) * 8)}});
  return command;
}

[[noreturn]] void fail(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  common::install_fatal_handlers();
  const cli::Matches matches = cli::parse_or_exit(make_command(), argc, argv);
  const std::vector<std::string> paths = matches.get_all("assets");
  if (paths.empty()) {
    fail("Cannot obtain the assets paths");
  }
  const auto threads = matches.get_unsigned("threads");
  if (!threads) {
    fail("Cannot obtain the number of threads");
  }

  // Every path is collected before the pool exists, so a bad path stops the
  // run before any file is written.
  std::vector<precompress::Asset> assets;
  for (const std::string& path : paths) {
    auto collected = precompress::collect_asset_paths(path);
    if (!collected.ok()) {
      fail("Error obtaining paths at " + path + ": " + collected.error().message);
    }
    for (precompress::Asset& asset : collected.value()) {
      assets.push_back(std::move(asset));
    }
  }
  // Two jobs on one file would write the same siblings at the same time.
  assets = precompress::remove_duplicates(std::move(assets));

  const unsigned workers =
      precompress::worker_count(*threads, precompress::automatic_worker_count());
  precompress::run_compression_jobs(std::move(assets), workers);
  return 0;
}
