// The reader of a host block header: host patterns made of labels, dotted
// words, ports after ":" and bracketed IPv6 addresses, which the lexer hands
// over in pieces.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "parser_state.hpp"
#include "text_scan.hpp"
#include "vessunconf/parser.hpp"

namespace vessunconf::detail {

namespace {

// The token kinds whose whole text is one label. The keywords match, snippet and the booleans get
// kinds of their own from the lexer, so they are listed here to stay usable in host names.
// StringBare is left out on purpose: its text may hold several labels and a port, and
// read_host_word() has to split it.
bool is_label_token(TokenKind kind) {
  switch (kind) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::StringRaw:
    case TokenKind::Boolean:
    case TokenKind::Match:
    case TokenKind::Snippet:
      return true;
    default:
      return false;
  }
}

// The bound handed to read_unsigned() is what keeps the narrowing cast lossless; raising it would
// let ports wrap silently. Callers turn an empty result into "Invalid port number".
std::optional<std::uint16_t> read_port(std::string_view text) {
  const auto port = read_unsigned(text, 65535);
  if (!port) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*port);
}

// The words, prefix and port of one host pattern as the header spells them.
struct PatternWords {
  // The labels collected so far for the current host, without their dots. A bracketed host is held
  // as exactly one entry, and the list is emptied when its single word turns out to be the prefix.
  std::vector<std::string> words;
  std::optional<std::string> prefix;
  std::optional<std::uint16_t> port;
};

// A bracketed host: the texts up to "]" joined, then an optional port.
common::Result<Ok, ParseError> read_bracketed_host(Parser& parser, PatternWords& pattern) {
  // Steps over the "[" that the caller has seen but not consumed.
  parser.advance();
  std::string joined;
  for (;;) {
    // The address arrives as several tokens, so their texts are glued back together before
    // anything is checked. Kinds not handled here, the end of input among them, are an error, so a
    // missing "]" cannot keep the loop running.
    const TokenKind kind = parser.kind();
    if (is_label_token(kind) || kind == TokenKind::StringBare) {
      joined += parser.text();
    } else if (kind == TokenKind::RBracket) {
      parser.advance();
      break;
    } else if (kind != TokenKind::LBracket) {
      return error_at(parser.current(), "Invalid host label");
    }
    parser.advance();
  }
  pattern.words.assign(1, std::move(joined));
  // A number after the "]" is taken as this host's port, so one that does not fit is an error and
  // not the start of another pattern.
  if (parser.at_kind(TokenKind::Number)) {
    pattern.port = read_port(parser.text());
    if (!pattern.port) {
      return error_at(parser.current(), "Invalid port number");
    }
    parser.advance();
  }
  return Ok{};
}

// One token of a host pattern: a label, dotted labels with a port, or a
// bracketed host.
common::Result<Ok, ParseError> read_host_word(Parser& parser, PatternWords& pattern) {
  const Token& token = parser.current();
  if (is_label_token(token.kind)) {
    pattern.words.emplace_back(token_text(token));
    parser.advance();
    return Ok{};
  }
  if (token.kind == TokenKind::LBracket) {
    return read_bracketed_host(parser, pattern);
  }
  if (token.kind != TokenKind::StringBare) {
    return error_at(token, "Invalid host label");
  }
  // Cuts the bare text at dots and commas, dropping empty pieces. After the word "example", the
  // text ".com:8080" gives one piece, "com:8080", which adds the label "com" and sets the port to
  // 8080.
  const bool ports_read = for_each_nonempty(token_text(token), ".,", [&](std::string_view piece) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      pattern.words.emplace_back(piece);
      return true;
    }
    // A piece that starts with the colon, as ":8080" after "localhost", carries just a port and
    // must not add an empty label.
    if (colon > 0) {
      pattern.words.emplace_back(piece.substr(0, colon));
    }
    pattern.port = read_port(piece.substr(colon + 1));
    return pattern.port.has_value();
  });
  if (!ports_read) {
    return error_at(token, "Invalid port number");
  }
  parser.advance();
  return Ok{};
}

