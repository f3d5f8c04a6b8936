// Reader and whole translation on arbitrary bytes. Includes are switched off
// so that no input makes the target read the file system, and nothing is
// written: the output text is only built, and must read back through the
// configuration parser.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "translate/document.hpp"
#include "translate/kdl_file.hpp"
#include "translate/output.hpp"
#include "vessunconf/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto nodes = kdl2vessun::read_kdl_text(text);
  if (!nodes.ok()) {
    return 0;
  }
  kdl2vessun::Messages messages;
  kdl2vessun::Snippets snippets;
  static kdl2vessun::Random random(0x6b646c32);
  kdl2vessun::Session session(snippets, messages, random);
  session.includes_enabled = false;
  // Nested snippet uses can multiply a small input; keep each run short.
  session.node_budget = 200'000;
  auto document = kdl2vessun::translate_document(std::move(nodes).value(), session);
  if (document.ok()) {
    const std::string out = kdl2vessun::output_text(messages, document.value());
    auto read_back = vessunconf::parse_text(out);
    if (!read_back.ok()) {
      std::fprintf(stderr, "output does not read back: %s at %zu:%zu\n%s\n",
                   read_back.error().message.c_str(), read_back.error().line,
                   read_back.error().column, out.c_str());
      std::abort();
    }
  }
  return 0;
}
