/*
 * Checks how the body of one block is translated: a Frame gathers statements and assemble puts
 * them in output order, while translate_block runs nodes against a Session. The session carries
 * the state shared between nested blocks, namely the messages, the depth, the node budget and the
 * active snippets, so the tests set or read it directly. Snippet expansion is tested in two forms,
 * within_snippet around a nested call and SpliceQueue for a flat list of nodes. The handler lookup
 * is checked against the dispatch table.
 */
#include "translate/frame.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_nodes.hpp"
#include "translate/dispatch.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {
namespace {

using namespace testing_nodes;
using vessunconf::Block;

// The session refers to the messages and the random source, so both must be declared before it;
// tests read the messages directly after a translation.
struct FrameTest : ::testing::Test {
  Messages messages;
  SnippetHistory snippets;
  Random random{1};
  Session session{messages, random};

  // Defines the snippet for the lookups that follow.
  void define(const std::string& name, std::vector<kdl::Node> nodes) {
    snippets.define(name, std::move(nodes));
    session.snippet_history = &snippets;
    // The version is read after the definition, so that the session's lookups include the new
    // snippet.
    session.snippet_version = snippets.version();
  }
};

std::string body_text(const std::vector<vessunconf::Statement>& statements) {
  Block block;
  block.statements = statements;
  std::string out;
  vessunconf::write_block_body(block, out);
  return out;
}

// The calls are made out of output order on purpose: otlp comes first here but last in the text.
// An empty group such as tls is still written, while the access log, given only a format, leaves
// no block.
TEST_F(FrameTest, AssemblesPlainThenGroupedInFirstUseOrderThenLogBlocks) {
  Frame frame(session);
  frame.otlp().statements.push_back(make_directive("provider", {string_value_of("otlp")}));
  frame.grouped_block("proxy").statements.push_back(make_directive("keepalive"));
  frame.append(make_directive("root", {string_value_of("/srv")}));
  Block& http = frame.grouped_block("http");
  // A later name must not move the block already handed out.
  frame.grouped_block("tls");
  http.statements.push_back(make_directive("timeout", {string_value_of("30s")}));
  // Asking for a known name returns the same block, so http2 lands beside keepalive.
  frame.grouped_block("proxy").statements.push_back(make_directive("http2"));
  frame.access_log().statements.push_back(make_directive("format", {string_value_of("json")}));
  frame.error_log().statements.push_back(make_directive("error_log", {string_value_of("e")}));
  frame.error_log().statements.push_back(make_directive("provider", {string_value_of("file")}));
  frame.append(make_directive("etag", {bool_value_of(true)}));

  EXPECT_EQ(body_text(assemble(std::move(frame))),
            "    root /srv\n"
            "    etag true\n"
            "    proxy {\n"
            "        keepalive\n"
            "        http2\n"
            "    }\n"
            "    http {\n"
            "        timeout \"30s\"\n"
            "    }\n"
            "    tls {\n"
            "    }\n"
            "    observability {\n"
            "        error_log e\n"
            "        provider file\n"
            "    }\n"
            "    observability {\n"
            "        provider otlp\n"
            "    }\n");
}

// Lookup is case-sensitive, so "TLS" is unknown although "tls" has a handler, and the top-level
// names "include" and "globals" are unknown inside a block.
TEST_F(FrameTest, UnsupportedNamesGiveTodoThenWarningAndNothingElse) {
  const std::vector<kdl::Node> nodes = {node("fooo", {arg(integer(1))}), node("idle_timeout"),
                                        block("include", {}, {}), node("globals"), node("TLS")};
  auto block_result = translate_block(nodes, session);
  ASSERT_TRUE(block_result.ok());
  EXPECT_TRUE(block_result.value().statements.empty());
  const std::vector<std::string> names = {"fooo", "idle_timeout", "include", "globals", "TLS"};
  // The sizes are asserted first because the loop below indexes both lists.
  ASSERT_EQ(messages.todos.size(), names.size());
  ASSERT_EQ(messages.warnings.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(messages.todos[i], "Unsupported directive: " + names[i]);
    EXPECT_EQ(messages.warnings[i],
              "Directive '" + names[i] + "' is not supported and was ignored.");
  }
}

TEST_F(FrameTest, EmptyBlockGivesNoStatementsAndNoMessages) {
  auto block_result = translate_block({}, session);
  ASSERT_TRUE(block_result.ok());
  EXPECT_EQ(block_result.value(), Block{});
  EXPECT_EQ(messages, Messages{});
}

// One level below the limit still succeeds; at the limit the block is refused, even when empty.
TEST_F(FrameTest, NestingBeyondTheLimitIsAnError) {
  session.depth = kMaxNestingDepth - 1;
  EXPECT_TRUE(translate_block({}, session).ok());
  session.depth = kMaxNestingDepth;
  auto result = translate_block({}, session);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "nesting too deep");
  // A refused block must leave the depth as it found it, or later blocks would be counted too
  // deep.
  EXPECT_EQ(session.depth, kMaxNestingDepth);
}

