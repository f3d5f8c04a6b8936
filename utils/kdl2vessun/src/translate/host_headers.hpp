#pragma once

// Host block headers built from version-2 block names. A name is free text,
// so a header written from it may read back as other hosts (a single label
// followed by another host becomes a prefix), fail to read, or even carry
// configuration of its own; every header written here reads back as the
// hosts it was built from.

#include <string_view>
#include <vector>

#include "translate/model.hpp"
#include "vessunconf/ast.hpp"

namespace kdl2vessun {

// The host blocks for a block node's name, as the host lists of their
// headers: one block with every host when its header reads back as those
// hosts; otherwise one block per host, in host order, each with its own copy
// of the body. A host whose header does not read back even alone is left out
// with a TODO and a warning.
std::vector<std::vector<vessunconf::HostPattern>> host_lists(std::string_view name,
                                                             Messages& messages);

// True when the header the printer writes for the hosts reads back as
// exactly these hosts: same hosts, ports and prefixes, positions aside, and
// labels compared without the whitespace that the lexer drops around them.
bool header_reads_back(const std::vector<vessunconf::HostPattern>& hosts);

// A quick test that needs no parse, for the usual headers: true only when
// every host is a name of at least two labels of ASCII letters, digits, "-"
// and "_" (blanks before a later host aside) whose first label starts with a
// letter and is no keyword. Such headers always read back.
bool plainly_reads_back(const std::vector<vessunconf::HostPattern>& hosts);

}  // namespace kdl2vessun
