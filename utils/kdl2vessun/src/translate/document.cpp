#include "translate/document.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "common/directory.hpp"
#include "common/glob.hpp"
#include "translate/host_headers.hpp"
#include "translate/kdl_file.hpp"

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
  return std::to_string(status.value().volume) + ":" + std::to_string(status.value().file);
}

namespace {

Translation<common::Ok> append_document(Document& document, std::vector<kdl::Node> nodes,
                                        Session& session) {
  auto nested = translate_document(std::move(nodes), session);
  if (!nested.ok()) {
    return std::move(nested).error();
  }
  append_statements(document.statements, std::move(nested.value().statements));
  return common::Ok{};
}

Translation<common::Ok> include_file(Document& document, const std::string& path,
                                     Session& session) {
  const std::string identity = file_identity(path);
  if (!identity.empty()) {
    for (const std::string& active : session.active_files) {
      if (active == identity) {
        return TranslationError{"include cycle detected: " + path};
      }
    }
  }
  auto nodes = read_kdl_file(path);
  if (!nodes.ok()) {
    return TranslationError{"can't parse kdl file: " + nodes.error().message};
  }
  session.active_files.push_back(identity);
  auto appended = append_document(document, std::move(nodes).value(), session);
  session.active_files.pop_back();
  return appended;
}

Translation<common::Ok> translate_include(Document& document, const kdl::Node& node,
                                          Session& session) {
  return for_each_included_file(node, session, [&](const std::string& path) {
    return include_file(document, path, session);
  });
}

Translation<common::Ok> translate_snippet(const kdl::Node& node, Session& session) {
  const std::string* name = value_text(node);
  if (!name) {
    return TranslationError{"snippet node must have a value"};
  }
  if (node.children) {
    session.snippets[*name] = clone_nodes(*node.children);
  }
  return common::Ok{};
}

Translation<common::Ok> translate_use(Document& document, const kdl::Node& node, Session& session) {
  const std::string* name = value_text(node);
  if (!name) {
    return TranslationError{"snippet node must have a value"};
  }
  auto found = session.snippets.find(*name);
  if (found == session.snippets.end()) {
    return TranslationError{"snippet not found: " + *name};
  }
  return within_snippet(session, *name, [&]() -> Translation<common::Ok> {
    // A copy: the snippet may be redefined while its own nodes are translated.
    return append_document(document, clone_nodes(found->second), session);
  });
}

}  // namespace

Translation<common::Ok> translate_block_node(Document& document, const kdl::Node& node,
                                             Session& session) {
  if (!node.children) {
    return TranslationError{"block node must have children"};
  }
  auto block = translate_block(*node.children, session);
  if (!block.ok()) {
    return std::move(block).error();
  }
  if (node.name == "globals") {
    vessunconf::statement::BareBlock bare;
    bare.block = std::move(block).value();
    document.statements.push_back(Statement{std::move(bare)});
    return common::Ok{};
  }
  for (auto& host_block : host_blocks(node.name, std::move(block).value(), session.messages)) {
    document.statements.push_back(Statement{std::move(host_block)});
  }
  return common::Ok{};
}

namespace {

Translation<common::Ok> translate_top_level_node(Document& document, const kdl::Node& node,
                                                 Session& session) {
  if (node.name == "include") {
    return translate_include(document, node, session);
  }
  if (node.name == "snippet") {
    return translate_snippet(node, session);
  }
  if (node.name == "use") {
    return translate_use(document, node, session);
  }
  return translate_block_node(document, node, session);
}

// An optional "+" and decimal digits with a value of at most 65535.
std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return port;
}

std::optional<vessunconf::IpAddress> ipv4_address(std::string_view text) {
  vessunconf::IpAddress address;
  address.family = vessunconf::IpAddress::Family::V4;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 3) == (dot == std::string_view::npos)) {
      return std::nullopt;
    }
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) {
      return std::nullopt;
    }
    address.octets[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(i < 3 ? dot + 1 : text.size());
  }
  return address;
}

