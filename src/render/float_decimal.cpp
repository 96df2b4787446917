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

// The shortest decimal: the interval of decimals that read back as the float, scaled by a power
// of ten and narrowed digit by digit (the method of U. Adams, "Ryu: fast float-to-string
// conversion", PLDI 2018). The powers of five come as their top 61 bits (5^i) and as 2^k / 5^i
// rounded up to 59 bits, from exact 128-bit arithmetic at compile time.
constexpr int pow5_bits_kept = 61, inverse_bits_kept = 59;

// ceil(log2(5^e)) for e > 0, and 1 for e = 0.
constexpr int pow5_bits(int e) { return ((e * 1217359) >> 19) + 1; }
// floor(log10(2^e)) and floor(log10(5^e)), for the exponents of floats.
constexpr int log10_pow2(int e) { return (e * 78913) >> 18; }
constexpr int log10_pow5(int e) { return (e * 732923) >> 20; }

constexpr auto pow5_split = [] {
  std::array<std::uint64_t, 48> t{};
  u128 p = 1;
  for (std::size_t i = 0; i < t.size(); ++i, p *= 5) {
    const int shift = pow5_bits(static_cast<int>(i)) - pow5_bits_kept;
    t[i] = static_cast<std::uint64_t>(shift >= 0 ? p >> shift : p << -shift);
  }
  return t;
}();

constexpr auto pow5_inverse_split = [] {
  std::array<std::uint64_t, 31> t{};
  u128 p = 1;
  for (std::size_t i = 0; i < t.size(); ++i, p *= 5) {
    const int shift = pow5_bits(static_cast<int>(i)) - 1 + inverse_bits_kept;  // at most 128
    const u128 power_of_two_less_one = shift == 128 ? ~u128{0} : (u128{1} << shift) - 1;
    t[i] = static_cast<std::uint64_t>(power_of_two_less_one / p + 1);  // 5^i divides no power of two
  }
  return t;
}();

// (m * factor) >> shift, for shift > 32.
inline std::uint32_t mul_shift(std::uint32_t m, std::uint64_t factor, int shift) {
  const std::uint64_t low = std::uint64_t{m} * static_cast<std::uint32_t>(factor);
  const std::uint64_t high = std::uint64_t{m} * (factor >> 32);
  return static_cast<std::uint32_t>(((low >> 32) + high) >> (shift - 32));
}

inline bool multiple_of_pow5(std::uint32_t v, int p) {
  int count = 0;
  while (v % 5 == 0) {
    v /= 5;
    ++count;
  }
  return count >= p;
}

inline bool multiple_of_pow2(std::uint32_t v, int p) { return (v & ((std::uint32_t{1} << p) - 1)) == 0; }

}  // namespace

shortest_decimal shortest_digits(std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7fffff;
  const std::uint32_t biased = (bits >> 23) & 0xff;
  // The float is m2 * 2^e2 with two more bits of room for the interval's ends.
  const int e2 = (biased == 0 ? 1 : static_cast<int>(biased)) - 127 - 23 - 2;
  const std::uint32_t m2 = biased == 0 ? fraction : fraction | 0x800000;
  const bool accept_bounds = (m2 & 1) == 0;  // ties at the ends read back as this float

  // The interval: mm < mv < mp, the lower end closer where the float is a power of two.
  const std::uint32_t mv = 4 * m2;
  const std::uint32_t mp = 4 * m2 + 2;
  const std::uint32_t mm_shift = (fraction != 0 || biased <= 1) ? 1 : 0;
  const std::uint32_t mm = 4 * m2 - 1 - mm_shift;

  std::uint32_t vr = 0, vp = 0, vm = 0;
  int e10 = 0;
  bool vm_trailing_zeros = false, vr_trailing_zeros = false;
  std::uint32_t last_removed = 0;
  if (e2 >= 0) {
    const int q = log10_pow2(e2);
    e10 = q;
    const int k = inverse_bits_kept + pow5_bits(q) - 1;
    const int i = -e2 + q + k;
    const std::uint64_t factor = pow5_inverse_split[static_cast<std::size_t>(q)];
    vr = mul_shift(mv, factor, i);
    vp = mul_shift(mp, factor, i);
    vm = mul_shift(mm, factor, i);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      // One removed digit is needed even where the loop below removes none.
      const int l = inverse_bits_kept + pow5_bits(q - 1) - 1;
      last_removed = mul_shift(mv, pow5_inverse_split[static_cast<std::size_t>(q - 1)], -e2 + q - 1 + l) % 10;
    }
    if (q <= 9) {
      // Only one of mp, mv and mm can be a multiple of 5, if any.
      if (mv % 5 == 0) {
        vr_trailing_zeros = multiple_of_pow5(mv, q);
      } else if (accept_bounds) {
        vm_trailing_zeros = multiple_of_pow5(mm, q);
      } else {
        vp -= multiple_of_pow5(mp, q) ? 1 : 0;
      }
    }
  } else {
    const int q = log10_pow5(-e2);
    e10 = q + e2;
    const int i = -e2 - q;
    const int k = pow5_bits(i) - pow5_bits_kept;
    int j = q - k;
    const std::uint64_t factor = pow5_split[static_cast<std::size_t>(i)];
    vr = mul_shift(mv, factor, j);
    vp = mul_shift(mp, factor, j);
    vm = mul_shift(mm, factor, j);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      j = q - 1 - (pow5_bits(i + 1) - pow5_bits_kept);
      last_removed = mul_shift(mv, pow5_split[static_cast<std::size_t>(i) + 1], j) % 10;
    }
    if (q <= 1) {
      // mv = 4 * m2 has at least two trailing zero bits; mm has one exactly when mm_shift is 1.
      vr_trailing_zeros = true;
      if (accept_bounds) {
        vm_trailing_zeros = mm_shift == 1;
      } else {
        --vp;  // mp = mv + 2 has at least one
      }
    } else if (q < 31) {
      vr_trailing_zeros = multiple_of_pow2(mv, q - 1);
    }
  }

  // Remove digits while the interval still holds a number with fewer of them.
  int removed = 0;
  auto remove_digit = [&] {
    last_removed = vr % 10;
    vr /= 10;
    vp /= 10;
    vm /= 10;
    ++removed;
  };
  std::uint32_t output = 0;
  if (vm_trailing_zeros || vr_trailing_zeros) {
    while (vp / 10 > vm / 10) {
      vm_trailing_zeros &= vm % 10 == 0;
      vr_trailing_zeros &= last_removed == 0;
      remove_digit();
    }
    while (vm_trailing_zeros && vm % 10 == 0) {
      vr_trailing_zeros &= last_removed == 0;
      remove_digit();
    }
    if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;  // exactly ...50..0: to even
    output = vr + (((vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5) ? 1 : 0);
  } else {
    while (vp / 10 > vm / 10) remove_digit();
    output = vr + ((vr == vm || last_removed >= 5) ? 1 : 0);
  }
  return {output, e10 + removed};
}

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
