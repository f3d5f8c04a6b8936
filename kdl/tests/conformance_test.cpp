// Runs each reader over the KDL conformance cases of its version: every input
// without an expected file must be rejected, every other must print, through
// the canonical printer, exactly as its expected file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "canonical.hpp"
#include "kdl/kdl.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  // Read in binary mode, so that line endings reach the reader and the comparison byte for byte,
  // on Windows too.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SuiteOutcome {
  std::size_t passed = 0;
  std::vector<std::string> failed;
};

SuiteOutcome run_suite(const fs::path& dir, kdl::Version version) {
  std::vector<fs::path> inputs;
  for (const auto& item : fs::directory_iterator(dir / "input")) {
    inputs.push_back(item.path());
  }
  // Directory iteration has no fixed order; sorting makes the list of failures the same from run
  // to run.
  std::sort(inputs.begin(), inputs.end());
  SuiteOutcome outcome;
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string();
    const std::string text = slurp(input);
    const fs::path expected_path = dir / "expected_kdl" / input.filename();
    auto nodes = kdl::parse(text, version);
    bool ok = false;
    if (!fs::exists(expected_path)) {
      // With no expected file the case passes by being rejected; which error comes back is not
      // looked at.
      ok = !nodes.ok();
    } else {
      // ok() comes first, so value() is reached only after a successful read. A case with "_fail"
      // in its name and an expected file counts as failed, whatever the reader makes of it.
      ok = nodes.ok() && name.find("_fail") == std::string::npos &&
           kdl::testing::canonical(nodes.value(), text, version) == slurp(expected_path);
    }
    if (ok) {
      ++outcome.passed;
    } else {
      outcome.failed.push_back(name);
    }
  }
  return outcome;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // Each name goes on a line of its own, so "a" and "b" follow the message as two indented lines;
  // no names give an empty string.
  for (const auto& name : names) {
    out.append("\n  ").append(name);
  }
  return out;
}

void check_suite(const char* folder, kdl::Version version) {
  const fs::path dir = fs::path(VESSUN_SHARED_DIR) / "kdl-test-suite" / folder;
  if (!fs::is_directory(dir / "input")) {
    // GTEST_SKIP returns from this function alone, which is enough because the tests that call it
    // do nothing afterwards.
    GTEST_SKIP() << "KDL conformance cases not found in " << dir.string();
  }
  const SuiteOutcome outcome = run_suite(dir, version);
  std::cout << "KDL " << folder << " conformance: " << outcome.passed << " of "
            << outcome.passed + outcome.failed.size() << " cases pass\n";
  EXPECT_TRUE(outcome.failed.empty()) << "failing cases:" << joined(outcome.failed);
}

TEST(Conformance, Version2ReaderPassesEveryV2Case) { check_suite("v2", kdl::Version::V2); }

TEST(Conformance, Version1ReaderPassesEveryV1Case) { check_suite("v1", kdl::Version::V1); }

// Documents of either version read the same through the fallback as through
// their own version's reader.
TEST(Conformance, FallbackReadsValidCasesOfBothVersionsAlike) {
  const fs::path root = fs::path(VESSUN_SHARED_DIR) / "kdl-test-suite";
  if (!fs::is_directory(root / "v1" / "input")) {
    GTEST_SKIP() << "KDL conformance cases not found in " << root.string();
  }
  std::vector<std::string> differing;
  for (const auto& [folder, version] :
       {std::pair{"v1", kdl::Version::V1}, std::pair{"v2", kdl::Version::V2}}) {
    // Walking the expected files picks out the valid cases, since invalid inputs have none; the
    // input has the same file name.
    for (const auto& item : fs::directory_iterator(root / folder / "expected_kdl")) {
      const std::string text = slurp(root / folder / "input" / item.path().filename());
      auto own = kdl::parse(text, version);
      // No version is named here, so this takes the fallback. Both trees are then printed with the
      // same version, which leaves the reading as the only possible difference.
      auto either = kdl::parse(text);
      // Compared in print because NaN differs from itself.
      if (!own.ok() || !either.ok() ||
          kdl::testing::canonical(own.value(), text, version) !=
              kdl::testing::canonical(either.value(), text, version)) {
        differing.push_back(std::string(folder) + "/" + item.path().stem().string());
      }
    }
  }
  std::sort(differing.begin(), differing.end());
  EXPECT_TRUE(differing.empty()) << "cases read differently:" << joined(differing);
}

}  // namespace
