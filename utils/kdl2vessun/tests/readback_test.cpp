// Whatever the translator writes must read back as configuration text, and
// keep its meaning when vessun-fmt lays it out again: here for the fuzz
// seeds, which mix many directive families in one file, the shipped examples
// and the file that uses every directive. The handler tables and the
// end-to-end cases check the same on the files the program writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formatted_meaning.hpp"
#include "translate/conversion.hpp"

namespace kdl2vessun {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = VESSUN_SOURCE_DIR;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files of the folder with that extension; all of them for "".
std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// How many of the files convert; each one that does must keep its meaning.
int check_files(const std::vector<fs::path>& files) {
  int converted = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    ConversionOptions options;
    options.includes_enabled = false;
    Random random(7);
    auto conversion = convert_sequentially(read_whole(path), path.string(), random, options);
    if (!conversion.ok()) {
      continue;
    }
    ++converted;
    EXPECT_EQ(kdl2vessun_test::formatting_changes(conversion.value().text()), "");
  }
  return converted;
}

TEST(ReadBack, FuzzSeedsKeepTheirMeaningThroughTheFormatter) {
  // Most seeds convert; some end in a translation error by design.
  EXPECT_GE(check_files(files_in(kSourceDir / "fuzz/kdl2vessun/seeds", "")), 100);
}

TEST(ReadBack, ExamplesAndEveryDirectiveKeepTheirMeaningThroughTheFormatter) {
  // legacy.kdl uses a snippet of the file that includes it, so only that
  // file converts on its own.
  std::vector<fs::path> files = files_in(kSourceDir / "examples/kdl2vessun", ".kdl");
  files.push_back(kSourceDir / "utils/kdl2vessun/tests/every_directive.kdl");
  EXPECT_EQ(check_files(files), 2);
}

}  // namespace
}  // namespace kdl2vessun
