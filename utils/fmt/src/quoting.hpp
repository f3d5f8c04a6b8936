#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formatter.hpp"

namespace vessun_fmt {

using vessunconf::StringForm;
using vessunconf::write_string_as;

// How write_string() writes the string: raw where the source wrote it raw
// or where quotes would split a "{{",
// double-quoted when quotes are not normalized, otherwise as the quote style
// and the slot decide.
StringForm string_form(const FormatContext& context, std::string_view text, std::size_t line,
                       std::size_t column, const vessunconf::StringSlot& slot);

// Appends one plain string in the form string_form() chooses.
void write_string(const FormatContext& context, std::string_view text, std::size_t line,
                  std::size_t column, std::string& out, const vessunconf::StringSlot& slot = {});

}  // namespace vessun_fmt
