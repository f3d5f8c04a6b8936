/*
 * Seeds the generator from the operating system and turns its draws into hexadecimal text.
 */
#include "translate/random.hpp"

#include <charconv>

#include "common/platform.hpp"
#include "common/system.hpp"

namespace kdl2vessun {

Random Random::from_os() {
  std::uint64_t seed = 0;
  if (auto drawn = common::system::random_bytes(&seed, sizeof seed); !drawn.ok()) {
    common::fatal("Failed to read the system's random source", drawn.error().message);
  }
  return Random(seed);
}

std::string Random::next_hex() {
  // Sixteen digits hold any 64-bit value; to_chars() writes no terminator, so result.ptr marks the
  // end.
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, next(), 16);
  return std::string(buffer, result.ptr);
}

}  // namespace kdl2vessun
