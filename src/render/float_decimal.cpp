#include "render/float_decimal.h"

#include <array>
#include <bit>

namespace kwz {

namespace {

using u128 = unsigned __int128;

constexpr auto pow10_u128 = powers_of<u128, 39>(10);  // up to 10^38
constexpr auto pow5_u128 = powers_of<u128, 45>(5);    // up to 5^44

// Where the rest of a scaled value stands against one half: nothing at all, below it, a tie,
// above it.
enum class half_way { zero, below, tie, above };

half_way compare_to_half(u128 twice_remainder, u128 divisor) {
  if (twice_remainder == 0) return half_way::zero;
  if (twice_remainder < divisor) return half_way::below;
  return twice_remainder == divisor ? half_way::tie : half_way::above;
}

// The float's value as a double (exact: 24 bits, and 2^q is a normal double).

double pow10_estimate(int k) { return pow10_doubles[static_cast<std::size_t>(k - pow10_double_min)]; }

// floor(num / den) for num / den below 2^52, from a quotient estimated in doubles (within one of
// the true one) and put right by the exact remainder, which is returned in `remainder`.
template <typename U>
std::uint64_t checked_quotient(U num, U den, double estimate, U& remainder) {
  auto t = static_cast<std::uint64_t>(estimate);
  U product = 0;
  // An estimate one too high may overflow next to the largest floats.
  if (__builtin_mul_overflow(static_cast<U>(t), den, &product) || product > num) {
    --t;
    product = static_cast<U>(t) * den;
  }
  remainder = num - product;
  if (remainder >= den) {
    ++t;
    remainder -= den;
  }
  return t;
}

// floor(m * 2^q * 10^k) and where the rest of it stands; false when the numbers leave 128 bits.
// Scaling up, 10^k is taken as 5^k * 2^k: m * 5^k stays below 2^128 up to k = 44, which covers
// every magnitude down to about 1e-35. Scaling down, the quotient is estimated in doubles and
// made exact by its remainder: no division.
bool scaled_floor(binary_float b, int k, std::uint64_t& floor_value, half_way& rest) {
  if (k >= 0) {
    if (k > 44) return false;
    const u128 num = static_cast<u128>(b.m) * pow5_u128[static_cast<std::size_t>(k)];
    const int q = b.q + k;
    if (q >= 0) {
      floor_value = static_cast<std::uint64_t>(num << q);
      rest = half_way::zero;
      return true;
    }
    const int s = -q;
    if (s >= 128) return false;
    const u128 mask = (u128{1} << s) - 1;
    floor_value = static_cast<std::uint64_t>(num >> s);
    rest = compare_to_half((num & mask) << 1, u128{1} << s);
    return true;
  }
  const int j = -k;
  if (j > 38) return false;
  const double estimate = to_double(b) * pow10_estimate(k);
  if (b.q >= 0) {
    const u128 num = static_cast<u128>(b.m) << b.q;
    const u128 den = pow10_u128[static_cast<std::size_t>(j)];
    u128 remainder = 0;
    floor_value = checked_quotient(num, den, estimate, remainder);
    rest = compare_to_half(remainder << 1, den);
    return true;
  }
  // A magnitude below 2^24 scaled down: m / (10^j * 2^s), all within 64 bits.
  const int s = -b.q;
  if (j > 7 || s > 32) return false;
  const std::uint64_t den = pow10_u64[j] << s;
  std::uint64_t remainder = 0;
  floor_value = checked_quotient(std::uint64_t{b.m}, den, estimate, remainder);
  rest = compare_to_half(static_cast<u128>(remainder) << 1, den);
  return true;
}


// The shortest decimal (the method of R. Giulietti, "The Schubfach way to render doubles",
// 2020, for 32 bits): the float c * 2^q and the ends of the interval of reals that read back as
// it are scaled by 10^-k, with k chosen so that the interval is 1 to 10 units of 10^k wide. Then
// it holds at most one multiple of 10, and at least one of the two integers next to the scaled
// float, s and s + 1. Each of the three scaled values is taken times 4 and rounded to odd
// (round_to_odd below), which keeps its comparisons with even integers exact: enough to tell
// which of the candidates lie in the interval, and which of s and s + 1 is nearer.

// floor(e * log10(2) + log10(3/4)), for the exponents of floats.
constexpr int floor_log10_three_quarters_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}

// The scales 10^-k for k from scale_k_min to scale_k_max (float_decimal.h; the shortest digits
// need -45 to 31, the significant ones the rest), each as its 63 leading bits plus one:
// floor(10^-k * 2^(62 - floor_log2_pow10(-k))) + 1, within [2^62, 2^63], from exact arithmetic at
// compile time (10^-k = 5^-k * 2^-k; a quotient by 5^k bit by bit).
constexpr auto scales = [] {
  std::array<std::uint64_t, scale_k_max - scale_k_min + 1> t{};
  for (int k = scale_k_min; k <= scale_k_max; ++k) {
    const int e = 62 - floor_log2_pow10(-k) - k;  // the power of two besides 5^-k
    u128 five = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i) five *= 5;
    u128 value = 0;
    if (k <= 0) {
      value = e >= 0 ? five << e : five >> -e;
    } else {  // floor(2^e / 5^k)
      u128 rest = 0;
      for (int bit = e; bit >= 0; --bit) {
        rest = rest << 1 | (bit == e ? 1 : 0);
        value <<= 1;
        if (rest >= five) {
          rest -= five;
          value |= 1;
        }
      }
    }
    t[static_cast<std::size_t>(k - scale_k_min)] = static_cast<std::uint64_t>(value) + 1;
  }
  return t;
}();
static_assert([] {
  for (const std::uint64_t g : scales) {
    if (g <= std::uint64_t{1} << 62 || g > std::uint64_t{1} << 63) return false;  // floor_log2_pow10 exact
  }
  return true;
}());

}  // namespace

