// Feeds arbitrary bytes to both KDL readers and to the fallback. Beyond the
// sanitizers it checks what callers rely on: errors point into the text, the
// fallback succeeds exactly when one version does, only a well-formed UTF-8
// text is read whole, and every text the reader produces is well-formed UTF-8.
// It also reads the text in pieces, cut at every line start and where the cut
// rule cuts: when every piece reads, each from the state the one before it
// ends in, the pieces joined must be the whole text's 2.0 reading.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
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

// Entry offsets are no part of node equality; they must agree all the same.
bool same_offsets(const std::vector<kdl::Node>& a, const std::vector<kdl::Node>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].entries.size() != b[i].entries.size()) {
      return false;
    }
    for (std::size_t e = 0; e < a[i].entries.size(); ++e) {
      if (a[i].entries[e].offset != b[i].entries[e].offset) {
        return false;
      }
    }
    if (a[i].children && b[i].children && !same_offsets(*a[i].children, *b[i].children)) {
      return false;
    }
  }
  return true;
}

// The pieces between the cuts joined as the road in pieces joins them;
// nothing when one does not read.
std::optional<std::vector<kdl::Node>> read_joined(std::string_view text,
                                                  const std::vector<std::size_t>& cuts) {
  std::vector<kdl::Node> nodes;
  bool open = false;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    auto piece =
        kdl::parse_piece(text, cuts[i], cuts[i + 1],
                         open ? kdl::PieceStart::InsideBlock : kdl::PieceStart::BetweenNodes);
    if (!piece.ok()) {
      return std::nullopt;
    }
    kdl::Piece& read = piece.value();
    if (open) {
      std::vector<kdl::Node>& children = *nodes.back().children;
      std::move(read.continued.begin(), read.continued.end(), std::back_inserter(children));
    }
    require(open || read.continued.empty());
    std::move(read.nodes.begin(), read.nodes.end(), std::back_inserter(nodes));
    open = read.ends_open;
  }
  require(!open);
  return nodes;
}

void check_pieces(std::string_view text, const std::vector<std::size_t>& cuts,
                  const common::Result<std::vector<kdl::Node>, kdl::ParseError>& whole) {
  if (auto joined = read_joined(text, cuts)) {
    require(whole.ok() && same_offsets(*joined, whole.value()));
    // A NaN is equal to nothing, not even itself: such readings are compared
    // by their offsets alone.
    const bool comparable = whole.value() == whole.value();
    require(!comparable || *joined == whole.value());
  }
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
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') {
      line_starts.push_back(i + 1);
    }
  }
  line_starts.push_back(text.size());
  check_pieces(text, line_starts, v2);
  check_pieces(text, kdl::piece_cuts(text, 4), v2);
  return 0;
}
