#include "translate/output.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "translate/reading.hpp"
#include "vessunconf/parser.hpp"

namespace kdl2vessun {
namespace {

TEST(OutputText, TodoLinesBlankLineAndStatements) {
  vessunconf::Document none;
  vessunconf::Document two;
  two.statements.push_back(make_directive("a"));
  two.statements.push_back(make_block_directive("b", {}, vessunconf::Block{}));
  const Messages todos{{"first", "second"}, {"ignored warning"}};
  EXPECT_EQ(output_text(Messages{}, none), "");
  EXPECT_EQ(output_text(todos, none),
            "# TODO(vessun-kdl2vessun): first\n# TODO(vessun-kdl2vessun): second\n\n");
  EXPECT_EQ(output_text(Messages{}, two), "a\n\nb {\n}");
  EXPECT_EQ(output_text(todos, two),
            "# TODO(vessun-kdl2vessun): first\n# TODO(vessun-kdl2vessun): second\n\na\n\nb {\n}");
}

TEST(OutputText, LineBreaksInsideATodoStayComments) {
  const Messages todos{{"'location /x\nroot /etc' is\r\nsimulated\rhere"}, {}};
  const std::string text = output_text(todos, vessunconf::Document{});
  // "\r\n" counts as one break and a lone "\r" as one too; without the "# " after each, `root
  // /etc` would be read back as a statement.
  EXPECT_EQ(text,
            "# TODO(vessun-kdl2vessun): 'location /x\n# root /etc' is\n# simulated\n# here\n\n");
  auto parsed = vessunconf::parse_text(text);
  ASSERT_TRUE(parsed.ok());
  for (const vessunconf::Statement& statement : parsed.value().statements) {
    EXPECT_TRUE(std::holds_alternative<vessunconf::statement::CommentLine>(statement.kind));
  }
}

}  // namespace
}  // namespace kdl2vessun
