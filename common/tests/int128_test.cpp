/*
 * Checks 128-bit integer arithmetic in two ways: Int128 and UInt128 against literal decimal
 * strings and, where the compiler has a native 128-bit type, SoftUInt128 and SoftInt128 against
 * that type, operation by operation. Values enter the soft type through soft() and come back
 * through native(), so most results are compared as native unsigned values. Both tests print
 * through decimal(), which needs only arithmetic, comparisons and casts from the types it is
 * given.
 */
#include "common/int128.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

template <typename Unsigned, typename Signed>
std::string decimal(Signed value) {
  const bool negative = value < 0;
  // Negated in the unsigned type, because the minimum, -2^127, has the magnitude 2^127, which the
  // signed type cannot hold.
  Unsigned magnitude =
      negative ? Unsigned(0) - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
  std::string digits;
  // Digits come out lowest first and go in front; the body runs once even for zero, which gives
  // "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

// Runs everywhere, on whichever type the target uses.
TEST(Int128, HoldsTheWholeSignedRangeAndPrintsItInDecimal) {
  const Int128 max = Int128(((UInt128(1) << 127) - 1));
  // Reaches the minimum without forming +2^127, which would overflow.
  const Int128 min = -max - 1;
  EXPECT_EQ((decimal<UInt128, Int128>(max)), "170141183460469231731687303715884105727");
  EXPECT_EQ((decimal<UInt128, Int128>(min)), "-170141183460469231731687303715884105728");
  EXPECT_EQ(
      (decimal<UInt128, Int128>(Int128(-170141183460469231) * Int128(1000000000000000000) * 1000)),
      "-170141183460469231000000000000000000000");
  // Division truncates towards zero and the remainder takes the dividend's sign: -7 = -3 * 2 - 1.
  EXPECT_EQ((decimal<UInt128, Int128>(Int128(-7) / 2)), "-3");
  EXPECT_EQ((decimal<UInt128, Int128>(Int128(-7) % 2)), "-1");
  EXPECT_LT(min, Int128(0));
  EXPECT_LT(Int128(-1), Int128(1));
  EXPECT_EQ(static_cast<std::int64_t>(static_cast<std::uint64_t>((UInt128(1) << 64) + 5)), 5);
}

#ifdef __SIZEOF_INT128__
__extension__ typedef __int128 Native;
__extension__ typedef unsigned __int128 NativeUnsigned;

SoftUInt128 soft(NativeUnsigned value) {
  return {static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value)};
}
NativeUnsigned native(SoftUInt128 value) {
  return (NativeUnsigned(value.high()) << 64) | value.low();
}

// The fallback type against the compiler's on values at every carry and sign
// boundary.
TEST(Int128, FallbackComputesAsTheCompilersType) {
  std::vector<NativeUnsigned> values;
  for (NativeUnsigned v :
       {NativeUnsigned(0), NativeUnsigned(1), NativeUnsigned(2), NativeUnsigned(10),
        NativeUnsigned(0xffffffffu), NativeUnsigned(0x100000000u),
        NativeUnsigned(~std::uint64_t{0}), NativeUnsigned(1) << 64,
        (NativeUnsigned(1) << 64) + 12345, NativeUnsigned(1) << 100, (NativeUnsigned(1) << 127) - 1,
        NativeUnsigned(1) << 127, NativeUnsigned(0xdeadbeefcafef00dULL) * 0x123456789abcdefULL}) {
    values.push_back(v);
    // The negation modulo 2^128 gives the signed comparisons both signs of a value; 0 and 2^127
    // are their own negations.
    values.push_back(NativeUnsigned(0) - v);
  }
  for (NativeUnsigned a : values) {
    for (NativeUnsigned b : values) {
      const std::string pair = decimal<NativeUnsigned, Native>(static_cast<Native>(a)) + " and " +
                               decimal<NativeUnsigned, Native>(static_cast<Native>(b));
      SCOPED_TRACE(pair);
      const SoftUInt128 x = soft(a), y = soft(b);
      EXPECT_EQ(native(x + y), a + b);
      EXPECT_EQ(native(x - y), a - b);
      EXPECT_EQ(native(x * y), a * b);
      EXPECT_EQ(x < y, a < b);
      EXPECT_EQ(x == y, a == b);
      const SoftInt128 sx(x), sy(y);
      const auto sa = static_cast<Native>(a), sb = static_cast<Native>(b);
      EXPECT_EQ(sx < sy, sa < sb);
      EXPECT_EQ(native(static_cast<SoftUInt128>(-sx)), NativeUnsigned(0) - a);
      EXPECT_EQ(static_cast<double>(sx), static_cast<double>(sa));
      if (b != 0) {
        EXPECT_EQ(native(x / y), a / b);
        EXPECT_EQ(native(x % y), a % b);
        // The minimum divided by -1 would be 2^127, which is undefined for the native type, so
        // this one pair is left out.
        const bool overflows = sa == static_cast<Native>(NativeUnsigned(1) << 127) && sb == -1;
        if (!overflows) {
          EXPECT_EQ(native(static_cast<SoftUInt128>(sx / sy)),
                    static_cast<NativeUnsigned>(sa / sb));
          EXPECT_EQ(native(static_cast<SoftUInt128>(sx % sy)),
                    static_cast<NativeUnsigned>(sa % sb));
        }
      }
    }
    // Counts on both sides of the 64-bit halves' boundary, all below 128, from where a native
    // shift is undefined.
    for (int shift : {0, 1, 31, 63, 64, 65, 100, 127}) {
      EXPECT_EQ(native(soft(a) << shift), a << shift);
      EXPECT_EQ(native(soft(a) >> shift), a >> shift);
    }
  }
  // A negative int has to extend its sign through the high half too.
  EXPECT_EQ(native(SoftUInt128(-5)), NativeUnsigned(-5));
  EXPECT_EQ(static_cast<std::int64_t>(SoftInt128(-5)), -5);
}
#endif

}  // namespace
}  // namespace common
