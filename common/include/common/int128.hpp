/*
 * Implements 128-bit arithmetic on two 64-bit words, usable in constant expressions. The unsigned
 * class does the real work: carries, borrows, partial products and bitwise division, all modulo
 * 2^128. The signed class stores its bits in an unsigned one and hands addition, subtraction,
 * multiplication and left shift straight to it; only comparison, division, remainder and
 * conversion to double look at the sign. Code written against the aliases at the end must keep to
 * the operators defined here to build on both kinds of target: the signed class has no right
 * shift, for instance.
 */
#pragma once

// 128-bit integers: the compiler's own where it has them, else a pair of
// 64-bit halves with the same wrapping, truncating arithmetic (32-bit
// targets have no __int128).

#include <compare>
#include <concepts>
#include <cstdint>

namespace common {

class SoftUInt128 {
 public:
  constexpr SoftUInt128() = default;
  // Negative values are sign-extended: -1 fills both halves with ones, as converting to a built-in
  // unsigned type would. Being implicit, it lets plain integers stand in mixed expressions, which
  // divide() relies on.
  template <std::integral T>
  constexpr SoftUInt128(T value)  // NOLINT: converts like a built-in integer
      : high_(value < 0 ? ~std::uint64_t{0} : 0), low_(static_cast<std::uint64_t>(value)) {}
  constexpr SoftUInt128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  template <std::integral T>
  constexpr explicit operator T() const {
    return static_cast<T>(low_);
  }
  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

  friend constexpr bool operator==(SoftUInt128, SoftUInt128) = default;
  friend constexpr std::strong_ordering operator<=>(SoftUInt128 a, SoftUInt128 b) {
    return a.high_ != b.high_ ? a.high_ <=> b.high_ : a.low_ <=> b.low_;
  }

  friend constexpr SoftUInt128 operator+(SoftUInt128 a, SoftUInt128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    // An unsigned sum that wrapped is smaller than either operand, which gives the carry: low
    // halves 2^64-1 and 1 add to 0, so 1 goes into the high half.
    return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
  }
  friend constexpr SoftUInt128 operator-(SoftUInt128 a, SoftUInt128 b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
  }
  friend constexpr SoftUInt128 operator*(SoftUInt128 a, SoftUInt128 b) {
    // The low halves' full product from 32-bit pieces, then the cross terms,
    // whose high parts fall off the top.
    const std::uint64_t a0 = a.low_ & 0xffffffffu, a1 = a.low_ >> 32;
    const std::uint64_t b0 = b.low_ & 0xffffffffu, b1 = b.low_ >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Three terms below 2^32 cannot overflow 64 bits; what exceeds 32 bits is carried into high.
    // For (2^64-1) squared, middle is 0x100000000, so low becomes 1 and high 2^64-2.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    const std::uint64_t low = (middle << 32) | (p00 & 0xffffffffu);
    const std::uint64_t high =
        p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.high_ * b.low_ + a.low_ * b.high_;
    return {high, low};
  }
  friend constexpr SoftUInt128 operator<<(SoftUInt128 a, int shift) {
    // Shift counts must lie in 0..127. Zero returns early because the last line would then shift a
    // 64-bit half by 64, which is undefined; counts from 64 on would make 64 - shift zero or
    // negative there.
    if (shift == 0) {
      return a;
    }
    if (shift >= 64) {
      return {a.low_ << (shift - 64), 0};
    }
    return {(a.high_ << shift) | (a.low_ >> (64 - shift)), a.low_ << shift};
  }
  friend constexpr SoftUInt128 operator>>(SoftUInt128 a, int shift) {
    if (shift == 0) {
      return a;
    }
    if (shift >= 64) {
      return {0, a.high_ >> (shift - 64)};
    }
    return {a.high_ >> shift, (a.low_ >> shift) | (a.high_ << (64 - shift))};
  }
  friend constexpr SoftUInt128 operator~(SoftUInt128 a) { return {~a.high_, ~a.low_}; }
  friend constexpr SoftUInt128 operator/(SoftUInt128 a, SoftUInt128 b) {
    SoftUInt128 quotient, remainder;
    divide(a, b, quotient, remainder);
    return quotient;
  }
  friend constexpr SoftUInt128 operator%(SoftUInt128 a, SoftUInt128 b) {
    SoftUInt128 quotient, remainder;
    divide(a, b, quotient, remainder);
    return remainder;
  }

  constexpr SoftUInt128& operator+=(SoftUInt128 b) { return *this = *this + b; }
  constexpr SoftUInt128& operator-=(SoftUInt128 b) { return *this = *this - b; }
  constexpr SoftUInt128& operator*=(SoftUInt128 b) { return *this = *this * b; }
  constexpr SoftUInt128& operator/=(SoftUInt128 b) { return *this = *this / b; }
  constexpr SoftUInt128& operator%=(SoftUInt128 b) { return *this = *this % b; }

