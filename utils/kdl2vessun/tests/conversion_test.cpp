#include "translate/conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/os_errors.hpp"
#include "common/testing/run_program.hpp"
#include "common/testing/temp_dir.hpp"
#include "generated_names.hpp"
#include "translate/parallel.hpp"

namespace kdl2vessun {
namespace {

namespace fs = std::filesystem;
using kdl2vessun_test::mask_generated_names;

// Binary mode matters here, as carriage returns and byte order marks in an input must reach the
// converter unchanged.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Ways to force the parallel road on small texts: few pieces, a piece
// between every two candidate cuts, one worker or several.
struct Forcing {
  const char* name;
  std::size_t pieces;
  std::size_t workers;
};
// SIZE_MAX / 2 is more pieces than a text has candidate cuts, so every candidate is used. Running
// all cuts on one worker as well tells a mistake in cutting or merging from one that depends on
// the order in which threads finish.
constexpr Forcing kForcings[] = {
    {.name = "two pieces, two workers", .pieces = 2, .workers = 2},
    {.name = "every cut, four workers", .pieces = SIZE_MAX / 2, .workers = 4},
    {.name = "every cut, one worker", .pieces = SIZE_MAX / 2, .workers = 1},
    {.name = "seven pieces, sixteen workers", .pieces = 7, .workers = 16},
};

// Flattens a result into one string, so a single comparison covers the output and the order of the
// messages. A failure is reduced to its stage and message, which makes two failures equal only if
// both agree.
std::string describe(const ConversionResult& result) {
  if (!result.ok()) {
    return std::string(result.error().stage == ConversionError::Stage::Reading ? "reading: "
                                                                               : "translating: ") +
           result.error().message;
  }
  std::string text = "output:\n" + result.value().text() + "\ntodos:\n";
  for (const std::string& todo : result.value().messages.todos) {
    text += todo + "\n";
  }
  text += "warnings:\n";
  for (const std::string& warning : result.value().messages.warnings) {
    text += warning + "\n";
  }
  // Generated names are masked, so that their digits play no part in the comparison.
  return mask_generated_names(text);
}

// The parallel road, forced in every way, gives what one thread gives.
void expect_same_as_sequential(const std::string& text, const std::string& path,
                               ConversionOptions options = {}) {
  // Each conversion gets a new generator with the same seed, so the draws of one run do not shift
  // those of the next.
  Random sequential_random(11);
  const std::string expected =
      describe(convert_sequentially(text, path, sequential_random, options));
  for (const Forcing& forcing : kForcings) {
    SCOPED_TRACE(forcing.name);
    // A threshold of 0 sends even the shortest text down the parallel road. The options are a
    // copy, so the changes stay in here, while a caller's node_budget or includes_enabled applies
    // to both roads.
    options.parallel_threshold = 0;
    options.pieces = forcing.pieces;
    options.workers = forcing.workers;
    Random random(11);
    EXPECT_EQ(describe(convert(text, path, random, options)), expected);
  }
}

// Runs in a fresh directory of its own, the working directory while it
// lives, so that relative includes resolve there.
class ConversionTest : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is kept for TearDown, and
  // tests using this fixture cannot share a process at the same time.
  void SetUp() override {
    dir_ = temp_.path();
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  // Going back to the saved directory also undoes any enter() the test made, so tests need no
  // cleanup of their own.
  void TearDown() override { fs::current_path(previous_); }
  // Names are taken relative to the fixture's directory, not to the one last entered.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void enter(const fs::path& dir) { fs::current_path(dir); }

  common::testing::TempDir temp_;
  fs::path dir_;
  fs::path previous_;
};

// The input files of the program's end-to-end cases, written as each case
// writes them: every case that runs with the default arguments.
struct CaseFiles {
  std::string name;
  // Path and text of each file, in the order of the case's sections; a text has no final newline
  // unless the section ends in a blank line.
  std::vector<std::pair<std::string, std::string>> files;
};

// Reads the same case format as the program's own tests but keeps just the `file` sections. Cases
// with an `args` section are left out, because the comparison converts input.kdl in the default
// way.
std::vector<CaseFiles> end_to_end_cases() {
  std::vector<CaseFiles> cases;
  for (const auto& entry : fs::directory_iterator(KDL2VESSUN_CASES_DIR)) {
    if (entry.path().extension() != ".cases") {
      continue;
    }
    std::istringstream lines(read_whole(entry.path()));
    std::string* open = nullptr;
    bool first = true;
    bool custom_arguments = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("=== ", 0) == 0) {
        // The flag speaks of the case that ends here, which is still the last in the vector. It
        // has to be removed before the new case is pushed.
        if (custom_arguments) {
          cases.pop_back();
        }
        custom_arguments = false;
        cases.push_back(CaseFiles{.name = entry.path().stem().string() + ": " + line.substr(4)});
        open = nullptr;
        continue;
      }
      if (line.rfind("--- ", 0) == 0 && !cases.empty()) {
        // Each section header closes the open file, so the lines of `expect` or `stderr` sections
        // are not added to it.
        open = nullptr;
        if (line.rfind("--- file ", 0) == 0) {
          // The prefix `--- file ` is nine characters long, so the path starts at index 9.
          cases.back().files.emplace_back(line.substr(9), "");
          // Points into the last element of files and stays valid until the next one is added,
          // before which the header line has cleared it.
          open = &cases.back().files.back().second;
          first = true;
        } else if (line == "--- args") {
          custom_arguments = true;
        }
        continue;
      }
      if (open) {
        if (!first) {
          *open += '\n';
        }
        *open += line;
        first = false;
      }
    }
    // No further `=== ` line follows the last case of a file, so it needs the same removal here.
    if (custom_arguments) {
      cases.pop_back();
    }
  }
  return cases;
}

