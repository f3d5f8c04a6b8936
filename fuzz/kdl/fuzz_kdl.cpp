// Feeds arbitrary bytes to both KDL readers and to the fallback. Beyond the
// sanitizers it checks what callers rely on: errors point into the text, the
// fallback succeeds exactly when one version does, only a well-formed UTF-8
// text is read whole, and every text the reader produces is well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/utf8.hpp"
#include "kdl/kdl.hpp"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void check_text(const std::string& text) { require(common::utf8::is_valid(text)); }

void check_nodes(const std::vector<kdl::Node>& nodes, std::size_t depth) {
  require(depth <= kdl::kMaxNestingDepth);
  for (const kdl::Node& node : nodes) {
    check_text(node.name);
    if (node.type) {
      check_text(*node.type);
    }
    for (const kdl::Entry& entry : node.entries) {
      if (entry.name) {
        check_text(*entry.name);
      }
      if (entry.type) {
        check_text(*entry.type);
      }
      if (const auto* text = std::get_if<std::string>(&entry.value)) {
        check_text(*text);
      }
    }
    if (node.children) {
      check_nodes(*node.children, depth + 1);
    }
  }
}

void check_error(const kdl::ParseError& error, std::string_view text) {
  require(error.offset <= text.size());
  require((error.kind == kdl::ErrorKind::UnexpectedEof) == (error.offset == text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v2 = kdl::parse(text, kdl::Version::V2);
  auto v1 = kdl::parse(text, kdl::Version::V1);
  auto either = kdl::parse(text);
  for (const auto* result : {&v2, &v1, &either}) {
    if (result->ok()) {
      // Callers check the encoding only when reading fails.
      require(common::utf8::is_valid(text));
      check_nodes(result->value(), 0);
    } else {
      check_error(result->error(), text);
    }
  }
  require(either.ok() == (v2.ok() || v1.ok()));
  if (!either.ok()) {
    require(either.error() == v2.error());
  }
  return 0;
}
