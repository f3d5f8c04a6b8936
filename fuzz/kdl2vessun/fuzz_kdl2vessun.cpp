// Reader and whole translation on arbitrary bytes. Includes are switched off
// so that no input makes the target read the file system, and nothing is
// written: the output text is only built, and must read back through the
// configuration parser, and to the same tree again after vessun-fmt's
// layout. The parallel road, forced to cut the input wherever it may, must
// give what one thread gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatted_meaning.hpp"
#include "generated_names.hpp"
#include "translate/conversion.hpp"

namespace {

std::string describe(const kdl2vessun::ConversionResult& result) {
  if (!result.ok()) {
    return "error " + std::to_string(static_cast<int>(result.error().stage)) + ": " +
           result.error().message;
  }
  std::string text = result.value().text();
  for (const std::string& todo : result.value().messages.todos) {
    text += "\ntodo: " + todo;
  }
  for (const std::string& warning : result.value().messages.warnings) {
    text += "\nwarning: " + warning;
  }
  return kdl2vessun_test::mask_generated_names(text);
}

// The conversion one thread gives, after checking that the road in pieces
// gives the same.
kdl2vessun::ConversionResult checked_conversion(std::string_view text) {
  kdl2vessun::ConversionOptions options;
  options.includes_enabled = false;
  // Nested snippet uses can multiply a small input; keep each run short.
  options.node_budget = 200'000;
  static kdl2vessun::Random random(0x70617221);
  auto converted = kdl2vessun::convert_sequentially(text, "", random, options);
  const std::string sequential = describe(converted);
  options.parallel_threshold = 0;
  options.pieces = text.size();
  options.workers = 3;
  const std::string parallel = describe(kdl2vessun::convert(text, "", random, options));
  if (parallel != sequential) {
    std::fprintf(stderr, "the parallel road differs:\n%s\n--- one thread:\n%s\n", parallel.c_str(),
                 sequential.c_str());
    std::abort();
  }
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto converted = checked_conversion(text);
  if (converted.ok()) {
    const std::string changes = kdl2vessun_test::formatting_changes(converted.value().text());
    if (!changes.empty()) {
      std::fprintf(stderr, "%s\n", changes.c_str());
      std::abort();
    }
  }
  return 0;
}
