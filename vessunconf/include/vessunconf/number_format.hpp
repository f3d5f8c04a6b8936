#pragma once

#include <cstddef>
#include <string>

#include "vessunconf/ast.hpp"

namespace vessunconf {

// The shortest decimal text that reads back as the same double, never with an
// exponent ("1e21" is written 1000000000000000000000), an integral value
// without a fraction part (2.0 is "2"), "-" before a negative number.
std::string format_float(double value);

// The most format_float() writes: the largest doubles take a little over 300
// digits.
inline constexpr std::size_t kFloatTextMax = 400;

// The same text at `out`, which has room for kFloatTextMax bytes; returns its
// end.
char* write_float(double value, char* out);

// Dotted decimal for IPv4; for IPv6 the RFC 5952 form without brackets
// (lower-case groups, the longest run of two or more zero groups as "::",
// the dotted IPv4 tail only for IPv4-mapped addresses).
std::string format_ip(const IpAddress& address);

}  // namespace vessunconf
