// Two texts, split at the first NUL byte: a configuration and another text
// taken for its layout. Whenever the read-back takes the second for reading
// as the first did without parsing it whole, parsing it whole must agree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "vessunconf/meaning.hpp"
#include "vessunconf/pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  if (split == std::string_view::npos) {
    return 0;
  }
  const std::string_view input = bytes.substr(0, split);
  const std::string_view output = bytes.substr(split + 1);
  if (!common::utf8::is_valid(input) || !common::utf8::is_valid(output)) {
    return 0;
  }
  namespace vc = vessunconf;
  auto before = vc::lex_piece(input, vc::Piece{.end = input.size()});
  auto after = vc::lex_piece(output, vc::Piece{.end = output.size()});
  if (!before || !after) {
    return 0;
  }
  std::vector<vc::Batch> batches;
  const auto tree = vc::parse_lexed_piece(*before, &batches);
  if (!tree) {
    return 0;
  }
  for (const bool sorted : {false, true}) {
    const vc::MeaningOptions options{.sorted_blocks = sorted};
    if (!vc::reads_alike(*before, *tree, batches, *after, options)) {
      continue;
    }
    const auto reread = vc::parse_lexed_piece(*after);
    if (!reread || vc::first_meaning_difference(tree->document, reread->document, options)) {
      __builtin_trap();
    }
  }
  return 0;
}