// The bodies of a and b run, and the inner a is refused before its body, hence two runs. The error
// passes out through both levels, and each must take its name off the active list on the way.
TEST_F(FrameTest, SnippetCycleIsReportedWithoutRunningTheBody) {
  int runs = 0;
  auto result = within_snippet(session, "a", [&]() -> Translation<common::Ok> {
    ++runs;
    return within_snippet(session, "b", [&]() -> Translation<common::Ok> {
      ++runs;
      return within_snippet(session, "a", [&]() -> Translation<common::Ok> {
        ++runs;
        return common::Ok{};
      });
    });
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "snippet cycle detected: a");
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(session.active_snippets.empty());
}

// The budget belongs to the session and not to one block: the first call uses 2 of 3, so the two
// nodes of the second no longer fit. Nodes with unsupported names count as well.
TEST_F(FrameTest, NodeBudgetEndsRunawayExpansion) {
  session.node_budget = 3;
  EXPECT_TRUE(translate_block({node("a"), node("b")}, session).ok());
  auto result = translate_block({node("a"), node("b")}, session);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "configuration too large after expanding snippets");
}

// Inserting a name a second time reports false, which exposes a duplicate entry.
TEST(DispatchTable, NamesAreUniqueAndFound) {
  std::set<std::string_view> seen;
  for (const DispatchEntry& entry : dispatch_table()) {
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
    EXPECT_EQ(find_handler(entry.name), entry.handler);
  }
  EXPECT_TRUE(seen.count("tls") && seen.count("replace_filter_types") && seen.count("location"));
  EXPECT_EQ(find_handler("include"), nullptr);
  EXPECT_EQ(find_handler("idle_timeout"), nullptr);
}

}  // namespace
}  // namespace kdl2vessun

namespace kdl2vessun {
namespace {

using namespace testing_nodes;

// Spliced nodes go in front of those still waiting. Splicing outer gives use inner, is_language,
// last; splicing inner then puts is_equal ahead of is_language.
TEST_F(FrameTest, SpliceQueuePutsSnippetNodesFirstAndFindsCycles) {
  define("inner", {node("is_equal", {arg(str("x"))})});
  define("outer", {node("use", {arg(str("inner"))}), node("is_language")});
  define("loop", {node("is_rego"), node("use", {arg(str("via"))})});
  define("via", {node("use", {arg(str("loop"))})});

  // The queue points into the lists it is given, which outlive it.
  const std::vector<kdl::Node> nodes{node("use", {arg(str("outer"))}), node("last")};
  SpliceQueue queue(nodes);
  std::vector<std::string> seen;
  while (!queue.empty()) {
    const kdl::Node& next = queue.pop();
    seen.push_back(next.name);
    if (next.name == "use") {
      ASSERT_TRUE(queue.splice(session, *string_argument(next, 0)).ok());
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"use", "use", "is_equal", "is_language", "last"}));

  // The same snippet twice side by side is no cycle; through itself it is.
  const std::vector<kdl::Node> inner_twice{node("use", {arg(str("inner"))}),
                                           node("use", {arg(str("inner"))})};
  // The first inner is used up before the second use is popped, so it must no longer count as
  // active.
  SpliceQueue twice(inner_twice);
  while (!twice.empty()) {
    const kdl::Node& next = twice.pop();
    if (next.name == "use") {
      ASSERT_TRUE(twice.splice(session, "inner").ok());
    }
  }
  // Each use is the last node of its snippet, so loop has no nodes left when via names it again.
  // It must still count as active then, or the expansion would never end.
  const std::vector<kdl::Node> loop{node("use", {arg(str("loop"))})};
  SpliceQueue looping(loop);
  // Starting with success lets the loop run; it stops at the first failed splice.
  Translation<common::Ok> result = common::Ok{};
  while (!looping.empty() && result.ok()) {
    const kdl::Node& next = looping.pop();
    if (next.name == "use") {
      result = looping.splice(session, *string_argument(next, 0));
    }
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "snippet cycle detected: loop");
  const std::vector<kdl::Node> none;
  EXPECT_EQ(SpliceQueue(none).splice(session, "nope").error().message, "snippet not found: nope");
}

}  // namespace
}  // namespace kdl2vessun
