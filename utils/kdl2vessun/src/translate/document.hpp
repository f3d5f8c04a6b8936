#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdl/kdl.hpp"
#include "translate/frame.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// One host part of a block name. Never fails: what is no wildcard, address or
// port ends up in a Name.
vessunconf::HostPattern parse_host_pattern(std::string_view text);

}  // namespace kdl2vessun

namespace kdl2vessun {

// Marks the file as being translated, so that an include leading back to it
// is reported as a cycle.
void mark_file_active(Session& session, const std::string& path);

// What tells a file from every other: its device and inode, whatever path
// names it; empty when it cannot be examined.
std::string file_identity(const std::string& path);

// Calls visit() with every file an `include` node names, in glob order;
// stops at the first error, the node's own (no pattern, a bad pattern, an
// unreadable entry) or visit()'s. Names nothing while includes are disabled.
Translation<common::Ok> for_each_included_file(
    const kdl::Node& node, const Session& session,
    const std::function<Translation<common::Ok>(const std::string& path)>& visit);

}  // namespace kdl2vessun
