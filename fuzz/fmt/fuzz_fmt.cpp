// The whole road of vessun-fmt: bytes in, formatted text or a parse error
// out, and formatted text that is faithful and stable. The first byte picks
// the settings so that every layout path is run.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chunked_format.hpp"
#include "common/utf8.hpp"
#include "formatter.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/parser.hpp"

namespace {

vessun_fmt::FormatConfig config_from(std::uint8_t bits) {
  return {.indent_width = static_cast<std::size_t>(bits >> 6) * 2,
          .max_blank_lines = static_cast<std::size_t>((bits >> 4) & 3),
          .indent_style =
              (bits & 1) != 0 ? vessun_fmt::IndentStyle::Tabs : vessun_fmt::IndentStyle::Spaces,
          .quote_style =
              (bits & 2) != 0 ? vessun_fmt::QuoteStyle::AlwaysDouble : vessun_fmt::QuoteStyle::Auto,
          .normalize_quotes = (bits & 4) == 0,
          .trailing_newline = (bits & 8) == 0,
          .sort_directives = (bits & 0x80) != 0 && (bits & 0x40) == 0};
}

// Whether the tree holds what the writers have no faithful text for, where
// the read-back refusing the layout is what it is there for: a string with
// both "{{" (which opens an interpolation between double quotes) and a
// double quote (which a raw string cannot hold); a float 2^63 in magnitude
// (written without a fraction, an integer too large); a host header with a
// prefix, which is written faithfully only in the plain forms (a name
// before the host of each pattern).
bool holds_unwritable_value(const std::vector<vessunconf::Statement>& statements) {
  namespace vc = vessunconf;
  const auto unwritable_text = [](const std::string& text) {
    return text.find("{{") != std::string::npos && text.find('"') != std::string::npos;
  };
  const auto unwritable_real = [](double value) { return std::fabs(value) >= 0x1p63; };
  const auto unwritable_operand = [&](const vc::Operand& operand) {
    const auto* text = std::get_if<vc::operand::String>(&operand);
    const auto* real = std::get_if<vc::operand::Float>(&operand);
    return (text != nullptr && unwritable_text(text->text)) ||
           (real != nullptr && unwritable_real(real->value));
  };
  for (const auto& statement : statements) {
    const vc::Block* block = nullptr;
    if (const auto* d = std::get_if<vc::statement::Directive>(&statement.kind)) {
      for (const auto& arg : d->args) {
        const auto* text = std::get_if<vc::value::String>(&arg);
        const auto* real = std::get_if<vc::value::Float>(&arg);
        if ((text != nullptr && unwritable_text(text->text)) ||
            (real != nullptr && unwritable_real(real->value))) {
          return true;
        }
      }
      block = d->nested_block ? &*d->nested_block : nullptr;
    } else if (const auto* m = std::get_if<vc::statement::MatchBlock>(&statement.kind)) {
      for (const auto& condition : m->conditions) {
        if (unwritable_operand(condition.left) || unwritable_operand(condition.right)) {
          return true;
        }
      }
    } else if (const auto* h = std::get_if<vc::statement::HostBlock>(&statement.kind)) {
      if (std::any_of(h->hosts.begin(), h->hosts.end(),
                      [](const vc::HostPattern& p) { return p.prefix.has_value(); })) {
        return true;
      }
      block = &h->nested_block;
    } else if (const auto* b = std::get_if<vc::statement::BareBlock>(&statement.kind)) {
      block = &b->block;
    } else if (const auto* s = std::get_if<vc::statement::SnippetBlock>(&statement.kind)) {
      block = &s->nested_block;
    }
    if (block != nullptr && holds_unwritable_value(block->statements)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const auto config = config_from(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The program rejects such input before it reaches the formatter.
  if (!common::utf8::is_valid(text)) {
    return 0;
  }
  auto first = vessun_fmt::format_text(text, config);
  // The road in pieces, forced into one piece per cut, gives the same bytes
  // or the same error.
  std::vector<vessunconf::Document> parts;
  auto pieces = vessun_fmt::format_pieces(text, config, parts,
                                          {.min_size = 0, .chunks = text.size() + 2, .workers = 2});
  if (pieces.ok() != first.ok() ||
      (first.ok() ? vessun_fmt::join_pieces(std::move(pieces).value()) != first.value()
                  : !(pieces.error() == first.error()))) {
    std::abort();
  }
  if (!first.ok()) {
    // The read-back refusing a layout is a fault of the layout, unless no
    // layout could do better.
    if (std::holds_alternative<vessun_fmt::MeaningChange>(first.error())) {
      const auto input = vessunconf::parse_text(text);
      if (!input.ok() || !holds_unwritable_value(input.value().statements)) {
        std::abort();
      }
    }
    return 0;
  }
  // Formatted text must itself be something the formatter can be run on,
  // parse on its own, mean what the input meant and be formatted already
  // (under sorting, from the second pass on: blank lines sorted to the front
  // of a block are dropped then).
  if (!common::utf8::is_valid(first.value())) {
    std::abort();
  }
  const auto input = vessunconf::parse_text(text);
  const auto reread = vessunconf::parse_text(first.value());
  if (!input.ok() || !reread.ok() ||
      vessunconf::first_meaning_difference(input.value(), reread.value(),
                                           {.sorted_blocks = config.sort_directives})) {
    std::abort();
  }
  auto second = vessun_fmt::format_text(first.value(), config);
  if (!second.ok()) {
    std::abort();
  }
  if (config.sort_directives) {
    auto third = vessun_fmt::format_text(second.value(), config);
    if (!third.ok() || third.value() != second.value()) {
      std::abort();
    }
  } else if (second.value() != first.value()) {
    std::abort();
  }
  return 0;
}