// Hexadecimal groups separated by ":", at most one "::", and an optional
// dotted IPv4 ending in place of the last two groups.
std::optional<vessunconf::IpAddress> ipv6_address(std::string_view text) {
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  bool compressed = false;
  const std::size_t double_colon = text.find("::");
  std::string_view first = text;
  std::string_view second;
  if (double_colon != std::string_view::npos) {
    compressed = true;
    first = text.substr(0, double_colon);
    second = text.substr(double_colon + 2);
    if (second.find("::") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  // Parses one run of groups; the IPv4 ending is allowed only at the end of
  // the whole address.
  auto parse_groups = [](std::string_view run, bool last_run,
                         std::vector<std::uint16_t>& groups) -> bool {
    if (run.empty()) {
      return true;
    }
    for (;;) {
      const std::size_t colon = run.find(':');
      const std::string_view group = run.substr(0, colon);
      if (colon == std::string_view::npos && last_run &&
          group.find('.') != std::string_view::npos) {
        auto v4 = ipv4_address(group);
        if (!v4) {
          return false;
        }
        groups.push_back(static_cast<std::uint16_t>(v4->octets[0] << 8 | v4->octets[1]));
        groups.push_back(static_cast<std::uint16_t>(v4->octets[2] << 8 | v4->octets[3]));
        return true;
      }
      if (group.empty() || group.size() > 4) {
        return false;
      }
      std::uint16_t value = 0;
      const auto [end, error] =
          std::from_chars(group.data(), group.data() + group.size(), value, 16);
      if (error != std::errc{} || end != group.data() + group.size()) {
        return false;
      }
      groups.push_back(value);
      if (colon == std::string_view::npos) {
        return true;
      }
      run.remove_prefix(colon + 1);
    }
  };
  if (!parse_groups(first, !compressed, head) || !parse_groups(second, true, tail)) {
    return std::nullopt;
  }
  const std::size_t count = head.size() + tail.size();
  if (compressed ? count > 7 : count != 8) {
    return std::nullopt;
  }
  vessunconf::IpAddress address;
  address.family = vessunconf::IpAddress::Family::V6;
  std::vector<std::uint16_t> groups = head;
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  for (std::size_t i = 0; i < 8; ++i) {
    address.octets[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.octets[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return address;
}

}  // namespace

Translation<common::Ok> for_each_included_file(
    const kdl::Node& node, const Session& session,
    const std::function<Translation<common::Ok>(const std::string& path)>& visit) {
  const std::string* pattern = value_text(node);
  if (!pattern) {
    return TranslationError{"include node must have a value"};
  }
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

std::optional<vessunconf::IpAddress> ipv6_text_address(std::string_view text) {
  return ipv6_address(text);
}

HostPattern parse_host_pattern(std::string_view text) {
  HostPattern pattern;
  std::string_view host = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    if (auto port = port_number(text.substr(colon + 1))) {
      pattern.port_number = port;
      host = text.substr(0, colon);
    }
  }
  if (host.empty() || host == "*") {
    pattern.host = vessunconf::host::Wildcard{};
  } else if (auto v4 = ipv4_address(host)) {
    pattern.host = vessunconf::host::Address{*v4};
  } else if (auto v6 = ipv6_address(host)) {
    pattern.host = vessunconf::host::Address{*v6};
  } else {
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

Translation<Document> translate_document(std::vector<kdl::Node> nodes, Session& session) {
  Document document;
  auto translated = translate_document_into(std::move(nodes), session, [&](Statement&& statement) {
    document.statements.push_back(std::move(statement));
  });
  if (!translated.ok()) {
    return std::move(translated).error();
  }
  return document;
}

Translation<common::Ok> translate_document_into(
    std::vector<kdl::Node> nodes, Session& session,
    const std::function<void(vessunconf::Statement&&)>& emit) {
  NestingScope depth(session);
  if (depth.too_deep()) {
    return nesting_too_deep_error();
  }
  auto charged = charge_nodes(session, nodes.size());
  if (!charged.ok()) {
    return charged.error();
  }
  Document document;
  for (kdl::Node& node : nodes) {
    auto translated = translate_top_level_node(document, node, session);
    if (!translated.ok()) {
      return std::move(translated).error();
    }
    // Each node is dropped as soon as it is translated, and its statements
    // handed on.
    node = kdl::Node{};
    for (Statement& statement : document.statements) {
      emit(std::move(statement));
    }
    document.statements.clear();
  }
  return common::Ok{};
}

}  // namespace kdl2vessun
