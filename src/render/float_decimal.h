// Exact decimal rounding of single-precision floats, for the printf-style conversions the tool
// writes (%.Nf, %.Ne, %.Ng with N <= 9), and the shortest decimal of a float. A float is m * 2^q with m < 2^24; its decimal digits at
// these precisions come out of a few integer multiplications and shifts, rounded exactly with
// ties to even, as printf rounds. The rare values these routines do not take (magnitudes below
// about 1e-35) report so, and the caller uses the general conversion.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kwz {

// The magnitude of a finite float as m * 2^q.
struct binary_float {
  std::uint32_t m = 0;
  int q = 0;
};
inline binary_float decompose(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xff;
  const std::uint32_t fraction = bits & 0x7fffff;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000, static_cast<int>(biased) - 150};
}

// The magnitude rounded to `decimals` (0..9) places: round(|x| * 10^decimals), for m * 2^q with
// q < 0 (magnitudes below 2^24); the result is below 2^54.
std::uint64_t round_to_decimals(binary_float b, int decimals);

// The magnitude rounded to n (1..10) significant digits: `digits` has exactly n digits and the
// value is digits * 10^(exponent - n + 1). m must not be 0. False when out of range.
bool round_to_significant(binary_float b, int n, std::uint64_t& digits, int& exponent);

// The shortest decimal that reads back as a float: digits * 10^exponent, with the fewest
// digits, and of those the nearest to the float (ties to even digits).
struct shortest_decimal {
  std::uint32_t digits = 0;  // at most 9 digits; may end in zeros (rarely), which the fewest leave out
  int exponent = 0;
};
// For the magnitude of a finite, non-zero float given by its bits (the sign bit is ignored).
shortest_decimal shortest_digits(std::uint32_t bits);

// base^0 .. base^(count-1) in an unsigned type wide enough for the last one.
template <typename T, std::size_t count>
constexpr std::array<T, count> powers_of(unsigned base) {
  std::array<T, count> t{};
  T x = 1;
  for (auto& e : t) {
    e = x;
    x *= base;
  }
  return t;
}

// Powers of ten up to 10^19.
inline constexpr auto pow10_u64 = powers_of<std::uint64_t, 20>(10);

}  // namespace kwz
