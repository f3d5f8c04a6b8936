#include "vessunconf/number_format.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

namespace vessunconf {

char* write_float(double value, char* out) {
  // Negative zero is not a negative number, and "-0" would read back as the
  // integer 0, so it is written as zero.
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  // The integer part of a number must fit a signed 64-bit integer, so 2^63,
  // the one such double that a decimal with such an integer part rounds to,
  // is written as one that does.
  if (value == 0x1p63 || value == -0x1p63) {
    const std::string_view text = value < 0 ? "-9223372036854775807.5" : "9223372036854775807.5";
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  // Fixed notation without a precision is the shortest text that reads back
  // as the same double.
  return std::to_chars(out, out + kFloatTextMax, value, std::chars_format::fixed).ptr;
}

std::string format_float(double value) {
  char buffer[kFloatTextMax];
  return std::string(buffer, write_float(value, buffer));
}

namespace {

// Digits by to_chars, not a formatted print: a site block's address is
// written for each of its host headers, where a print costs more than the
// rest of the header's layout.
std::string format_ipv4(const std::uint8_t* octets) {
  char buffer[16];
  char* end = buffer;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      *end++ = '.';
    }
    // An octet takes at most three digits.
    end = std::to_chars(end, end + 3, unsigned{octets[k]}).ptr;
  }
  return std::string(buffer, end);
}

}  // namespace

std::string format_ip(const IpAddress& address) {
  const auto& o = address.octets;
  if (address.family == IpAddress::Family::V4) {
    return format_ipv4(o.data());
  }
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<unsigned>(o[2 * i] << 8 | o[2 * i + 1]);
  }
  const bool v4_mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                         groups[4] == 0 && groups[5] == 0xffff;
  if (v4_mapped) {
    return "::ffff:" + format_ipv4(o.data() + 12);
  }
  // The longest run of two or more zero groups, the first when tied.
  int best_start = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) {
      ++j;
    }
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out;
  char buffer[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') {
      out += ':';
    }
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, groups[i], 16).ptr);
  }
  return out;
}

}  // namespace vessunconf
