#include "render/float_decimal.h"

#include <array>
#include <bit>

namespace kwz {

namespace {

using u128 = unsigned __int128;

constexpr auto pow10_u128 = powers_of<u128, 39>(10);  // up to 10^38
constexpr auto pow5_u128 = powers_of<u128, 45>(5);    // up to 5^44

// Where a remainder stands against half of its divisor: below (also zero), a tie, above.
enum class half_way { below, tie, above };

half_way compare_to_half(u128 twice_remainder, u128 divisor) {
  if (twice_remainder < divisor) return half_way::below;
  return twice_remainder == divisor ? half_way::tie : half_way::above;
}

// floor(m * 2^q * 10^k) and where the rest of it stands; false when the numbers leave 128 bits.
// Scaling up, 10^k is taken as 5^k * 2^k: m * 5^k stays below 2^128 up to k = 44, which covers
// every magnitude down to about 1e-35.
bool scaled_floor(binary_float b, int k, std::uint64_t& floor_value, half_way& rest) {
  if (k >= 0) {
    if (k > 44) return false;
    const u128 num = static_cast<u128>(b.m) * pow5_u128[static_cast<std::size_t>(k)];
    const int q = b.q + k;
    if (q >= 0) {
      floor_value = static_cast<std::uint64_t>(num << q);
      rest = half_way::below;
      return true;
    }
    const int s = -q;
    if (s >= 128) return false;
    const u128 mask = (u128{1} << s) - 1;
    floor_value = static_cast<std::uint64_t>(num >> s);
    const u128 remainder = num & mask;
    rest = remainder == 0 ? half_way::below : compare_to_half(remainder << 1, u128{1} << s);
    return true;
  }
  const int j = -k;
  if (j > 38) return false;
  if (b.q >= 0) {
    const u128 num = static_cast<u128>(b.m) << b.q;
    const u128 den = pow10_u128[static_cast<std::size_t>(j)];
    if (num >> 64 == 0 && den >> 64 == 0) {
      const auto n64 = static_cast<std::uint64_t>(num), d64 = static_cast<std::uint64_t>(den);
      floor_value = n64 / d64;
      rest = compare_to_half(static_cast<u128>(n64 % d64) << 1, den);
    } else {
      floor_value = static_cast<std::uint64_t>(num / den);
      rest = compare_to_half((num % den) << 1, den);
    }
    return true;
  }
  // A magnitude below 2^24 scaled down: m / (10^j * 2^s), all within 64 bits.
  const int s = -b.q;
  if (j > 7 || s > 32) return false;
  const std::uint64_t den = pow10_u64[j] << s;
  floor_value = b.m / den;
  rest = compare_to_half(static_cast<u128>(b.m % den) << 1, den);
  return true;
}

// floor(e * log10(2)), exact for |e| below 1700.
int floor_log10_pow2(int e) { return (e * 78913) >> 18; }

}  // namespace

std::uint64_t round_to_decimals(binary_float b, int decimals) {
  const int s = -b.q;
  // Below 2^-40 even nine decimals round to zero, and never from a tie.
  if (s >= 64) return 0;
  const std::uint64_t scale = pow10_u64[decimals];
  const std::uint64_t mask = (std::uint64_t{1} << s) - 1;
  const std::uint64_t whole = s >= 32 ? 0 : b.m >> s;
  const std::uint64_t frac = b.m & mask;
  const std::uint64_t num = frac * scale;  // < 2^24 * 10^9 < 2^54
  std::uint64_t t = whole * scale + (num >> s);
  const std::uint64_t remainder = num & mask;
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  if (remainder > half || (remainder == half && (t & 1) != 0)) ++t;
  return t;
}

bool round_to_significant(binary_float b, int n, std::uint64_t& digits, int& exponent) {
  const int log2 = static_cast<int>(std::bit_width(b.m)) - 1 + b.q;
  int e10 = floor_log10_pow2(log2);  // the exponent, or one below it
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint64_t t = 0;
    half_way rest = half_way::below;
    if (!scaled_floor(b, n - 1 - e10, t, rest)) return false;
    if (t >= pow10_u64[n]) {
      ++e10;
      continue;
    }
    if (rest == half_way::above || (rest == half_way::tie && (t & 1) != 0)) ++t;
    if (t == pow10_u64[n]) {  // 9.99.. rounded up to 10.0..
      t = pow10_u64[n - 1];
      ++e10;
    }
    digits = t;
    exponent = e10;
    return true;
  }
  return false;
}

}  // namespace kwz