TEST_F(ConversionTest, EveryEndToEndCaseConvertsAlikeOnEveryRoad) {
  const std::vector<CaseFiles> cases = end_to_end_cases();
  // Guards against a wrong directory or a broken reader, with which the loop below would pass
  // without comparing anything.
  ASSERT_GT(cases.size(), 20u);
  std::size_t compared = 0;
  for (const CaseFiles& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path here = dir_ / std::to_string(compared);
    bool has_input = false;
    for (const auto& [name, text] : c.files) {
      fs::create_directories((here / name).parent_path());
      std::ofstream(here / name, std::ios::binary) << text;
      has_input = has_input || name == "input.kdl";
    }
    // Without input.kdl there is nothing to convert. Such cases are not counted, so the check at
    // the end speaks of real comparisons.
    if (!has_input) {
      continue;
    }
    // The includes of a case name its files by relative path, so the conversion has to run from
    // where they were written.
    enter(here);
    expect_same_as_sequential(read_whole(here / "input.kdl"), "input.kdl");
    ++compared;
  }
  EXPECT_GT(compared, 20u);
}

TEST_F(ConversionTest, ExamplesAndFuzzSeedsConvertAlikeOnEveryRoad) {
  const fs::path source = VESSUN_SOURCE_DIR;
  // Both examples are named by paths relative to the source tree, which has to be the working
  // directory for their includes to resolve.
  enter(source);
  expect_same_as_sequential(read_whole(source / "examples/kdl2vessun/vessun2.kdl"),
                            "examples/kdl2vessun/vessun2.kdl");
  expect_same_as_sequential(read_whole(source / "utils/kdl2vessun/tests/every_directive.kdl"),
                            "utils/kdl2vessun/tests/every_directive.kdl");
  std::size_t seeds = 0;
  for (const auto& entry : fs::directory_iterator(source / "fuzz/kdl2vessun/seeds")) {
    SCOPED_TRACE(entry.path().string());
    ConversionOptions options;
    // With includes off, the result for a seed depends on its text alone and not on files that
    // happen to exist.
    options.includes_enabled = false;
    expect_same_as_sequential(read_whole(entry.path()), entry.path().string(), options);
    ++seeds;
  }
  // Keeps the test from passing on an empty or nearly empty seed directory.
  EXPECT_GT(seeds, 50u);
}

