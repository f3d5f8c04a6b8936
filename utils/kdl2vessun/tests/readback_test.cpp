// Whatever the translator writes must read back as configuration text: here
// for the fuzz seeds, which mix many directive families in one file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "translate/document.hpp"
#include "translate/kdl_file.hpp"
#include "translate/output.hpp"
#include "vessunconf/parser.hpp"

namespace kdl2vessun {
namespace {

TEST(ReadBack, FuzzSeedsTranslateToReadableText) {
  const std::filesystem::path seeds =
      std::filesystem::path(VESSUN_SOURCE_DIR) / "fuzz/kdl2vessun/seeds";
  int translated = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Every seed has to be readable KDL; a reading error fails the test and ends it, unlike a
    // refused translation further down.
    auto nodes = read_kdl_text(text.str());
    ASSERT_TRUE(nodes.ok()) << nodes.error().message;
    Messages messages;
    Snippets snippets;
    // A fixed seed gives the same random sequence for each file and each run, so a failure can be
    // repeated.
    Random random(7);
    Session session(snippets, messages, random);
    session.includes_enabled = false;
    auto document = translate_document(std::move(nodes).value(), session);
    // The translator may refuse a seed, which is no failure here; the count at the end keeps the
    // test from passing on refusals alone.
    if (!document.ok()) {
      continue;
    }
    ++translated;
    const std::string output = output_text(messages, document.value());
    auto parsed = vessunconf::parse_text(output);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : vessunconf::to_string(parsed.error())) << "\n"
                             << output;
  }
  EXPECT_GE(translated, 4);
}

}  // namespace
}  // namespace kdl2vessun
