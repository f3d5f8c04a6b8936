#pragma once

#include <span>
#include <string_view>

#include "translate/frame.hpp"

namespace kdl2vessun {

// One version-2 directive name and its handler; a null handler is treated
// as an unsupported directive.
struct DispatchEntry {
  std::string_view name;
  Handler handler = nullptr;
};

// Every version-2 name that the block dispatch knows.
std::span<const DispatchEntry> dispatch_table();

// The entry for a name (compared byte for byte), or null.
const DispatchEntry* find_entry(std::string_view name);

// The handler for a name (compared byte for byte), or null.
Handler find_handler(std::string_view name);

}  // namespace kdl2vessun