constinit const std::array<std::uint64_t, scale_k_max - scale_k_min + 1> decimal_scales = scales;

namespace {

// Round to odd: floor(x) if x is an integer, else floor(x) | 1, for x = g * cp / 2^95.
inline std::uint32_t round_to_odd(std::uint64_t g, std::uint64_t cp) {
  const auto x = static_cast<std::uint64_t>((static_cast<u128>(g) * cp) >> 64);
  return static_cast<std::uint32_t>((x >> 31) | (((x & 0xffffffff) + 0xffffffff) >> 32));
}

}  // namespace

shortest_decimal shortest_digits(std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7fffff;
  const std::uint32_t biased = (bits >> 23) & 0xff;
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const std::uint32_t c = biased == 0 ? fraction : fraction | 0x800000;
  const std::uint32_t out = c & 1;  // an odd c: the interval's ends read as its neighbours
  // The float and the interval's ends times 4 / 2^q; the lower end is nearer where the float is
  // a power of two above the smallest normal.
  const std::uint64_t cb = std::uint64_t{c} << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl = cb - 2;
  int k = 0;
  if (fraction != 0 || biased <= 1) {
    k = floor_log10_pow2(q);
  } else {
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  // The scale's power of two, 33 to 36: the products' 64 high bits hold 4 times the scaled
  // values with 31 bits after the point.
  const std::uint64_t h = std::uint64_t{1} << (q + floor_log2_pow10(-k) + 33);
  const std::uint64_t g = scales[static_cast<std::size_t>(k - scale_k_min)];
  const std::uint32_t vb = round_to_odd(g, cb * h);
  const std::uint32_t vbl = round_to_odd(g, cbl * h) + out;  // candidates from here on ...
  const std::uint32_t vbr = round_to_odd(g, cbr * h) - out;  // ... up to here (times 4)

  const std::uint32_t s = vb >> 2;
  // A multiple of 10 in the interval: one digit fewer (or more with it), and at most one.
  const std::uint32_t s10 = s / 10;
  const bool lower10 = vbl <= s10 * 40;
  const bool upper10 = (s10 + 1) * 40 <= vbr;
  if (lower10 != upper10) return {s10 + (upper10 ? 1 : 0), k + 1};
  // Otherwise s or s + 1, the nearer where both are in, s at a tie where it is even.
  const bool lower = vbl <= s * 4;
  const bool upper = (s + 1) * 4 <= vbr;
  if (lower != upper) return {s + (upper ? 1 : 0), k};
  const std::uint32_t middle = s * 4 + 2;
  return {s + ((vb > middle || (vb == middle && (s & 1) != 0)) ? 1 : 0), k};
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

bool round_to_significant_exact(binary_float b, int n, std::uint64_t& digits, int& exponent) {
  const int log2 = static_cast<int>(std::bit_width(b.m)) - 1 + b.q;
  // The exponent from the binary one is the true one or one below it; the double says which,
  // nearly always, and the digits below put right the rare miss.
  int e10 = floor_log10_pow2(log2);
  if (e10 < 39 && to_double(b) >= pow10_estimate(e10 + 1)) ++e10;
  std::uint64_t t = 0;
  half_way rest = half_way::zero;
  if (!scaled_floor(b, n - 1 - e10, t, rest)) return false;
  if (t >= pow10_u64[n]) {
    // One digit too many: the last one joins the rest.
    const std::uint64_t t10 = t / 10;
    const auto last = static_cast<std::uint32_t>(t - t10 * 10);
    if (last != 5) {
      rest = last > 5 ? half_way::above : (last == 0 && rest == half_way::zero ? half_way::zero : half_way::below);
    } else {
      rest = rest == half_way::zero ? half_way::tie : half_way::above;
    }
    t = t10;
    ++e10;
  } else if (t < pow10_u64[n - 1]) {
    --e10;
    if (!scaled_floor(b, n - 1 - e10, t, rest)) return false;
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

}  // namespace kwz
