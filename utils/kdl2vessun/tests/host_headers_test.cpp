/*
 * Checks two answers to the question whether a list of host names, written as a block header,
 * reads back as the same hosts. A table fixes the result of the full test, header_reads_back, for
 * chosen names. A random run then compares the quick test, plainly_reads_back, with the full one.
 * Both get their input through patterns(), which splits a name at its commas.
 */
#include "translate/host_headers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "translate/document.hpp"

namespace kdl2vessun {
namespace {

// Parses each comma-separated part into a pattern, blanks included. An empty name still gives one
// pattern, and so does the gap in "a,,b".
std::vector<vessunconf::HostPattern> patterns(std::string_view name) {
  std::vector<vessunconf::HostPattern> hosts;
  for (;;) {
    // Without a comma this is npos, and substr(0, npos) then takes the whole rest as the last
    // host.
    const std::size_t comma = name.find(',');
    hosts.push_back(parse_host_pattern(name.substr(0, comma)));
    if (comma == std::string_view::npos) {
      return hosts;
    }
    name.remove_prefix(comma + 1);
  }
}

TEST(HostHeaders, ReadBack) {
  const struct {
    const char* name;
    bool reads_back;
  } rows[] = {
      {.name = "example.com,www.example.com:8080", .reads_back = true},
      {.name = "example.com, www.example.com",
       .reads_back = true},  // the blank is dropped when read
      {.name = "localhost", .reads_back = true},
      {.name = "localhost,example.com", .reads_back = false},  // localhost becomes a prefix
      {.name = "example.com,localhost", .reads_back = true},
      {.name = "[::1]:8443", .reads_back = true},
      {.name = "[0:0::1]:8443", .reads_back = true},  // the same address in another spelling
      {.name = "[::1]:8443,127.0.0.1:80", .reads_back = false},
      {.name = "127.0.0.1:80,[::1]:8443", .reads_back = false},
      {.name = "127.000.0.1", .reads_back = false},  // reads back as an address
      {.name = "*:80", .reads_back = true},
      {.name = "*,example.com", .reads_back = false},
      {.name = "in.example.com", .reads_back = false},
      {.name = "a}b\nroot /x {", .reads_back = false},
      {.name = "a b.example", .reads_back = false},
      {.name = "a#b.example", .reads_back = false},
      {.name = "\"a\".example", .reads_back = false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(header_reads_back(patterns(row.name)), row.reads_back);
  }
}

// The quick test must never accept a header that does not read back; names
// built from the characters and keywords that matter try its edges.
TEST(HostHeaders, QuickTestAcceptsOnlyHeadersThatReadBack) {
  // Mostly pieces of plain labels, so that many names pass the quick test.
  const std::vector<std::string> plain = {"a",  "Z",  "0",    "7",     "-",     "_", "x1",
                                          "e5", "in", "true", "false", "match", "80"};
  // The empty piece makes empty labels, as in "a..b", or a colon with no port after it.
  const std::vector<std::string> odd = {"*", "[::1]", " ", "\u00e9", "#",       "{",
                                        "}", "\"",    ":", "",       "snippet", "+"};
  const std::vector<std::string> separators = {",", ", ", " ,", ",,"};
  // The fixed seed repeats the same names on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 generator(4);
  // The distribution includes its upper bound, hence n - 1; n must not be 0, or the subtraction
  // wraps around.
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator);
  };
  // Three draws in four take a plain piece; only a draw of 0 takes an odd one.
  const auto piece_text = [&]() -> const std::string& {
    return below(4) != 0 ? plain[below(plain.size())] : odd[below(odd.size())];
  };
  std::size_t accepted = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string name;
    for (std::size_t host = below(3) + 1; host > 0; --host) {
      for (std::size_t label = below(4) + 1; label > 0; --label) {
        for (std::size_t piece = below(3) + 1; piece > 0; --piece) {
          name += piece_text();
        }
        // The counter runs down, so a value above 1 means another label follows and needs the dot.
        // Hosts are joined by the same rule below.
        name += label > 1 ? "." : "";
      }
      name += below(3) == 0 ? ":" + piece_text() : "";
      name += host > 1 ? separators[below(separators.size())] : "";
    }
    const auto hosts = patterns(name);
    // The check goes one way: the quick test may refuse a name that the full test accepts, but not
    // the reverse.
    if (plainly_reads_back(hosts)) {
      ++accepted;
      ASSERT_TRUE(header_reads_back(hosts)) << name;
    }
  }
  // A quick test that refused everything would pass the loop without checking anything, so a
  // minimum of accepted names is required.
  EXPECT_GT(accepted, 1000u) << accepted;
}

}  // namespace
}  // namespace kdl2vessun
