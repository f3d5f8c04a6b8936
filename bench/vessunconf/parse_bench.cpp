// Times tokenize plus parse_document over whole files and reports the
// throughput of each, then how much longer the large input takes than the
// small one: linear cost keeps that ratio near the size ratio.
//
//   vessunconf_bench small.conf large.conf pathological.conf

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "vessunconf/parser.hpp"

namespace {

// The best of several runs, in seconds; at least three runs and about a
// second of work, so one slow run from a busy machine does not count.
double time_parse(const std::string& text) {
  double best = 1e30;
  double total = 0;
  for (int run = 0; run < 3 || (total < 1.0 && run < 100); ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto document = vessunconf::parse_text(text);
    const auto end = std::chrono::steady_clock::now();
    if (!document.ok()) {
      common::fatal("Input does not parse", vessunconf::to_string(document.error()));
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    best = std::min(best, seconds);
    total += seconds;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: vessunconf_bench SMALL LARGE PATHOLOGICAL\n", stderr);
    return 2;
  }
  std::vector<double> seconds;
  for (int i = 1; i < argc; ++i) {
    auto text = common::read_file(argv[i]);
    if (!text.ok()) {
      common::fatal(std::string("Error reading ") + argv[i], text.error().message);
    }
    if (!common::utf8::is_valid(text.value())) {
      common::fatal(std::string("Error reading ") + argv[i], "not valid UTF-8");
    }
    const double best = time_parse(text.value());
    const double megabytes = static_cast<double>(text.value().size()) / 1e6;
    std::printf("%-40s %9.2f MB %9.2f ms %9.1f MB/s\n", argv[i], megabytes, best * 1e3,
                megabytes / best);
    seconds.push_back(best);
  }
  std::printf("large / small time ratio: %.2f\n", seconds[1] / seconds[0]);
  return 0;
}
