/*
 * Seeds a generator with eight bytes from the system's random source and renders its draws as
 * hexadecimal text.
 */
#include "translate/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>

#include "common/platform.hpp"

namespace kdl2vessun {

Random Random::from_os() {
  std::uint64_t seed = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  std::size_t filled = 0;
  while (filled < sizeof seed) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof seed - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      common::fatal("Failed to read the system's random source", common::os_error_text(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  // The mutex makes Random neither copyable nor movable, so it must be constructed directly in the
  // return statement.
  return Random(seed);
}

std::string Random::next_hex() {
  // Sixteen characters hold the largest 64-bit value.
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, next(), 16);
  return std::string(buffer, result.ptr);
}

}  // namespace kdl2vessun