// Decides what the collected words mean. The parser serves only to place errors: the pattern's
// tokens are consumed by now, so a fault is reported at the token after them.
common::Result<Host, ParseError> host_from_words(const Parser& parser,
                                                 std::vector<std::string> words) {
  if (words.size() == 4) {
    IpAddress address;
    std::size_t accepted = 0;
    while (accepted < 4) {
      const auto octet = read_unsigned(words[accepted], 255);
      if (!octet) {
        break;
      }
      address.octets[accepted++] = static_cast<std::uint8_t>(*octet);
    }
    if (accepted == 4) {
      return Host{host::Address{address}};
    }
    for (std::size_t i = accepted; i < 4; ++i) {
      if (!all_ascii_digits(words[i])) {
        return Host{host::Name{std::move(words)}};
      }
    }
    return error_at(parser.current(), "Invalid IPv4 address");
  }
  if (words.size() == 1) {
    if (words[0] == "*") {
      return Host{host::Wildcard{}};
    }
    // Bare text has lost its colons by now, while a bracketed host keeps them in its joined text.
    // A bracketed text without a colon falls through and becomes a name.
    if (words[0].find(':') != std::string::npos) {
      const auto octets = parse_ipv6(words[0]);
      if (!octets) {
        return error_at(parser.current(), "Invalid IPv6 address");
      }
      return Host{host::Address{IpAddress{IpAddress::Family::V6, *octets}}};
    }
  }
  return Host{host::Name{std::move(words)}};
}

// Reads tokens until the next one cannot belong to this host. Each pass appends to `words`, then
// the following token decides whether the host goes on, its only word becomes the prefix, or the
// pattern is complete.
common::Result<HostPattern, ParseError> parse_host_pattern(Parser& parser) {
  HostPattern pattern{.line = parser.current().line, .column = parser.current().column};
  PatternWords words;
  for (;;) {
    auto word = read_host_word(parser, words);
    if (!word.ok()) {
      return std::move(word).error();
    }
    const TokenKind kind = parser.kind();
    if (kind == TokenKind::Number || kind == TokenKind::StringBare) {
      // With several labels collected the host is complete, so the token belongs to the next
      // pattern. This test, like the one for "[", also guarantees the single element that front()
      // needs below.
      if (words.words.size() != 1) {
        break;
      }
      const std::string_view next = parser.text();
      // Text starting with "." or ":" carries on the same host, so the word before it stays a
      // label and is not made a prefix.
      if (kind == TokenKind::StringBare && (starts_with(next, '.') || starts_with(next, ':'))) {
        continue;
      }
    } else if (kind == TokenKind::LBracket) {
      if (words.prefix || words.words.size() != 1) {
        return error_at(parser.current(), "Invalid host label");
      }
    } else {
      break;
    }
    // A single word before another word or a "[" names the pattern's prefix.
    words.prefix = std::move(words.words.front());
    words.words.clear();
  }
  auto host = host_from_words(parser, std::move(words.words));
  if (!host.ok()) {
    return std::move(host).error();
  }
  pattern.prefix = std::move(words.prefix);
  pattern.host = std::move(host).value();
  pattern.port_number = words.port;
  return pattern;
}

}  // namespace

// Fills `result` in place: on an error it may already hold the patterns read before the fault. Any
// token other than the four kinds tested below ends the list and is left for parse_block() to
// accept or refuse.
common::Result<Ok, ParseError> parse_host_block(Parser& parser, statement::HostBlock& result) {
  result.line = parser.current().line;
  result.column = parser.current().column;
  for (;;) {
    auto pattern = parse_host_pattern(parser);
    if (!pattern.ok()) {
      return std::move(pattern).error();
    }
    result.hosts.push_back(std::move(pattern).value());
    const TokenKind kind = parser.kind();
    if (kind != TokenKind::Identifier && kind != TokenKind::Number &&
        kind != TokenKind::StringBare && kind != TokenKind::LBracket) {
      break;
    }
  }
  return parse_block(parser, result.nested_block);
}

