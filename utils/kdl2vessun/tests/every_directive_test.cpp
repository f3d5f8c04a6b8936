// The whole dispatch table at once: a configuration that uses every
// directive converts without a fallback, and what the program writes for it
// and for the shipped example reads back as configuration text.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "handler_cases.hpp"
#include "kdl/kdl.hpp"
#include "translate/dispatch.hpp"

namespace kdl2vessun_test {
namespace {

const std::filesystem::path kSourceDir = VESSUN_SOURCE_DIR;
const std::filesystem::path kEveryDirective =
    kSourceDir / "utils/kdl2vessun/tests/every_directive.kdl";

void collect_names(const std::vector<kdl::Node>& nodes, std::set<std::string>& names) {
  for (const kdl::Node& node : nodes) {
    names.insert(node.name);
    if (node.children) {
      collect_names(*node.children, names);
    }
  }
}

TEST(DispatchTable, EveryNameHasAHandler) {
  for (const kdl2vessun::DispatchEntry& entry : kdl2vessun::dispatch_table()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_NE(entry.handler, nullptr);
    EXPECT_EQ(kdl2vessun::find_handler(entry.name), entry.handler);
  }
}

TEST(EveryDirective, ConfigurationUsesEveryName) {
  auto nodes = kdl::parse(read_whole(kEveryDirective));
  ASSERT_TRUE(nodes.ok()) << "offset " << nodes.error().offset;
  std::set<std::string> names;
  collect_names(nodes.value(), names);
  for (const kdl2vessun::DispatchEntry& entry : kdl2vessun::dispatch_table()) {
    EXPECT_TRUE(names.count(std::string(entry.name))) << entry.name << " is not used";
  }
}

TEST(EveryDirective, ConvertsAndReadsBack) {
  TempDir dir;
  RunResult run = run_program_on(kEveryDirective, dir.path(), dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.output.find("Unsupported directive"), std::string::npos);
  expect_reads_back(run.output);
}

TEST(ShippedExample, ConvertsWithItsIncludeAndReadsBack) {
  TempDir dir;
  // Its include pattern is relative to the top of the source tree.
  RunResult run = run_program_on("examples/kdl2vessun/vessun2.kdl", kSourceDir, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.output.find("\n\nold.example.com:8080 {\n"), std::string::npos);
  EXPECT_EQ(run.output.find("Unsupported directive"), std::string::npos);
  expect_reads_back(run.output);
}

}  // namespace
}  // namespace kdl2vessun_test