// A configuration of many host blocks, drawn from `seed`: directives of most
// families, snippets redefined between hosts, top-level uses that define
// snippets and add hosts, commented-out hosts; with `braces_inside`, block
// comments and multi-line strings holding lines that are a single "}".
std::string generated_configuration(unsigned seed, std::size_t hosts, bool braces_inside = true) {
  // The standard fixes the numbers mt19937 gives for a seed, and a plain remainder is taken
  // instead of a library distribution, whose results vary between implementations. A seed
  // therefore names the same text everywhere.
  std::mt19937 rng(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // The entry `fooo 1` is an unknown directive and brings in warnings, which the test that runs
  // the program relies on. The entries with a `}` at the start of a line offer places that look
  // like the end of a block but are not.
  static const char* const kDirectives[] = {
      "    root \"/srv/www/site\"\n",
      "    tls \"/etc/ssl/site.pem\" \"/etc/ssl/site.key\"\n",
      "    log \"/var/log/vessun/site.log\"\n",
      "    header \"X-Served-By\" \"{server_ip}:{server_port}\"\n",
      "    header_remove \"X-Powered-By\"\n",
      "    etag\n",
      "    compressed\n",
      "    index \"index.html\" \"index.htm\"\n",
      "    timeout 60000\n",
      "    use \"security\"\n",
      "    wwwredirect\n",
      "    fooo 1\n",
      ("    location \"/api/\" remove_base=#true {\n"
       "        proxy \"http://10.0.0.1:3000\" limit=10 idle_timeout=30000\n"
       "        proxy_keepalive\n"
       "    }\n"),
      "    location \"/static\" {\n        root \"/srv/static\"\n    }\n",
      ("    condition \"blocked\" {\n        is_remote_ip \"192.168.0.1\" \"10.0.0.1\"\n    }\n"
       "    if \"blocked\" {\n        status 403 body=\"Forbidden\"\n    }\n"),
      "    rewrite \"^/old/(.*)$\" \"/new/$1\" last=#true\n",
      "    error_page 404 \"/errors/404.html\"\n",
      "/*\n}\n*/\n",
      "    header \"X-Note\" \"\"\"\n    one\n}\n\"\"\"\n",
      "    header \"X-Raw\" #\"\"\"\n}\n\"\"\"#\n",
      "    // a comment }\n",
      "    header \"X-Long\" \\\n        \"continued\"\n",
  };
  // The snippet `security` has to be defined before the first host, since any host may draw the
  // directive that uses it.
  std::string text =
      "globals {\n    default_http_port 80\n}\n"
      "snippet \"security\" {\n    header \"X-Frame-Options\" \"DENY\"\n}\n";
  for (std::size_t i = 0; i < hosts; ++i) {
    // Three of the twelve values put something before the host, so on average one host in four
    // follows a redefinition, a top-level use or a commented-out host.
    switch (pick(12)) {
      case 0:
        text += "snippet \"security\" {\n    header \"X-Frame-Options\" \"SAMEORIGIN" +
                std::to_string(i) + "\"\n}\n";
        break;
      case 1:
        // Using `more` at the top level redefines `security` as `etag` for the blocks after it and
        // adds a host of its own. A block must thus see the definitions in force at its place in
        // the text, not the final ones.
        text +=
            "snippet \"more\" {\n    snippet \"security\" {\n        etag\n    }\n"
            "    extra" +
            std::to_string(i) +
            ".example {\n        use \"security\"\n    }\n}\n"
            "use \"more\"\n";
        break;
      case 2:
        text += "/-site" + std::to_string(i) + ".example {\n    root \"/x\"\n}\n";
        break;
      default:
        break;
    }
    text +=
        "site" + std::to_string(i) + ".example,www.site" + std::to_string(i) + ".example:8080 {\n";
    // One to six directives are drawn for a host. Without braces_inside a rejected draw is skipped
    // and not repeated, so a block may hold fewer, or none.
    for (std::size_t n = 1 + pick(6); n > 0; --n) {
      const char* directive = kDirectives[pick(std::size(kDirectives))];
      // Searching for a brace alone on an unindented line finds the comment and string entries.
      // The closing braces of nested blocks are indented and do not match.
      if (braces_inside || std::string_view(directive).find("\n}\n") == std::string_view::npos) {
        text += directive;
      }
    }
    text += "}\n";
  }
  return text;
}

TEST_F(ConversionTest, GeneratedConfigurationsConvertAlikeOnEveryRoad) {
  for (const unsigned seed : {1u, 2u, 3u, 17u, 99u}) {
    SCOPED_TRACE(seed);
    const std::string text = generated_configuration(seed, 60);
    // They convert: the comparison is of whole outputs, not of one error.
    Random random(1);
    auto converted = convert_sequentially(text, "generated.kdl", random);
    ASSERT_TRUE(converted.ok()) << describe(converted);
    expect_same_as_sequential(text, "generated.kdl");
  }
}

TEST_F(ConversionTest, ProgramSizeInputTakesTheParallelRoadAlike) {
  // Above the threshold with the program's own options, and more blocks than
  // one batch of the merge holds.
  const std::string text = generated_configuration(5, 5000, false);
  // Below the threshold the default options would not choose the parallel road, and the test would
  // no longer check what it is for.
  ASSERT_GE(text.size(), kParallelThreshold);
  write("big.kdl", text);
  // Read in pieces indeed.
  EXPECT_GT(kdl::piece_cuts(text, text.size() / kPieceBytes).size(), 3u);
  Random sequential_random(3);
  auto sequential = convert_sequentially(text, "big.kdl", sequential_random);
  // A failed conversion would reduce the comparison to one error message, so success is required
  // first.
  ASSERT_TRUE(sequential.ok()) << describe(sequential);
  const std::string expected = describe(sequential);
  Random random(3);
  EXPECT_EQ(describe(convert(text, "big.kdl", random)), expected);
  // The file written above holds the same text, so reading it from disk must give the same result
  // as passing the string.
  Random file_random(3);
  EXPECT_EQ(describe(convert_file("big.kdl", file_random)), expected);
}

TEST_F(ConversionTest, ProgramWritesWhatTheSequentialRoadGives) {
  // Large enough for the program to take the parallel road.
  const std::string text = generated_configuration(8, 3000, false);
  ASSERT_GE(text.size(), kParallelThreshold);
  write("big.kdl", text);
  Random random(3);
  auto expected = convert_sequentially(text, "big.kdl", random);
  ASSERT_TRUE(expected.ok()) << describe(expected);
  std::string warnings;
  for (const std::string& warning : expected.value().messages.warnings) {
    warnings += "Warning: " + warning + "\n";
  }
  // If the text gave no warnings, the check of standard error would merely compare two empty
  // strings.
  ASSERT_FALSE(warnings.empty());
  const common::testing::RunResult run = common::testing::run_program({
      .program = KDL2VESSUN_BINARY,
      .args = {"big.kdl", "big.conf"},
      .env_add = {"NO_COLOR=1"},
      .cwd = dir_.string(),
      .stdout_path = "/dev/null",
  });
  EXPECT_EQ(run.shell_status(), 0);
  // The program is not given the seed used here, so names are masked on both sides before they are
  // compared.
  EXPECT_EQ(mask_generated_names(run.err), mask_generated_names(warnings));
  EXPECT_EQ(mask_generated_names(read_whole(dir_ / "big.conf")),
            mask_generated_names(expected.value().text()));
}

TEST_F(ConversionTest, FilesConvertAsTheirTextOrFailToRead) {
  write("small.kdl", "a.example {\n    root \"/a\"\n}\n");
  Random random(3);
  EXPECT_EQ(describe(convert_file("small.kdl", random)),
            "output:\na.example {\n    root /a\n}\ntodos:\nwarnings:\n");
  // The wording comes from the operating system, so is_text_here decides whether it fits, not
  // plain equality.
  EXPECT_PRED2(common::testing::is_text_here, describe(convert_file("missing.kdl", random)),
               "reading: No such file or directory (os error 2)");
  EXPECT_PRED2(common::testing::is_text_here, describe(convert_file(".", random)),
               "reading: Is a directory (os error 21)");
  // The leading spaces lift the file above the threshold, so a syntax error met on the parallel
  // road must still be reported as one of reading.
  write("bad.kdl", std::string(kParallelThreshold, ' ') + "a {\n");
  EXPECT_EQ(describe(convert_file("bad.kdl", random)), "reading: Unexpected end of file");
}

struct Document {
  const char* name;
  const char* text;
};

// Documents that take apart one rule of the walk or of the merge each. A
// line that is a single "}" stands at many places that are no cut.
constexpr const char* kRedefinedSnippets =
    "snippet \"s\" {\n    root \"/a\"\n}\none.example {\n    use \"s\"\n}\n"
    "snippet \"s\" {\n    root \"/b\"\n}\ntwo.example {\n    use \"s\"\n}\n"
    "snippet \"s\"\nthree.example {\n    use \"s\"\n}\n";

// With a cut at every candidate, each document puts a piece boundary where it can do harm. In the
// first, the `}` line belongs to a multi-line string, so a piece that starts after it would begin
// in the middle of the string. Others let a definition, a grouped setting or an error in one piece
// bear on a later one. Several are meant to fail, and then the error itself is compared.
constexpr Document kDocuments[] = {
    {.name = "cut inside a multi-line string",
     .text = "a.example {\n    header \"X\" \"\"\"\n}\n        \"\"\"\n}\nb.example {\n}\n"},
    {.name = "cut inside a raw multi-line string",
     .text = "a.example {\n    header \"X\" #\"\"\"\n}\n\"\"\"#\n}\nb.example {\n}\n"},
    {.name = "cut inside a block comment that holds a whole host",
     .text = "/*\n}\nhidden.example {\n}\n*/\nshown.example {\n}\n"},
    {.name = "cut inside a slash-dashed block", .text = "/-a.example {\n}\nb.example {\n}\n"},
    {.name = "cut after a line continuation",
     .text = "a.example {\n    root \\\n}\nb.example {\n}\n"},
    {.name = "carriage returns",
     .text = "a.example {\r\n    root \"/a\"\r\n}\r\nb.example {\r\n}\r\n"},
    {.name = "byte order mark at the start",
     .text = "\xEF\xBB\xBF"
             "a.example {\n}\nb.example {\n}\n"},
    {.name = "byte order mark after a cut",
     .text = "a.example {\n}\n\xEF\xBB\xBF"
             "b.example {\n}\n"},
    {.name = "version 1.0 only",
     .text = "a.example {\n    root r\"/srv/one\"\n}\nb.example {\n    etag true\n}\n"},
    {.name = "not KDL at all", .text = "a.example {\n}\nb.example {\n    root \"/x\n}\n"},
    {.name = "unclosed block at the end", .text = "a.example {\n}\nb.example {\n"},
    {.name = "stray brace", .text = "a.example {\n}\n}\nb.example {\n}\n"},
    {.name = "snippets redefined between host blocks", .text = kRedefinedSnippets},
    {.name = "top-level use defines snippets and hosts",
     .text = "snippet \"defs\" {\n    snippet \"inner\" {\n        root \"/inner\"\n    }\n"
             "    made.example {\n        use \"inner\"\n    }\n}\n"
             "before.example {\n}\nuse \"defs\"\nafter.example {\n    use \"inner\"\n}\n"},
    {.name = "snippet used before it is defined",
     .text = "a.example {\n    use \"late\"\n}\nsnippet \"late\" {\n    etag\n}\n"},
    {.name = "error in an early block and in a later one",
     .text = "a.example {\n}\nb.example {\n    use \"missing1\"\n}\nc.example {\n}\n"
             "d.example {\n    use \"missing2\"\n}\n"},
    {.name = "error in a block before a walk error",
     .text = "a.example {\n    use \"missing\"\n}\nuse \"absent\"\nb.example {\n}\n"},
    {.name = "walk error before an error in a block",
     .text = "a.example {\n}\nuse \"absent\"\nb.example {\n    use \"missing\"\n}\n"},
    {.name = "snippet without a name", .text = "a.example {\n}\nsnippet {\n}\nb.example {\n}\n"},
    {.name = "block without children", .text = "a.example {\n}\nb.example\nc.example {\n}\n"},
    {.name = "snippet cycle at the top level",
     .text =
         "snippet \"a\" {\n    use \"b\"\n}\nsnippet \"b\" {\n    use \"a\"\n}\nx.example {\n}\n"
         "use \"a\"\n"},
    {.name = "snippet cycle inside a block",
     .text = "snippet \"a\" {\n    use \"a\"\n}\nx.example {\n}\ny.example {\n    use \"a\"\n}\n"},
    {.name = "unwritable host after good ones",
     .text = "a.example {\n}\n\"b c\" {\n    root \"/x\"\n}\nd.example {\n}\n"},
    // A block cut between its children is translated a piece at a time: what
    // one node leaves for a later one must reach it across the cuts.
    {.name = "grouped blocks and log settings across the cuts of one block",
     .text = "a.example {\n    tls_min_version \"TLSv1.2\"\n    header \"X\" \"1\"\n"
             "    proxy \"http://10.0.0.1\"\n    log_date_format \"%Y\"\n    etag\n"
             "    lb_health_check_max_fails 3\n    header \"Y\" \"{path}\"\n"
             "    log \"/var/log/a\"\n    log_format \"{timestamp} {path}\"\n"
             "    lb_health_check_fails_for 5\n    otlp_logs \"http://o\"\n"
             "    otlp_traces \"http://p\"\n    tls_max_version \"TLSv1.3\"\n}\n"},
    {.name = "nested blocks and a commented-out block after a cut block",
     .text = "a.example {\n    etag\n    location \"/x\" {\n        root \"/a\"\n"
             "        etag\n    }\n    compressed\n} /- {\n    etag\n}\nb.example {\n}\n"},
    {.name = "globals and a snippet cut between their children",
     .text = "globals {\n    default_http_port 80\n    io_uring #false\n}\n"
             "snippet \"s\" {\n    root \"/a\"\n    etag\n    compressed\n}\n"
             "x.example {\n    use \"s\"\n    header \"X\" \"v\"\n}\n"},
    {.name = "errors and unwritable values inside a cut block",
     .text = "a.example {\n    etag\n    header \"X\" \"{{a\\\"\"\n    fooo\n"
             "    use \"missing\"\n    etag\n}\n"},
    {.name = "several hosts sharing a cut block",
     .text = "a.example,b.example:8080 {\n    root \"/a\"\n    etag\n    compressed\n}\n"},
};

// When two blocks fail, as with `missing1` and `missing2`, both roads must report the same one, no
// matter which worker comes to its block first.
TEST_F(ConversionTest, DocumentsTakingApartTheWalkAndTheMergeConvertAlike) {
  for (const Document& document : kDocuments) {
    SCOPED_TRACE(document.name);
    expect_same_as_sequential(document.text, "input.kdl");
  }
}

TEST_F(ConversionTest, IncludesInTheMiddleAndTheirErrorsConvertAlike) {
  // Both two.kdl and the host after the include use the snippet defined here, so included files
  // have to take effect in order and before the text that follows.
  write("conf.d/one.kdl", "one.example {\n    root \"/one\"\n}\nsnippet \"s\" {\n    etag\n}\n");
  write("conf.d/two.kdl", "two.example {\n    use \"s\"\n}\n");
  write("broken.kdl", "a {\n");
  // This file includes itself, so the cycle closes within the included file and not through the
  // converted one.
  write("self.kdl", "s.example {\n}\ninclude \"self.kdl\"\n");
  write("input.kdl", "");
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {.name = "include in the middle",
       .text = "first.example {\n}\ninclude \"conf.d/*.kdl\"\nlast.example {\n    use \"s\"\n}\n"},
      {.name = "included file that does not read",
       .text = "first.example {\n}\ninclude \"broken.kdl\"\nlast.example {\n}\n"},
      {.name = "include cycle", .text = "first.example {\n}\ninclude \"self.kdl\"\n"},
      {.name = "include cycle back to the converted file",
       .text = "first.example {\n}\ninclude \"input.kdl\"\n"},
      {.name = "error in a block before a failing include",
       .text = "first.example {\n    use \"nothing\"\n}\ninclude \"broken.kdl\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The text must also be on disk under the path given to the converter, because one row
    // includes input.kdl and so leads back to the file being converted.
    write("input.kdl", row.text);
    expect_same_as_sequential(row.text, "input.kdl");
  }
}

// Snippets that double at every level: level n has 2^n uses below it, and
// level 0 holds `bottom`.
std::string doubling_snippets(std::size_t levels, const std::string& name = "s",
                              const std::string& bottom = "etag") {
  // The text grows by one snippet a level while its expansion doubles: 20 levels reach the bottom
  // 2^20 = 1,048,576 times.
  std::string text;
  text.append("snippet \"").append(name).append("0\" {\n    ").append(bottom).append("\n}\n");
  for (std::size_t n = 1; n <= levels; ++n) {
    const std::string below = name + std::to_string(n - 1);
    text.append("snippet \"").append(name).append(std::to_string(n)).append("\" {\n");
    text.append("    use \"").append(below).append("\"\n");
    text.append("    use \"").append(below).append("\"\n}\n");
  }
  return text;
}

TEST_F(ConversionTest, NodeBudgetIsDecidedInDocumentOrder) {
  ConversionOptions options;
  // A budget this small lets short texts run over it, which keeps the test quick.
  options.node_budget = 20'000;
  // Level 12 costs about 8,200 nodes in one block: one block fits, three
  // together do not, though none does alone.
  const std::string snippets = doubling_snippets(13);
  struct Row {
    const char* name;
    std::string text;
  };
  // Two uses of `s12` cost about 16,400 nodes and fit, while a third brings the sum to about
  // 24,600 and exceeds 20,000. The budget therefore runs out in c.example, before the missing
  // snippet of d.example. In the next row the missing snippet stands in b.example, ahead of that
  // point, and is the error to report. Blocks converted at the same time must still be charged in
  // document order.
  const Row rows[] = {
      {.name = "one block of a bomb", .text = snippets + "a.example {\n    use \"s13\"\n}\n"},
      {.name = "blocks within the budget",
       .text = snippets + "a.example {\n    use \"s12\"\n}\nb.example {\n}\n"},
      {.name = "blocks over the budget together",
       .text = snippets + "a.example {\n    use \"s12\"\n}\nb.example {\n    use \"s12\"\n}\n"
                          "c.example {\n    use \"s12\"\n}\nd.example {\n    use \"missing\"\n}\n"},
      {.name = "error before the budget runs out",
       .text = snippets + "a.example {\n    use \"s12\"\n}\nb.example {\n    use \"missing\"\n}\n"
                          "c.example {\n    use \"s12\"\n}\nd.example {\n    use \"s12\"\n}\n"},
      {.name = "top-level uses over the budget",
       .text = snippets + "snippet \"host\" {\n    h.example {\n    }\n}\n" +
               [] {
                 std::string uses;
                 // One use more than the budget of 20,000, each adding a host, so that many cheap
                 // expansions run over it as well as one deep one.
                 for (int i = 0; i < 20'001; ++i) {
                   uses += "use \"host\"\n";
                 }
                 return uses;
               }()},
      {.name = "top-level bomb",
       .text = doubling_snippets(20, "t", "h.example {\n    }") + "use \"t20\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_same_as_sequential(row.text, "input.kdl", options);
  }
}

TEST_F(ConversionTest, RedefinedSnippetsReachTheBlocksAfterThem) {
  // Equality with the sequential road is not enough if both were wrong.
  ConversionOptions options;
  // These three settings force the parallel road, with more pieces asked for than this short text
  // has places to cut.
  options.parallel_threshold = 0;
  options.pieces = 64;
  options.workers = 4;
  Random random(1);
  auto converted = convert(kRedefinedSnippets, "input.kdl", random, options);
  ASSERT_TRUE(converted.ok()) << converted.error().message;
  // The second definition replaces the first for the blocks after it. The last `snippet "s"` has
  // no children and does not replace anything, so three.example still gets /b.
  EXPECT_EQ(converted.value().text(),
            "one.example {\n    root /a\n}\n\ntwo.example {\n    root /b\n}\n\n"
            "three.example {\n    root /b\n}");
}

TEST_F(ConversionTest, PartsJoinToTheOutputFile) {
  ConversionOptions options;
  options.parallel_threshold = 0;
  options.pieces = 64;
  options.workers = 3;
  Random random(1);
  auto converted =
      convert("a.example {\n    fooo\n}\nb.example {\n}\n", "input.kdl", random, options);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted.value().text(),
            "# TODO(vessun-kdl2vessun): Unsupported directive: fooo\n\n"
            "a.example {\n}\n\nb.example {\n}");
  EXPECT_EQ(converted.value().messages.warnings,
            std::vector<std::string>{"Directive 'fooo' is not supported and was ignored."});
}

}  // namespace
}  // namespace kdl2vessun
