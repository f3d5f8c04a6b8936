/*
 * Checks a history of snippet definitions in which a lookup names a snippet and the number of
 * definitions made so far, and gets the body that was valid at that point. The history is filled
 * by hand, queried at chosen versions, then grown to show that pointers it gave out earlier stay
 * valid.
 */
#include "translate/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kdl2vessun {
namespace {

// The node's name is the only mark that tells one definition's body from another's.
std::vector<kdl::Node> one_node(const std::string& name) {
  kdl::Node node;
  node.name = name;
  return {node};
}

TEST(SnippetHistory, FindsTheDefinitionThatStoodAfterSoManyDefinitions) {
  SnippetHistory history;
  history.define("a", one_node("first"));   // version 1
  history.define("b", one_node("other"));   // version 2
  history.define("a", one_node("second"));  // version 3
  const std::vector<kdl::Node>* kept = history.find("a", 1);
  // Versions count definitions of all names together: "a" at 2 is still "first", because the
  // second definition was of "b". A version beyond the last, such as 99, gives the newest body.
  struct Row {
    const char* name;
    std::size_t version;
    const char* expected;  // the node's name, or null for none
  } rows[] = {
      {.name = "a", .version = 0, .expected = nullptr},
      {.name = "a", .version = 1, .expected = "first"},
      {.name = "a", .version = 2, .expected = "first"},
      {.name = "a", .version = 3, .expected = "second"},
      {.name = "a", .version = 99, .expected = "second"},
      {.name = "b", .version = 1, .expected = nullptr},
      {.name = "b", .version = 2, .expected = "other"},
      {.name = "c", .version = 3, .expected = nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE(row.version);
    const std::vector<kdl::Node>* found = history.find(row.name, row.version);
    if (row.expected == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->at(0).name, row.expected);
    }
  }
  EXPECT_EQ(history.version(), 3u);
  // Definitions stay where they are while more are made.
  for (int i = 0; i < 1000; ++i) {
    // Even rounds redefine "a" and odd ones add a new name, 500 of each, so both the list for one
    // name and the set of names grow.
    std::string name = "n";
    name += std::to_string(i);
    history.define(i % 2 == 0 ? std::string("a") : name, one_node("more"));
  }
  // Comparing addresses, not just contents, shows that the body was not moved.
  EXPECT_EQ(history.find("a", 1), kept);
  EXPECT_EQ(kept->at(0).name, "first");
}

}  // namespace
}  // namespace kdl2vessun
