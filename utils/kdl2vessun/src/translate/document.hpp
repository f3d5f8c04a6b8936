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

// One top-level node that is neither include, snippet nor use: the statements
// of its block (a bare block for `globals`, host blocks otherwise) are added
// to the document.
Translation<common::Ok> translate_block_node(vessunconf::Document& document, const kdl::Node& node,
                                             Session& session);
// The same for a node needed no more afterwards: its children are freed as
// they are translated (translate_block_consuming()).
Translation<common::Ok> translate_block_node_consuming(vessunconf::Document& document,
                                                       kdl::Node& node, Session& session);

}  // namespace kdl2vessun