 private:
  // Long division a bit at a time: the callers divide rarely, by small
  // numbers. A member's body sees the class complete, a member type's would not.
  static constexpr void divide(SoftUInt128 a, SoftUInt128 b, SoftUInt128& quotient,
                               SoftUInt128& remainder) {
    // When both fit in 64 bits, the built-in division does it in one step. The divisor must not be
    // zero.
    if (b.high_ == 0 && a.high_ == 0) {
      quotient = SoftUInt128(a.low_ / b.low_);
      remainder = SoftUInt128(a.low_ % b.low_);
      return;
    }
    quotient = 0;
    remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
      // Brings down the next bit of a, highest first; where b fits, it is subtracted and that
      // quotient bit set. 2^64 / 3 sets bits 62, 60 and so on down to 0, giving 0x5555555555555555
      // with remainder 1.
      remainder = (remainder << 1) | ((a >> bit).low_ & 1);
      if (remainder >= b) {
        remainder -= b;
        quotient = quotient | (SoftUInt128(1) << bit);
      }
    }
  }
  friend constexpr SoftUInt128 operator|(SoftUInt128 a, SoftUInt128 b) {
    return {a.high_ | b.high_, a.low_ | b.low_};
  }

  // The value is high_ * 2^64 + low_; a default-constructed object is zero.
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

// Two's complement in 128 bits; division truncates toward zero.
class SoftInt128 {
 public:
  constexpr SoftInt128() = default;
  template <std::integral T>
  constexpr SoftInt128(T value) : bits_(value) {}  // NOLINT: as a built-in integer
  constexpr explicit SoftInt128(SoftUInt128 bits) : bits_(bits) {}

  constexpr explicit operator SoftUInt128() const { return bits_; }
  template <std::integral T>
  constexpr explicit operator T() const {
    return static_cast<T>(bits_);
  }
  // Converts the magnitude and restores the sign afterwards, since the raw bits of -1 would read
  // as nearly 2^128. The factor is 2^64, the weight of the high half.
  constexpr explicit operator double() const {
    const SoftUInt128 magnitude = negative() ? SoftUInt128(0) - bits_ : bits_;
    const double value = static_cast<double>(magnitude.high()) * 18446744073709551616.0 +
                         static_cast<double>(magnitude.low());
    return negative() ? -value : value;
  }

  friend constexpr bool operator==(SoftInt128, SoftInt128) = default;
  friend constexpr std::strong_ordering operator<=>(SoftInt128 a, SoftInt128 b) {
    if (a.negative() != b.negative()) {
      return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // With equal signs, two's complement patterns order like unsigned numbers: -1, all ones, is
    // above -2.
    return a.bits_ <=> b.bits_;
  }

  friend constexpr SoftInt128 operator-(SoftInt128 a) {
    return SoftInt128(SoftUInt128(0) - a.bits_);
  }
  friend constexpr SoftInt128 operator+(SoftInt128 a, SoftInt128 b) {
    return SoftInt128(a.bits_ + b.bits_);
  }
  friend constexpr SoftInt128 operator-(SoftInt128 a, SoftInt128 b) {
    return SoftInt128(a.bits_ - b.bits_);
  }
  friend constexpr SoftInt128 operator*(SoftInt128 a, SoftInt128 b) {
    // The low 128 bits of a product are the same for signed and unsigned operands, so no sign
    // handling is needed.
    return SoftInt128(a.bits_ * b.bits_);
  }
  friend constexpr SoftInt128 operator/(SoftInt128 a, SoftInt128 b) {
    const SoftInt128 quotient(a.magnitude() / b.magnitude());
    return a.negative() != b.negative() ? -quotient : quotient;
  }
  // The remainder takes the dividend's sign, matching the truncating quotient: -7 / 2 is -3 and -7
  // % 2 is -1, while 7 % -2 is 1.
  friend constexpr SoftInt128 operator%(SoftInt128 a, SoftInt128 b) {
    const SoftInt128 remainder(a.magnitude() % b.magnitude());
    return a.negative() ? -remainder : remainder;
  }
  friend constexpr SoftInt128 operator<<(SoftInt128 a, int shift) {
    return SoftInt128(a.bits_ << shift);
  }

  constexpr SoftInt128& operator+=(SoftInt128 b) { return *this = *this + b; }
  constexpr SoftInt128& operator-=(SoftInt128 b) { return *this = *this - b; }
  constexpr SoftInt128& operator*=(SoftInt128 b) { return *this = *this * b; }
  constexpr SoftInt128& operator/=(SoftInt128 b) { return *this = *this / b; }

 private:
  constexpr bool negative() const { return (bits_.high() >> 63) != 0; }
  // Unsigned, so that even the lowest value, -2^127, has a magnitude that fits.
  constexpr SoftUInt128 magnitude() const { return negative() ? SoftUInt128(0) - bits_ : bits_; }

  SoftUInt128 bits_;
};

#ifdef __SIZEOF_INT128__
// __extension__ keeps pedantic builds from warning about a type outside ISO C++.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
#else
using Int128 = SoftInt128;
using UInt128 = SoftUInt128;
#endif

}  // namespace common
