#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formatter.hpp"

namespace vessun_fmt {

// Appends one plain string: raw where the source wrote it raw, double-quoted
// when quotes are not normalized, otherwise as the quote style decides.
void write_string(const FormatContext& context, std::string_view text, std::size_t line,
                  std::size_t column, std::string& out);

}  // namespace vessun_fmt
