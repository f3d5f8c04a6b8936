/*
 * Turns parsed nodes back into one fixed text, so that tests can compare whole trees as strings.
 * The canonical function starts an empty string and print_nodes walks the tree depth first,
 * appending to that same string; is_bare decides whether a name is written plain or quoted, and
 * value_text picks the form of each value. A float is held as a double, so its spelling is read
 * back from the source at the entry's offset. The source passed in must therefore be the very text
 * the nodes were parsed from, while the version selects only the output syntax.
 */
#pragma once

// Test-only canonical printer of the KDL conformance cases: one node per
// line, four spaces per level, arguments in order, then properties sorted by
// name with only the rightmost of a repeated name, children only when there
// are any; integers in decimal, floats normalised from their written text.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "kdl/kdl.hpp"

namespace kdl::testing {

// Division by ten yields the last digit first, so each digit goes in at the front.
inline std::string integer_text(Integer value) {
  // Zero would pass the loop without producing a digit.
  if (value == 0) {
    return "0";
  }
  using Magnitude = common::UInt128;
  const bool negative = value < 0;
  // Negating in the unsigned type also covers the lowest value: -2^127 casts to 2^127, and 0 minus
  // that wraps to 2^127 again, which the signed type could not hold.
  Magnitude magnitude =
      negative ? Magnitude(0) - static_cast<Magnitude>(value) : static_cast<Magnitude>(value);
  std::string digits;
  for (; magnitude > 0; magnitude /= 10) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
  }
  return negative ? digits.insert(0, 1, '-') : digits;
}

// A float as written, without underscores and a leading "+", with "E" and a
// signed exponent.
inline std::string float_text(std::string_view source, std::size_t offset) {
  // The float keywords #inf, #-inf and #nan have no digits to normalise; they are copied up to the
  // first character those words do not use.
  if (source.substr(offset, 1) == "#") {
    std::size_t end = offset + 1;
    while (end < source.size() &&
           std::string_view("infa-").find(source[end]) != std::string_view::npos) {
      ++end;
    }
    return std::string(source.substr(offset, end - offset));
  }
  std::string mantissa;
  std::string exponent;
  bool in_exponent = false;
  // Only the start of the value is known, so the end is the first character no number contains.
  // "+1_0.50e3 x" gives 10.50E+3; the trailing zero stays because the text is never converted.
  for (std::size_t i = offset; i < source.size(); ++i) {
    const char c = source[i];
    const bool number_char = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
                             c == '-' || c == 'e' || c == 'E';
    if (!number_char) {
      break;
    }
    // A plus is dropped only as the first character; one after the "e" belongs to the exponent and
    // stays.
    if (c == '_' || (c == '+' && i == offset)) {
      continue;
    }
    if (c == 'e' || c == 'E') {
      in_exponent = true;
      continue;
    }
    (in_exponent ? exponent : mantissa) += c;
  }
  if (!in_exponent) {
    return mantissa;
  }
  // An exponent written without a sign gets a plus, so that 1e3 and 1e+3 print alike.
  if (exponent[0] != '+' && exponent[0] != '-') {
    exponent.insert(exponent.begin(), '+');
  }
  return mantissa + "E" + exponent;
}

inline std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: the bytes of a multi-byte character would be
        // negative there and count as control characters. With it they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) {
            out += hex[c >> 4];
          }
          out += hex[c & 0xF];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Wider than the reader's is_unicode_space: it adds the newline characters and U+FEFF.
