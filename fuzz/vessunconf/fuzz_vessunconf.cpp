// Lexes and parses arbitrary bytes. Invalid UTF-8 is turned away first, as
// the programs do before they hand text to the library.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.hpp"
#include "vessunconf/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!common::utf8::is_valid(text)) {
    return 0;
  }
  auto tokens = vessunconf::tokenize(text);
  if (!tokens.ok()) {
    return 0;
  }
  auto document = vessunconf::parse_document(tokens.value());
  if (!document.ok()) {
    // Every error names a real position.
    if (document.error().line == 0 || document.error().column == 0) {
      __builtin_trap();
    }
    return 0;
  }
  // A deep copy compares equal to the tree it came from.
  const vessunconf::Document copy = document.value();
  if (!(copy == document.value())) {
    __builtin_trap();
  }
  return 0;
}
