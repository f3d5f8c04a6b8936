/*
 * Feeds hand-built KDL nodes to convert_nodes and compares the resulting text or error message,
 * and checks parse_host_pattern separately against a table of host texts. The conversion tests go
 * through the fixture's translate, which folds success and failure into one string so that a
 * single comparison covers both. The fixture's options go into each conversion, so a test that
 * changes them must do so before translating. Several expected results depend on whether a snippet
 * stands before or after its use.
 */
#include "translate/document.hpp"

#include <gtest/gtest.h>

#include "test_nodes.hpp"
#include "translate/conversion.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {
namespace {

using namespace testing_nodes;

struct DocumentTest : ::testing::Test {
  Random random{1};
  ConversionOptions options;

  // The top-level statements one per line, without the blank lines that
  // separate them in the output, or "error: MESSAGE".
  std::string translate(std::vector<kdl::Node> nodes) {
    auto converted = convert_nodes(std::move(nodes), "input.kdl", random, options);
    if (!converted.ok()) {
      return "error: " + converted.error().message;
    }
    const std::string text = converted.value().text();
    std::string out;
    // A line feed is dropped when another follows it, so a run of them shrinks to one: "}\n\nb {"
    // becomes "}\nb {".
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (!(text[at] == '\n' && at + 1 < text.size() && text[at + 1] == '\n')) {
        out += text[at];
      }
    }
    // An empty result stays empty, so that a conversion without statements compares equal to "".
    return out.empty() ? out : out + "\n";
  }
};