namespace {

// Four hexadecimal digits at most, so the value cannot overflow 16 bits. Comparing `end` with the
// text's end refuses partly read groups: "0x1f" stops after the "0".
std::optional<std::uint16_t> read_hex_group(std::string_view text) {
  if (text.empty() || text.size() > 4) {
    return std::nullopt;
  }
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::array<std::uint8_t, 4>> read_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  std::size_t count = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is handled like those ended by a
  // dot. "1.2.3.4." therefore yields an empty fifth part and is refused, before anything is
  // written beyond the fourth octet.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.') {
      continue;
    }
    const std::string_view part = text.substr(start, i - start);
    // A leading zero would read as octal elsewhere; the standard form has none.
    if (count == 4 || part.empty() || part.size() > 3 || !all_ascii_digits(part) ||
        (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    const auto value = read_unsigned(part, 255);
    if (!value) {
      return std::nullopt;
    }
    octets[count++] = static_cast<std::uint8_t>(*value);
    start = i + 1;
  }
  if (count != 4) {
    return std::nullopt;
  }
  return octets;
}

// The groups of one side of "::" as 16-bit values; a dotted IPv4 tail is
// allowed as the last group when `last` is set and adds two groups.
std::optional<std::vector<std::uint16_t>> read_groups(std::string_view text, bool last) {
  std::vector<std::uint16_t> groups;
  // An empty side is valid, as in "::1" or "::". An empty part within a nonempty side, as in "1:",
  // is still refused by read_hex_group().
  if (text.empty()) {
    return groups;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ':') {
      continue;
    }
    const std::string_view part = text.substr(start, i - start);
    if (last && i == text.size() && part.find('.') != std::string_view::npos) {
      const auto v4 = read_ipv4(part);
      if (!v4) {
        return std::nullopt;
      }
      groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
    } else {
      const auto group = read_hex_group(part);
      if (!group) {
        return std::nullopt;
      }
      groups.push_back(*group);
    }
    if (groups.size() > 8) {
      return std::nullopt;
    }
    start = i + 1;
  }
  return groups;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  if (gap == std::string_view::npos) {
    auto groups = read_groups(text, true);
    if (!groups || groups->size() != 8) {
      return std::nullopt;
    }
    head = std::move(*groups);
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) {
      return std::nullopt;
    }
    // The side before "::" never ends the address, so a dotted tail is not allowed there.
    auto before_groups = read_groups(text.substr(0, gap), false);
    auto after_groups = read_groups(after, true);
    // "::" stands for at least one zero group.
    if (!before_groups || !after_groups || before_groups->size() + after_groups->size() > 7) {
      return std::nullopt;
    }
    head = std::move(*before_groups);
    tail = std::move(*after_groups);
  }
  // Starts as zeros, and the groups "::" stands for are never written.
  std::array<std::uint8_t, 16> octets{};
  const auto put = [&](std::size_t index, std::uint16_t group) {
    octets[2 * index] = static_cast<std::uint8_t>(group >> 8);
    octets[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (std::size_t i = 0; i < head.size(); ++i) {
    put(i, head[i]);
  }
  // Aligns the tail to the end. For "2001:db8::1" the head fills groups 0 and 1, the single tail
  // group goes to 8 - 1 + 0 = 7, and groups 2 to 6 stay zero.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    put(8 - tail.size() + i, tail[i]);
  }
  return octets;
}

}  // namespace vessunconf::detail

namespace vessunconf {

std::optional<IpAddress> parse_ipv4_text(std::string_view text) {
  const auto octets = detail::read_ipv4(text);
  if (!octets) {
    return std::nullopt;
  }
  // Only the first four octets are set; the family is left at IpAddress's default, which this
  // function relies on being the IPv4 one.
  IpAddress address;
  std::copy(octets->begin(), octets->end(), address.octets.begin());
  return address;
}

std::optional<IpAddress> parse_ipv6_text(std::string_view text) {
  const auto octets = detail::parse_ipv6(text);
  if (!octets) {
    return std::nullopt;
  }
  return IpAddress{IpAddress::Family::V6, *octets};
}

}  // namespace vessunconf
