/*
 * Reads host patterns from text and does the file side of includes. An include node's glob pattern
 * is expanded and each matching path handed to a callback, while files under translation are
 * recorded in the session by identity, not by path.
 */
#include "translate/document.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "common/directory.hpp"
#include "common/glob.hpp"
#include "vessunconf/parser.hpp"

namespace kdl2vessun {

using vessunconf::Document;
using vessunconf::HostPattern;
using vessunconf::Statement;

// Files are told apart by their identity on the system, so that another
// spelling of a path (./a.kdl, a symbolic link) still closes the cycle.
std::string file_identity(const std::string& path) {
  auto status = common::directory::status(path);
  if (!status.ok()) {
    return {};
  }
  // The colon keeps the two numbers apart: without it, 1 and 23 would read the same as 12 and 3.
  return std::to_string(status.value().volume) + ":" + std::to_string(status.value().file);
}

namespace {

// An optional "+" and decimal digits with a value of at most 65535.
std::optional<std::uint16_t> port_number(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here; "+80" gives 80, while "++80" is no
  // port.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // 65536 fails as out of range, and "80a" because reading stops before the end.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

Translation<common::Ok> for_each_included_file(
    const kdl::Node& node, const Session& session,
    const std::function<Translation<common::Ok>(const std::string& path)>& visit) {
  const std::string* pattern = value_text(node);
  if (!pattern) {
    return TranslationError{"include node must have a value"};
  }
  // Checked after the pattern, so a node without a value is an error even while includes are
  // disabled.
  if (!session.includes_enabled) {
    return common::Ok{};
  }
  auto matches = common::glob(*pattern);
  if (!matches.ok()) {
    return TranslationError{"can't parse glob pattern: " + matches.error().message};
  }
  for (const common::Result<std::string>& match : matches.value()) {
    if (!match.ok()) {
      return TranslationError{"can't read file: " + match.error().message};
    }
    auto visited = visit(match.value());
    if (!visited.ok()) {
      return visited;
    }
  }
  return common::Ok{};
}

void mark_file_active(Session& session, const std::string& path) {
  session.active_files.push_back(file_identity(path));
}

HostPattern parse_host_pattern(std::string_view text) {
  HostPattern pattern;
  std::string_view host = text;
  const std::size_t colon = text.rfind(':');
  // Only a valid port is cut off; otherwise the colon and what follows stay part of the host.
  if (colon != std::string_view::npos) {
    if (auto port = port_number(text.substr(colon + 1))) {
      pattern.port_number = port;
      host = text.substr(0, colon);
    }
  }
  // The host is also empty when only a port was given: ":8080" is the wildcard on port 8080.
  if (host.empty() || host == "*") {
    pattern.host = vessunconf::host::Wildcard{};
  } else if (auto v4 = vessunconf::parse_ipv4_text(host)) {
    pattern.host = vessunconf::host::Address{*v4};
  } else if (auto v6 = vessunconf::parse_ipv6_text(host)) {
    pattern.host = vessunconf::host::Address{*v6};
  } else {
    // Outer dots are dropped, so ".example.com." has the labels "example" and "com". Text of dots
    // alone leaves one empty label, as the loop below adds a label before it tests for the end.
    const std::size_t first = host.find_first_not_of('.');
    host = first == std::string_view::npos
               ? std::string_view{}
               : host.substr(first, host.find_last_not_of('.') - first + 1);
    vessunconf::host::Name name;
    for (;;) {
      const std::size_t dot = host.find('.');
      name.labels.emplace_back(host.substr(0, dot));
      if (dot == std::string_view::npos) {
        break;
      }
      host.remove_prefix(dot + 1);
    }
    pattern.host = std::move(name);
  }
  return pattern;
}

}  // namespace kdl2vessun
