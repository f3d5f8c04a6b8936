// Times tokenize plus parse_document over whole files and reports the
// throughput of each, then how much longer the large input takes than the
// small one: linear cost keeps that ratio near the size ratio.
//
// Warm figures are the parser's own speed, best of many runs in one process
// with memory reused; cold figures are what one run of a program sees, each
// in a fresh child whose pages come new from the kernel (page clearing then
// costs about as much as the parse, and varies with the machine's load).
//
//   vessunconf_bench small.conf large.conf pathological.conf

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/heap.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "vessunconf/parser.hpp"

namespace {

// Seconds for one tokenize plus parse_document of the whole text.
double time_parse(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  auto document = vessunconf::parse_text(text);
  const auto end = std::chrono::steady_clock::now();
  if (!document.ok()) {
    common::fatal("Input does not parse", vessunconf::to_string(document.error()));
  }
  return std::chrono::duration<double>(end - start).count();
}

// glibc merges the small blocks freed with a tree only at the next large
// request; doing that here, after the tree is gone and before the next
// timing, keeps the cost of freeing one tree out of the next parse.
void settle_allocator() { common::heap::grow(std::size_t{1} << 20); }

// time_parse in a child process, as a program parses its input once: every
// page it allocates comes fresh (and zeroed) from the system.
double time_parse_once(const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) {
    common::fatal("Error creating a pipe", common::os_error_text(errno));
  }
  const pid_t child = ::fork();
  if (child < 0) {
    common::fatal("Error starting a child", common::os_error_text(errno));
  }
  if (child == 0) {
    ::close(fds[0]);
    const double seconds = time_parse(text);
    const bool sent = ::write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  double seconds = 0;
  const bool received = ::read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    common::fatal("Error timing a parse", "the child process failed");
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: vessunconf_bench SMALL LARGE PATHOLOGICAL\n", stderr);
    return 2;
  }
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    auto text = common::read_file(argv[i]);
    if (!text.ok()) {
      common::fatal(std::string("Error reading ") + argv[i], text.error().message);
    }
    if (!common::utf8::is_valid(text.value())) {
      common::fatal(std::string("Error reading ") + argv[i], "not valid UTF-8");
    }
    texts.push_back(std::move(text).value());
  }
  // Rounds over all inputs in turn, keeping each input's best time, so that
  // a busy spell of a shared machine hits every input alike.
  std::vector<double> cold(texts.size(), 1e30);
  std::vector<double> warm(texts.size(), 1e30);
  double total = 0;
  for (int round = 0; round < 5 || (total < 8.0 && round < 200); ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const double seconds = time_parse_once(texts[i]);
      cold[i] = std::min(cold[i], seconds);
      total += seconds;
    }
  }
  // Warm runs reuse the memory of the run before. glibc would map large
  // blocks afresh each time (and the smaller inputs' blocks not), so all
  // memory comes from the heap and stays there; this measures the lexer and
  // parser rather than the kernel's page clearing.
  common::heap::keep_all_memory();
  total = 0;
  for (int round = 0; round < 5 || (total < 8.0 && round < 200); ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const double seconds = time_parse(texts[i]);
      settle_allocator();
      warm[i] = std::min(warm[i], seconds);
      total += seconds;
    }
  }
  std::printf("%-24s %8s %15s %15s\n", "input", "MB", "warm MB/s", "cold MB/s");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const double megabytes = static_cast<double>(texts[i].size()) / 1e6;
    std::printf("%-24s %8.2f %8.1f (%4.0f ms) %8.1f (%4.0f ms)\n", argv[i + 1], megabytes,
                megabytes / warm[i], warm[i] * 1e3, megabytes / cold[i], cold[i] * 1e3);
  }
  std::printf("10 MB / 1 MB time ratio: %.2f (cold runs: %.2f)\n", warm[1] / warm[0],
              cold[1] / cold[0]);
  return 0;
}
