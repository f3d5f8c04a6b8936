/*
 * Turns the free-text name of a version-2 block into the host lists of version-3 headers. The name
 * is split at its commas, and the hosts stay together when their joint header reads back as the
 * same hosts. A character test settles the plain cases; the rest are printed, parsed again and
 * compared host by host. When the joint header fails, each host is tried alone, and one that fails
 * even then is reported and left out. The result can therefore be empty.
 */
#include "translate/host_headers.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "translate/document.hpp"
#include "translate/kdl_file.hpp"
#include "translate/values.hpp"
#include "vessunconf/parser.hpp"
#include "vessunconf/printer.hpp"

namespace kdl2vessun {

using vessunconf::HostPattern;
using vessunconf::statement::HostBlock;

namespace {

// The whitespace the lexer skips between tokens.
bool is_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The result is a view into the caller's text, so it lives no longer than that text. Text of
// blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A name part keeps the blanks around it ("a, b" gives the label " b"); the
// header drops them when read, and so does the server, so they are no
// difference here.
bool same_labels(const std::vector<std::string>& built, const std::vector<std::string>& read) {
  if (built.size() != read.size()) {
    return false;
  }
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (trimmed(built[i]) != trimmed(read[i])) {
      return false;
    }
  }
  return true;
}

// A bracketed IPv6 address stays a name when built ("[::1]" is one label)
// and is written as that text; it reads back as the address.
bool same_bracketed_address(const vessunconf::host::Name& built,
                            const vessunconf::host::Address& read) {
  if (built.labels.size() != 1 || read.address.family != vessunconf::IpAddress::Family::V6) {
    return false;
  }
  const std::string_view label = trimmed(built.labels.front());
  // The length test comes first: front() needs a character, and the size() - 2 below would wrap
  // around for a shorter label.
  if (label.size() < 2 || label.front() != '[' || label.back() != ']') {
    return false;
  }
  // "[::1]" has five characters, so substr(1, 3) hands "::1" to the address parser.
  const auto address = vessunconf::parse_ipv6_text(label.substr(1, label.size() - 2));
  return address && *address == read.address;
}

// Only a built name may differ in kind from what was read, and only as a bracketed address. Hosts
// built as something else must compare equal as they are.
bool same_host(const vessunconf::Host& built, const vessunconf::Host& read) {
  if (const auto* name = std::get_if<vessunconf::host::Name>(&built)) {
    if (const auto* read_name = std::get_if<vessunconf::host::Name>(&read)) {
      return same_labels(name->labels, read_name->labels);
    }
    if (const auto* read_address = std::get_if<vessunconf::host::Address>(&read)) {
      return same_bracketed_address(*name, *read_address);
    }
    return false;
  }
  return built == read;
}

bool same_pattern(const HostPattern& built, const HostPattern& read) {
  return built.prefix == read.prefix && built.port_number == read.port_number &&
         same_host(built.host, read.host);
}

void report_unwritable(std::string_view name, std::string_view part, Messages& messages) {
  const std::string block = escaped_text(name);
  const std::string host = escaped_text(part);
  add_todo(messages, "Host block '" + block + "' was not converted, as the host '" + host +
                         "' cannot be written in Vessun 3.");
  add_warning(messages, "Host block '" + block + "' was ignored because the host '" + host +
                            "' is not a valid Vessun 3 host.");
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Refusing an empty label here is what lets the caller look at front() afterwards.
bool is_plain_label(std::string_view label) {
  if (label.empty()) {
    return false;
  }
  for (char c : label) {
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') {
      return false;
    }
  }
  return true;
}

// A label that starts a host is read as a word of its own, and these words
// mean something else at that place.
bool is_keyword(std::string_view label) {
  return label == "in" || label == "match" || label == "snippet" || label == "true" ||
         label == "false";
}

}  // namespace

// False is no verdict on the hosts; it only sends host_lists to the slower parse. True skips that
// parse, so any case added here must be certain to read back.
bool plainly_reads_back(const std::vector<HostPattern>& hosts) {
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const HostPattern& pattern = hosts[i];
    const auto* name = std::get_if<vessunconf::host::Name>(&pattern.host);
    if (pattern.prefix || !name || name->labels.size() < 2) {
      return false;
    }
    std::string_view first = name->labels.front();
    if (i > 0) {
      // For a first label of spaces alone the search gives npos; min() cuts that to the label's
      // size, since remove_prefix must not go past the end. The empty rest is then refused as a
      // label.
      first.remove_prefix(std::min(first.find_first_not_of(' '), first.size()));
    }
    // The order matters: is_plain_label has ruled out an empty label before front() is read.
    if (!is_plain_label(first) || !is_ascii_letter(first.front()) || is_keyword(first)) {
      return false;
    }
    for (std::size_t k = 1; k < name->labels.size(); ++k) {
      if (!is_plain_label(name->labels[k])) {
        return false;
      }
    }
  }
  return true;
}

bool header_reads_back(const std::vector<HostPattern>& hosts) {
  std::string text;
  for (const HostPattern& pattern : hosts) {
    if (!text.empty()) {
      text += ", ";
    }
    text += vessunconf::to_string(pattern);
  }
  text += " {\n}";
  auto document = vessunconf::parse_text(text);
  // A name holding braces could close its own header and begin another statement, so exactly one
  // statement may come back.
  if (!document.ok() || document.value().statements.size() != 1) {
    return false;
  }
  const auto* read = std::get_if<HostBlock>(&document.value().statements.front().kind);
  // The body was written empty, so a statement found in it came from the name. Equal list sizes
  // also keep the index in the loop below in range.
  if (!read || read->hosts.size() != hosts.size() || !read->nested_block->statements.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (!same_pattern(hosts[i], read->hosts[i])) {
      return false;
    }
  }
  return true;
}

std::vector<std::vector<HostPattern>> host_lists(std::string_view name, Messages& messages) {
  std::vector<std::string_view> parts;
  std::vector<HostPattern> hosts;
  for (std::string_view rest = name;;) {
    const std::size_t comma = rest.find(',');
    // In "a.com,b.com" the comma is at 5: the first part is "a.com" and six characters are then
    // dropped. The last part has no comma, and substr(0, npos) takes all that is left. An empty
    // name still gives one empty part.
    parts.push_back(rest.substr(0, comma));
    hosts.push_back(parse_host_pattern(parts.back()));
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  std::vector<std::vector<HostPattern>> lists;
  if (plainly_reads_back(hosts) || header_reads_back(hosts)) {
    lists.push_back(std::move(hosts));
    return lists;
  }
  // A lone host has just failed header_reads_back, so trying it again would change nothing.
  if (hosts.size() == 1) {
    report_unwritable(name, parts.front(), messages);
    return lists;
  }
  // The server treats a block of several hosts as the same block for each.
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::vector<HostPattern> one;
    one.push_back(std::move(hosts[i]));
    if (!header_reads_back(one)) {
      // The message quotes parts[i], as hosts[i] has been moved from by now. The remaining hosts
      // are still tried.
      report_unwritable(name, parts[i], messages);
      continue;
    }
    lists.push_back(std::move(one));
  }
  return lists;
}

}  // namespace kdl2vessun
