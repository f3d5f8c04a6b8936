/*
 * Checks the text that format_float and format_ip produce. Floats are compared with fixed strings
 * first, then extreme and random values are formatted and read back with std::from_chars, which
 * must consume the whole text and return the same double. Addresses are compared with their
 * canonical text, the IPv6 ones being built from 16-bit groups by v6.
 */
#include "vessunconf/number_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vessunconf {
namespace {

// Doubles just below 2^63 are 1024 apart, so 9223372036854775807.5, only 0.5 away, reads back as
// exactly 2^63. The next double above is 2048 higher, which gives the row ending in 7856.
TEST(NumberFormat, FloatsAreShortestWithoutExponent) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {.value = 0.5, .expected = "0.5"},
      {.value = -0.5, .expected = "-0.5"},
      {.value = 2.0, .expected = "2"},
      {.value = 3.0, .expected = "3"},
      {.value = 0.1, .expected = "0.1"},
      {.value = 123.456, .expected = "123.456"},
      {.value = 1e21, .expected = "1000000000000000000000"},
      {.value = 1e-7, .expected = "0.0000001"},
      {.value = -1.5, .expected = "-1.5"},
      // 2^63 has no integer part the language reads; a fraction rounds to it.
      {.value = 9223372036854775808.0, .expected = "9223372036854775807.5"},
      {.value = -9223372036854775808.0, .expected = "-9223372036854775807.5"},
      {.value = 9223372036854777856.0, .expected = "9223372036854777856"},
      // Not a negative number, and "-0" would read back as the integer 0.
      {.value = -0.0, .expected = "0"},
      {.value = 0.0, .expected = "0"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(format_float(row.value), row.expected);
  }
}

TEST(NumberFormat, ExtremeFloatsFitAndReadBack) {
  // Without an exponent the smallest value is longer than the largest: denorm_min needs "0.", 323
  // zeros and a 5, 326 characters, while the negative maximum takes a sign and 309 digits.
  const double values[] = {std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::max(), 1.7976931348623157e300};
  for (double value : values) {
    const std::string text = format_float(value);
    SCOPED_TRACE(text);
    EXPECT_LE(text.size(), kFloatTextMax);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    double back = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // from_chars stops at the first character it cannot use, so a pointer short of the end means
    // part of the text was not read as a number, and comparing back would prove nothing.
    ASSERT_EQ(result.ptr, text.data() + text.size());
    EXPECT_EQ(back, value);
  }
}

TEST(NumberFormat, RandomFloatsRoundTrip) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 generator(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than random numbers spread the values over the whole range of exponents,
    // tiny and huge alike. About one pattern in 2048 is an infinity or NaN and is skipped below.
    const std::uint64_t bits = generator();
    double value = 0;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) {
      continue;
    }
    const std::string text = format_float(value);
    double back = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, value == 0 ? 0.0 : value) << text;
  }
}

// Stores each group with its high byte first, so 0x2001 becomes the octets 0x20, 0x01. The rows
// pass eight groups, which fill the sixteen octets.
IpAddress v6(std::initializer_list<unsigned> groups) {
  IpAddress address{.family = IpAddress::Family::V6};
  std::size_t i = 0;
  for (unsigned group : groups) {
    address.octets[2 * i] = static_cast<std::uint8_t>(group >> 8);
    address.octets[2 * i + 1] = static_cast<std::uint8_t>(group & 0xff);
    ++i;
  }
  return address;
}

// The longest run of zero groups is shortened, not the first: 2001:0:0:1:0:0:0:1 has runs of two
// and three and becomes 2001:0:0:1::1. Groups lose their leading zeros, so 0x0102 prints as 102.
TEST(NumberFormat, AddressesInCanonicalText) {
  const struct {
    IpAddress address;
    const char* expected;
  } cases[] = {
      {.address = IpAddress{.family = IpAddress::Family::V4, .octets = {1, 2, 3, 4}},
       .expected = "1.2.3.4"},
      {.address = IpAddress{.family = IpAddress::Family::V4, .octets = {255, 0, 0, 10}},
       .expected = "255.0.0.10"},
      {.address = v6({0, 0, 0, 0, 0, 0, 0, 0}), .expected = "::"},
      {.address = v6({0, 0, 0, 0, 0, 0, 0, 1}), .expected = "::1"},
      {.address = v6({1, 0, 0, 0, 0, 0, 0, 0}), .expected = "1::"},
      {.address = v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), .expected = "2001:db8::1"},
      {.address = v6({0x2001, 0xDB8, 0xABCD, 0x12, 0, 0, 0, 0xFF}),
       .expected = "2001:db8:abcd:12::ff"},
      // A single zero group is not shortened; of two equal runs the first is.
      {.address = v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), .expected = "2001:db8:0:1:1:1:1:1"},
      {.address = v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), .expected = "2001:db8::1:0:0:1"},
      {.address = v6({0x2001, 0, 0, 1, 0, 0, 0, 1}), .expected = "2001:0:0:1::1"},
      // The dotted tail belongs to IPv4-mapped addresses only.
      {.address = v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), .expected = "::ffff:1.2.3.4"},
      {.address = v6({0, 0, 0, 0, 0, 0xffff, 0, 0}), .expected = "::ffff:0.0.0.0"},
      {.address = v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), .expected = "::102:304"},
      {.address = v6({0x64, 0xff9b, 0, 0, 0, 0, 0x0102, 0x0304}), .expected = "64:ff9b::102:304"},
      {.address = v6({0, 0, 0, 0, 0xffff, 0, 0x0102, 0x0304}), .expected = "::ffff:0:102:304"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(format_ip(row.address), row.expected);
  }
}

}  // namespace
}  // namespace vessunconf
