#include "translate/include_glob.hpp"

#include <glob.h>

namespace kdl2vessun {

// Stand-in until the shared matcher is available: the C library's glob(3),
// whose results are sorted.
common::Result<std::vector<GlobMatch>> expand_include_pattern(std::string_view pattern) {
  glob_t found{};
  const std::string text(pattern);
  const int rc = ::glob(text.c_str(), 0, nullptr, &found);
  std::vector<GlobMatch> matches;
  if (rc == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      matches.push_back(GlobMatch{found.gl_pathv[i]});
    }
  }
  ::globfree(&found);
  return matches;
}

}  // namespace kdl2vessun
