#include "translate/output.hpp"

#include <gtest/gtest.h>

#include "translate/reading.hpp"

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

}  // namespace
}  // namespace kdl2vessun
