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

// The float's value as a double (exact: 24 bits, and 2^q is a normal double).
inline double to_double(binary_float b) {
  return static_cast<double>(b.m) * std::bit_cast<double>(static_cast<std::uint64_t>(b.q + 1023) << 52);
}

// floor(e * log10(2)), exact for |e| below 1700; floor(e * log2(10)) for the exponents of floats.
constexpr int floor_log10_pow2(int e) { return (e * 78913) >> 18; }
constexpr int floor_log2_pow10(int e) { return static_cast<int>((std::int64_t{e} * 913124641741) >> 38); }

// 10^-45 .. 10^39 as doubles, each the nearest to the power: estimates only, which every use
// checks against exact integers.
inline constexpr int pow10_double_min = -45;
inline constexpr double pow10_doubles[] = {
    1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31,
    1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16,
    1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,
    1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,
    1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39};

// The scales 10^-k, k from scale_k_min to scale_k_max, each as its 63 leading bits plus one:
// floor(10^-k * 2^(62 - floor_log2_pow10(-k))) + 1, within [2^62, 2^63] (made at compile time).
inline constexpr int scale_k_min = -55, scale_k_max = 39;
extern const std::array<std::uint64_t, scale_k_max - scale_k_min + 1> decimal_scales;

// round_to_significant by exact integer arithmetic alone, for every n.
bool round_to_significant_exact(binary_float b, int n, std::uint64_t& digits, int& exponent);

// The magnitude rounded to n (1..10) significant digits: `digits` has exactly n digits and the
// value is digits * 10^(exponent - n + 1). m must not be 0. False when out of range.
//
// Up to seven digits by one multiplication: the value times 4 / 10^kk, with 30 bits after the
// point from the 64-bit scale, rounded to odd (the low bit set where any fraction bit is), keeps
// its comparisons with the multiples of 1/4 exact: its floor, and whether the rest is nothing,
// below a half, a half or above. That is checked for every float and n up to 7 against the exact
// arithmetic, which takes the rest (more digits, an exponent one off, a shift out of range).
inline bool round_to_significant(binary_float b, int n, std::uint64_t& digits, int& exponent) {
  const int log2 = static_cast<int>(std::bit_width(b.m)) - 1 + b.q;
  int e10 = floor_log10_pow2(log2);  // the exponent, or one below it: the double says which
  if (to_double(b) >= pow10_doubles[static_cast<std::size_t>(e10 + 1 - pow10_double_min)]) ++e10;
  if (n <= 7) {
    const int kk = e10 - n + 1;  // within the scales for every float and n
    const int e = b.q + floor_log2_pow10(-kk) + 32;
    if (static_cast<unsigned>(e) <= 37) {
      const std::uint64_t cp = (std::uint64_t{b.m} << 2) << e;  // below 2^64
      const std::uint64_t g = decimal_scales[static_cast<std::size_t>(kk - scale_k_min)];
      const auto x = static_cast<std::uint64_t>((static_cast<unsigned __int128>(g) * cp) >> 64);
      const std::uint64_t y = (x >> 30) | ((x & 0x3fffffff) != 0 ? 1 : 0);
      std::uint64_t t = y >> 2;
      if (t >= pow10_u64[n - 1] && t < pow10_u64[n]) {
        // Up where the rest is above a half, or a half and t odd (ties to even).
        t += ((y & 3) + (t & 1)) > 2 ? 1 : 0;
        if (t == pow10_u64[n]) {  // 9.99.. rounded up to 10.0..
          t = pow10_u64[n - 1];
          ++e10;
        }
        digits = t;
        exponent = e10;
        return true;
      }
    }
  }
  // Through locals, so that the caller's own stay in registers on the path above.
  std::uint64_t exact_digits = 0;
  int exact_exponent = 0;
  const bool ok = round_to_significant_exact(b, n, exact_digits, exact_exponent);
  digits = exact_digits;
  exponent = exact_exponent;
  return ok;
}

// The shortest decimal that reads back as a float: digits * 10^exponent, with the fewest
// digits, and of those the nearest to the float (ties to even digits).
struct shortest_decimal {
  std::uint32_t digits = 0;  // at most 9 digits; may end in zeros (rarely), which the fewest leave out
  int exponent = 0;
};
// For the magnitude of a finite, non-zero float given by its bits (the sign bit is ignored).
shortest_decimal shortest_digits(std::uint32_t bits);

}  // namespace kwz