TEST(ParseHostPattern, PortsAddressesAndNames) {
  const struct {
    const char* text;
    const char* printed;
    const char* kind;
  } rows[] = {
      {.text = "alpha.beta", .printed = "alpha.beta", .kind = "name"},
      {.text = "gamma.delta:8080", .printed = "gamma.delta:8080", .kind = "name"},
      {.text = "127.0.0.1:80", .printed = "127.0.0.1:80", .kind = "address"},
      {.text = "alpha:99999", .printed = "alpha:99999", .kind = "name"},
      {.text = "alpha.beta.", .printed = "alpha.beta", .kind = "name"},
      {.text = "..a..b..", .printed = "a..b", .kind = "name"},
      {.text = "", .printed = "*", .kind = "wildcard"},
      {.text = "*", .printed = "*", .kind = "wildcard"},
      {.text = ":8080", .printed = "*:8080", .kind = "wildcard"},
      {.text = "*:+8080", .printed = "*:8080", .kind = "wildcard"},
      {.text = "x:-1", .printed = "x:-1", .kind = "name"},
      {.text = "x:", .printed = "x:", .kind = "name"},
      {.text = "*.example.com", .printed = "*.example.com", .kind = "name"},
      {.text = "[::1]:8443", .printed = "[::1]:8443", .kind = "name"},
      {.text = "::1", .printed = "::1", .kind = "name"},
      {.text = "2001:db8::1", .printed = "2001:db8::1", .kind = "name"},
      {.text = "2001:DB8:0:0::1:443", .printed = "[2001:db8::1]:443", .kind = "address"},
      {.text = "::ffff:192.0.2.1", .printed = "[::ffff:192.0.2.1]", .kind = "address"},
      {.text = "1:2:3:4:5:6:7:8", .printed = "1:2:3:4:5:6:7:8", .kind = "name"},
      {.text = "1:2:3:4:5:6:7:8:9", .printed = "[1:2:3:4:5:6:7:8]:9", .kind = "address"},
      {.text = "01.2.3.4", .printed = "01.2.3.4", .kind = "name"},
      {.text = "256.1.1.1", .printed = "256.1.1.1", .kind = "name"},
      {.text = " b", .printed = " b", .kind = "name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const vessunconf::HostPattern pattern = parse_host_pattern(row.text);
    // The kind is compared too, because a name and an IPv4 address can print alike.
    const char* kind = std::holds_alternative<vessunconf::host::Name>(pattern.host) ? "name"
                       : std::holds_alternative<vessunconf::host::Address>(pattern.host)
                           ? "address"
                           : "wildcard";
    EXPECT_STREQ(kind, row.kind);
    EXPECT_EQ(vessunconf::to_string(pattern), row.printed);
    EXPECT_FALSE(pattern.prefix);
  }
  // The last ":" splits off port 8, and seven groups are no address.
  EXPECT_EQ(parse_host_pattern("1:2:3:4:5:6:7:8").port_number, 8);
}

// The name is split at each comma and spaces are kept: "a, b," gives "a", " b" and an empty piece,
// which becomes the wildcard "*".
TEST_F(DocumentTest, BlocksBecomeBareAndHostBlocks) {
  EXPECT_EQ(translate({block("globals", {}, {}), block("a, b,", {}, {}),
                       block("alpha.beta,gamma.delta:8080", {}, {})}),
            "{\n}\n"
            // A single label followed by another host would read back as a prefix.
            "a {\n}\n"
            " b {\n}\n"
            "* {\n}\n"
            "alpha.beta, gamma.delta:8080 {\n}\n");
}

// A snippet must be defined before the node that uses it, and one without children defines
// nothing, so the error only appears at its use. In the last row the snippet body is read as
// top-level nodes, where "root" is taken for a host block and needs children.
TEST_F(DocumentTest, Errors) {
  const struct {
    std::vector<kdl::Node> nodes;
    const char* error;
  } rows[] = {
      {.nodes = {node("include", {arg(integer(5))})},
       .error = "error: include node must have a value"},
      {.nodes = {node("snippet")}, .error = "error: snippet node must have a value"},
      {.nodes = {node("use", {arg(true)})}, .error = "error: snippet node must have a value"},
      {.nodes = {node("use", {arg(str("s"))}), block("snippet", {arg(str("s"))}, {})},
       .error = "error: snippet not found: s"},
      {.nodes = {node("globals")}, .error = "error: block node must have children"},
      {.nodes = {node("example.com")}, .error = "error: block node must have children"},
      {.nodes = {node("snippet", {arg(str("s"))}), node("use", {arg(str("s"))})},
       .error = "error: snippet not found: s"},
      {.nodes = {block("snippet", {arg(str("s"))}, {node("root")}), node("use", {arg(str("s"))})},
       .error = "error: block node must have children"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(translate(row.nodes), row.error);
  }
}

// The name may come from a property, whatever its key, or from an argument. Each use takes the
// latest definition before it, giving a, then b twice; the empty snippet e is found but adds
// nothing.
TEST_F(DocumentTest, SnippetsAreStoredAndRedefined) {
  EXPECT_EQ(translate({block("snippet", {prop("name", str("s"))}, {block("a", {}, {})}),
                       node("use", {prop("x", str("s"))}),
                       block("snippet", {arg(str("s"))}, {block("b", {}, {})}),
                       node("use", {arg(str("s"))}), node("use", {arg(str("s"))}),
                       block("snippet", {arg(str("e"))}, {}), node("use", {arg(str("e"))})}),
            "a {\n}\nb {\n}\nb {\n}\n");
}

TEST_F(DocumentTest, SnippetCyclesAreErrors) {
  // Directly, and through another snippet defined inside the first.
  EXPECT_EQ(translate({block("snippet", {arg(str("s"))}, {node("use", {arg(str("s"))})}),
                       node("use", {arg(str("s"))})}),
            "error: snippet cycle detected: s");
  // The body of a names b before b is defined, which is allowed because the lookup waits until a
  // is used.
  EXPECT_EQ(translate({block("snippet", {arg(str("a"))}, {node("use", {arg(str("b"))})}),
                       block("snippet", {arg(str("b"))}, {node("use", {arg(str("a"))})}),
                       node("use", {arg(str("a"))})}),
            "error: snippet cycle detected: a");
}

TEST_F(DocumentTest, LongSnippetChainsEndWithNestingTooDeep) {
  std::vector<kdl::Node> nodes = {block("snippet", {arg(str("s0"))}, {})};
  // Each snippet uses the one before it and s0 is empty, so the chain ends and is no cycle; only
  // the depth limit can stop it. The count has to stay above that limit for the error to appear.
  for (int i = 1; i <= 1100; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    std::string previous = "s";
    previous += std::to_string(i - 1);
    nodes.push_back(
        block("snippet", {arg(kdl::Value(name))}, {node("use", {arg(kdl::Value(previous))})}));
  }
  nodes.push_back(node("use", {arg(str("s1100"))}));
  EXPECT_EQ(translate(nodes), "error: nesting too deep");
}

TEST_F(DocumentTest, IncludesAreSkippedWhenDisabled) {
  options.includes_enabled = false;
  EXPECT_EQ(translate({node("include", {arg(str("/*"))})}), "");
  // The missing value is still an error here, so disabling includes does not skip the check of the
  // node.
  EXPECT_EQ(translate({node("include")}), "error: include node must have a value");
}

}  // namespace
}  // namespace kdl2vessun
