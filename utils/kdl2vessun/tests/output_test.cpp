#include "translate/output.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "vessunconf/parser.hpp"

namespace kdl2vessun {
namespace {

TEST(TodoHeader, TodoLinesAndABlankLine) {
  const Messages todos{{"first", "second"}, {"ignored warning"}};
  EXPECT_EQ(todo_header(Messages{}), "");
  EXPECT_EQ(todo_header(todos),
            "# TODO(vessun-kdl2vessun): first\n# TODO(vessun-kdl2vessun): second\n\n");
}

TEST(TodoHeader, LineBreaksInsideATodoStayComments) {
  const Messages todos{{"'location /x\nroot /etc' is\r\nsimulated\rhere"}, {}};
  const std::string text = todo_header(todos);
  EXPECT_EQ(text,
            "# TODO(vessun-kdl2vessun): 'location /x\n# root /etc' is\n# simulated\n# here\n\n");
  // Parsing proves that root /etc did not turn into a live directive.
  auto parsed = vessunconf::parse_text(text);
  ASSERT_TRUE(parsed.ok());
  for (const vessunconf::Statement& statement : parsed.value().statements) {
    EXPECT_TRUE(std::holds_alternative<vessunconf::statement::CommentLine>(statement.kind));
  }
}

}  // namespace
}  // namespace kdl2vessun
