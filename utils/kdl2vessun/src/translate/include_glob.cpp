/*
 * Runs the glob matcher on an include pattern and turns its results into plain GlobMatch values,
 * with a failed entry kept at its place in the list.
 */
#include "translate/include_glob.hpp"

#include "common/glob.hpp"

namespace kdl2vessun {

common::Result<std::vector<GlobMatch>> expand_include_pattern(std::string_view pattern) {
  auto found = common::glob(pattern);
  if (!found.ok()) {
    return found.error();
  }
  std::vector<GlobMatch> matches;
  matches.reserve(found.value().size());
  for (auto& item : found.value()) {
    if (item.ok()) {
      matches.push_back(GlobMatch{std::move(item).value()});
    } else {
      // The path is left empty, so failed must be checked before path is used.
      matches.push_back(GlobMatch{{}, true, std::move(item).error().message});
    }
  }
  return matches;
}

}  // namespace kdl2vessun
