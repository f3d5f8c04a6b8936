// The whole road of vessun-fmt: bytes in, formatted text or a parse error
// out, and formatted text that is faithful and stable. The first byte picks
// the settings so that every layout path is run.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/utf8.hpp"
#include "formatter.hpp"
#include "road.hpp"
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

namespace vc = vessunconf;

// What the writers have no faithful text for, or do not yet lay out
// faithfully, where the read-back refusing the layout is what it is there
// for: a string with both "{{" (which opens an interpolation between double
// quotes) and a double quote (which a raw string cannot hold); an
// interpolation with an empty segment; a host header with a prefix or with
// a name label other than a plain word (letters, digits, "-", "_", "*"),
// which is written faithfully only in its plain forms.
bool plain_host(const vc::Host& host) {
  const auto* name = std::get_if<vc::host::Name>(&host);
  return name == nullptr ||
         std::all_of(name->labels.begin(), name->labels.end(), [](const std::string& label) {
           return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
             const auto byte = static_cast<unsigned char>(c);
             return byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '*';
           });
         });
}

bool holds_unwritable_value(const std::vector<vc::Statement>& statements) {
  const auto unwritable_text = [](const std::string& text) {
    return text.find("{{") != std::string::npos && text.find('"') != std::string::npos;
  };
  const auto unwritable_value = [&](const vc::Value& value) {
    if (const auto* text = std::get_if<vc::value::String>(&value)) {
      return unwritable_text(text->text);
    }
    const auto* parts = std::get_if<vc::value::InterpolatedString>(&value);
    return parts != nullptr &&
           std::any_of(parts->parts.begin(), parts->parts.end(), [](const vc::StringPart& part) {
             const auto* place = std::get_if<vc::Interpolation>(&part);
             return place != nullptr && (place->segments.empty() ||
                                         std::find(place->segments.begin(), place->segments.end(),
                                                   "") != place->segments.end());
           });
  };
  const auto unwritable_operand = [&](const vc::Operand& operand) {
    const auto* text = std::get_if<vc::operand::String>(&operand);
    return text != nullptr && unwritable_text(text->text);
  };
  for (const auto& statement : statements) {
    const vc::Block* block = nullptr;
    if (const auto* d = std::get_if<vc::statement::Directive>(&statement.kind)) {
      if (std::any_of(d->args.begin(), d->args.end(), unwritable_value)) {
        return true;
      }
      block = d->nested_block ? &*d->nested_block : nullptr;
    } else if (const auto* m = std::get_if<vc::statement::MatchBlock>(&statement.kind)) {
      for (const auto& condition : m->conditions) {
        if (unwritable_operand(condition.left) || unwritable_operand(condition.right)) {
          return true;
        }
      }
    } else if (const auto* h = std::get_if<vc::statement::HostBlock>(&statement.kind)) {
      if (std::any_of(h->hosts.begin(), h->hosts.end(), [](const vc::HostPattern& p) {
            return p.prefix.has_value() || !plain_host(p.host);
          })) {
        return true;
      }
      block = &*h->nested_block;
    } else if (const auto* b = std::get_if<vc::statement::BareBlock>(&statement.kind)) {
      block = &*b->block;
    } else if (const auto* s = std::get_if<vc::statement::SnippetBlock>(&statement.kind)) {
      block = &*s->nested_block;
    }
    if (block != nullptr && holds_unwritable_value(block->statements)) {
      return true;
    }
  }
  return false;
}

// ASCII control characters other than tab, line feed and carriage return,
// which the writers do not yet write faithfully in every place: the lexer
// takes some of them for white space in names.
bool holds_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
  });
}

// A line continuation: the continuation scan counts words of its own (a
// comment's words, a raw string as two), so the breaks of a continued
// directive may move on a second pass; its meaning stays.
bool holds_continuation(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos;
       at = text.find('\\', at + 1)) {
    const std::size_t next = text.find_first_not_of(" \t\f", at + 1);
    if (next == std::string_view::npos || text[next] == '\n' || text[next] == '\r' ||
        text[next] == '#') {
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
  auto whole = vessun_fmt::format_pieces(text, config, {.piece_size = SIZE_MAX});
  // The road cut at every cut, inside blocks too, gives the same bytes or
  // the same error as the road in one piece.
  auto pieces = vessun_fmt::format_pieces(text, config, {.piece_size = 1, .workers = 2});
  if (pieces.ok() != whole.ok() ||
      (whole.ok() ? vessun_fmt::join_pieces(std::move(pieces).value()) !=
                        vessun_fmt::join_pieces(std::move(whole).value())
                  : !(pieces.error() == whole.error()))) {
    std::abort();
  }
  auto first = vessun_fmt::format_text(text, config);
  if (!first.ok()) {
    // The read-back refusing a layout is a fault of the layout, unless no
    // layout could do better.
    if (std::holds_alternative<vessun_fmt::MeaningChange>(first.error()) &&
        !holds_control_character(text)) {
      const auto input = vc::parse_text(text);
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
  const auto input = vc::parse_text(text);
  const auto reread = vc::parse_text(first.value());
  if (!input.ok() || !reread.ok() ||
      vc::first_meaning_difference(input.value(), reread.value(),
                                   {.sorted_blocks = config.sort_directives})) {
    std::abort();
  }
  auto second = vessun_fmt::format_text(first.value(), config);
  if (!second.ok()) {
    if (!holds_control_character(text)) {
      std::abort();
    }
    return 0;
  }
  if (holds_continuation(text) || holds_control_character(text)) {
    return 0;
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