inline bool is_space_or_newline(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0x0A || c == 0x0B || c == 0x0C ||
         c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Whether the text may be written as a bare identifier of that version.
inline bool is_bare(std::string_view text, Version version) {
  const bool v2 = version == Version::V2;
  std::vector<char32_t> chars;
  // The rules below are about characters, so the bytes are decoded first; malformed UTF-8 makes
  // the text not bare, and it gets quoted.
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = common::utf8::decode(text, pos);
    if (!decoded) {
      return false;
    }
    chars.push_back(decoded->code_point);
    pos += decoded->length;
  }
  // The sets differ by version: "a,b" is bare in 2.0 but quoted in 1.0, and "a#b" the other way
  // round.
  const std::u32string_view forbidden = v2 ? U"\\/(){};[]\"#=" : U"\\/(){}<>;[]=,\"";
  for (char32_t c : chars) {
    if (c < 0x21 || c == 0x7F || is_space_or_newline(c) ||
        forbidden.find(c) != std::u32string_view::npos) {
      return false;
    }
  }
  // These helpers yield false past the end, so a text of one character can be tested for its
  // second and third.
  const auto digit = [&](std::size_t i) {
    return i < chars.size() && chars[i] >= '0' && chars[i] <= '9';
  };
  const auto sign = [&](std::size_t i) {
    return i < chars.size() && (chars[i] == '+' || chars[i] == '-');
  };
  const auto dot = [&](std::size_t i) { return i < chars.size() && chars[i] == '.'; };
  // Text that starts like a number would not read back as a name: "-1a" is quoted, "-a" is not.
  // Empty text has no bare form.
  if (chars.empty() || digit(0) || (sign(0) && digit(1))) {
    return false;
  }
  // In 2.0 a leading dot before a digit counts as number-like too, so ".5" and "-.5" are quoted
  // there.
  if (v2 && ((dot(0) && digit(1)) || (sign(0) && dot(1) && digit(2)))) {
    return false;
  }
  const bool keyword = text == "true" || text == "false" || text == "null";
  const bool v2_keyword = text == "inf" || text == "-inf" || text == "nan";
  return !keyword && !(v2 && v2_keyword);
}

inline std::string name_text(std::string_view text, Version version) {
  return is_bare(text, version) ? std::string(text) : quoted_text(text);
}

// String values differ from names in 1.0: they are quoted there even if is_bare would accept them,
// while 2.0 writes them plain where it can.
inline std::string value_text(const Entry& entry, std::string_view source, Version version) {
  const bool v2 = version == Version::V2;
  std::string out;
  if (entry.type) {
    out.append("(").append(name_text(*entry.type, version)).append(")");
  }
  if (const auto* text = std::get_if<std::string>(&entry.value)) {
    out += v2 ? name_text(*text, version) : quoted_text(*text);
  } else if (const auto* integer = std::get_if<Integer>(&entry.value)) {
    out += integer_text(*integer);
  } else if (std::holds_alternative<double>(entry.value)) {
    out += float_text(source, entry.offset);
  } else if (const auto* boolean = std::get_if<bool>(&entry.value)) {
    out += std::string(v2 ? "#" : "") + (*boolean ? "true" : "false");
  } else {
    out += v2 ? "#null" : "null";
  }
  return out;
}

// Arguments are appended while the entries are walked, properties only afterwards from the map, so
// "n b=1 2 b=3 a=4" prints as "n 2 a=4 b=3".
inline void print_nodes(const std::vector<Node>& nodes, std::string_view source, Version version,
                        const std::string& indent, std::string& out) {
  for (const Node& node : nodes) {
    out += indent;
    if (node.type) {
      out.append("(").append(name_text(*node.type, version)).append(")");
    }
    out += name_text(node.name, version);
    std::map<std::string, const Entry*> properties;
    for (const Entry& entry : node.entries) {
      if (entry.name) {
        // A repeated name overwrites the earlier pointer, which leaves the rightmost entry. The
        // pointers refer into node.entries, which stays untouched meanwhile.
        properties[*entry.name] = &entry;
      } else {
        out.append(" ").append(value_text(entry, source, version));
      }
    }
    for (const auto& [name, entry] : properties) {
      out.append(" ")
          .append(name_text(name, version))
          .append("=")
          .append(value_text(*entry, source, version));
    }
    // An absent block and an empty one print the same, so this output cannot tell them apart.
    if (node.children && !node.children->empty()) {
      out += " {\n";
      print_nodes(*node.children, source, version, indent + "    ", out);
      out += indent + "}";
    }
    out += "\n";
  }
}

inline std::string canonical(const std::vector<Node>& nodes, std::string_view source,
                             Version version) {
  std::string out;
  print_nodes(nodes, source, version, "", out);
  // A document without nodes is a single newline, not an empty string.
  return out.empty() ? "\n" : out;
}

}  // namespace kdl::testing
