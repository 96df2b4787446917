#include "render/number_format.h"

#include "render/float_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace kwz {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> t{};
  for (std::size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
}  // namespace

constinit const std::array<char, 200> digit_pairs = make_digit_pairs();

namespace {

// Number of decimal digits of v (1 for 0), from its bit width: 1233/4096 approximates log10(2).
int decimal_digits(std::uint64_t v) {
  v |= 1;
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
  return t + 1 - (v < pow10_u64[static_cast<std::size_t>(t)] ? 1 : 0);
}

// Writes the decimal digits of v backwards, the last one just before `end`.
void put_digits(char* end, std::uint64_t v) {
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, &digit_pairs[pair], 2);
  }
  if (v >= 10) {
    std::memcpy(end - 2, &digit_pairs[static_cast<std::size_t>(v) * 2], 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

// The leading one or two digits of a number that has more after them: two digits go down, and the
// second is overwritten by what follows when the lead has one.
char* put_lead(char* p, std::uint32_t lead) {
  const std::uint32_t one = lead < 10 ? 1 : 0;
  std::memcpy(p, &digit_pairs[std::size_t{2} * lead + one], 2);
  return p + 2 - one;
}

char* write_decimal32(char* p, std::uint32_t v) {
  using decimal_detail::fixed_digits;
  if (v < 100) {
    if (v < 10) {
      *p = static_cast<char>('0' + v);
      return p + 1;
    }
    return write_2digits(p, v);
  }
  if (v < 1'000'000) {
    if (v < 10'000) {
      fixed_digits<32> d{std::uint64_t{v} * 42949673};  // ceil(2^32 / 10^2)
      p = put_lead(p, d.whole());
      return d.pair(p);
    }
    fixed_digits<32> d{std::uint64_t{v} * 429497};  // ceil(2^32 / 10^4)
    p = put_lead(p, d.whole());
    p = d.pair(p);
    return d.pair(p);
  }
  if (v < 100'000'000) {
    fixed_digits<48> d{std::uint64_t{v} * 281474977};  // ceil(2^48 / 10^6)
    p = put_lead(p, d.whole());
    p = d.pair(p);
    p = d.pair(p);
    return d.pair(p);
  }
  if (v < 1'000'000'000) return write_9digits(p, v);
  const std::uint32_t high = v / 100'000'000;  // 10 to 42
  p = write_2digits(p, high);
  return write_8digits(p, v - high * 100'000'000);
}

char* write_decimal(char* p, std::uint64_t v) {
  if (v <= UINT32_MAX) return write_decimal32(p, static_cast<std::uint32_t>(v));
  constexpr std::uint64_t e8 = 100'000'000;
  const std::uint64_t high = v / e8;
  if (high <= UINT32_MAX) {
    p = write_decimal32(p, static_cast<std::uint32_t>(high));
  } else {
    p = write_decimal32(p, static_cast<std::uint32_t>(high / e8));  // at most 1844
    p = write_8digits(p, static_cast<std::uint32_t>(high % e8));
  }
  return write_8digits(p, static_cast<std::uint32_t>(v % e8));
}

char* write_special(char* p, double value, bool upper) {
  if (std::signbit(value)) *p++ = '-';
  const char* word = std::isinf(value) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
  std::memcpy(p, word, 3);
  return p + 3;
}

// to_chars writes "e+dd"/"e-dd"; the tool's exponents carry at least three digits.
char* widen_exponent(char* first, char* end) {
  char* q = end;
  while (q > first && is_digit(q[-1])) --q;
  const auto digits = end - q;
  if (q - first < 2 || (q[-1] != '+' && q[-1] != '-') || q[-2] != 'e' || digits >= 3) return end;
  const auto extra = 3 - digits;
  std::memmove(q + extra, q, static_cast<std::size_t>(digits));
  std::memset(q, '0', static_cast<std::size_t>(extra));
  return end + extra;
}

}  // namespace

float_form choose_float_form(std::string_view spec) {
  char s[4] = {};
  for (std::size_t i = 0; i < spec.size() && i < 4; ++i) s[i] = spec[i];
  if (is_digit(s[1])) {
    const int d = s[1] - '0';
    switch (s[0]) {
      case 'F': return {'f', d};
      case 'E': return {'E', d};
      case 'M': return {'G', d};
      case '.':
        if (s[2] == 'f' || s[2] == 'E' || s[2] == 'G') return {s[2], d};
        break;
      default: break;
    }
  }
  return {};
}

namespace {

// The general conversion, for the values the exact integer paths below do not take.
char* write_float_general(char* p, double v, char conv, int precision) {
  std::chars_format fmt = std::chars_format::general;
  if (conv == 'f') fmt = std::chars_format::fixed;
  else if (conv == 'E') fmt = std::chars_format::scientific;
  // One byte is kept back for the widened exponent.
  const auto r = std::to_chars(p, p + float_text_max - 1, v, fmt, precision);
  if (r.ec != std::errc{}) return p;
  char* end = r.ptr;
  if (fmt == std::chars_format::fixed) return end;
  end = widen_exponent(p, end);
  if (conv == 'E' || conv == 'G') {
    for (char* q = p; q != end; ++q)
      if (*q == 'e') *q = 'E';
  }
  return end;
}

// Exactly `count` decimal digits of v, zero-padded.
char* write_digits(char* p, std::uint64_t v, int count) {
  char* end = p + count;
  char* q = end;
  for (; q - p >= 2; v /= 100) {
    q -= 2;
    std::memcpy(q, &digit_pairs[static_cast<std::size_t>(v % 100) * 2], 2);
  }
  if (q != p) *--q = static_cast<char>('0' + v % 10);
  return end;
}

[[gnu::always_inline]] inline char* write_exponent(char* p, char letter, int exponent) {
  *p++ = letter;
  *p++ = exponent < 0 ? '-' : '+';
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) return write_digits(p, magnitude, magnitude >= 1000 ? 4 : 3);
  *p++ = '0';  // a float's exponent has at most two digits of its own
  std::memcpy(p, &digit_pairs[std::size_t{2} * magnitude], 2);
  return p + 2;
}

// Copies `len` bytes (1 to 32) by two stores of a width that fits, which overlap where len is
// not that width: the text is composed in a scratch buffer or a word, then lands exactly.
[[gnu::always_inline]] inline char* copy_short(char* p, const char* s, std::size_t len) {
  if (len >= 16) {
    std::memcpy(p, s, 16);
    std::memcpy(p + len - 16, s + len - 16, 16);
  } else if (len >= 8) {
    std::memcpy(p, s, 8);
    std::memcpy(p + len - 8, s + len - 8, 8);
  } else if (len >= 4) {
    std::memcpy(p, s, 4);
    std::memcpy(p + len - 4, s + len - 4, 4);
  } else {
    p[0] = s[0];
    p[len / 2] = s[len / 2];
    p[len - 1] = s[len - 1];
  }
  return p + len;
}

// The digits of v < 10^n (n <= 8) as a little-endian word, the first digit lowest, padded with
// zero digits to eight; `significant` is how many remain without the trailing zeros (at least 1).
struct digit_word {
  std::uint64_t word;
  int significant;
};
[[gnu::always_inline]] inline digit_word digits_of(std::uint64_t v, int n) {
  std::uint64_t word = 0;
  if (n <= 4) {
    // Four digits: two lanes of two (v / 100 by ceil(2^19 / 100), exact below 43,699), then
    // each lane into two digits, as in eight_digit_word; the upper four bytes are zero digits.
    const auto v4 = static_cast<std::uint32_t>(v * pow10_u64[4 - n]);
    const std::uint64_t high = (std::uint64_t{v4} * 5243) >> 19;
    std::uint64_t x = high | (v4 - high * 100) << 16;
    const std::uint64_t y = ((x * 103) >> 10) & 0x000f000f;
    x = y | (x - y * 10) << 8;
    word = x | 0x3030303030303030;
  } else {
    word = decimal_detail::eight_digit_word(static_cast<std::uint32_t>(v * pow10_u64[8 - n]));
  }
  const std::uint64_t values = word - 0x3030303030303030;  // the digits' values, byte by byte
  return {word, 8 - std::countl_zero(values | 1) / 8};  // v = 0 (a fraction's) counts one
}

// Exactly `count` (0 to 9) digits of v < 10^count, zero-padded.
[[gnu::always_inline]] inline char* write_fraction(char* p, std::uint64_t v, int count) {
  if (count == 0) return p;
  if (count == 9) return write_9digits(p, static_cast<std::uint32_t>(v));
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t word = digits_of(v, count).word;
    char bytes[8];
    std::memcpy(bytes, &word, 8);
    return copy_short(p, bytes, static_cast<std::size_t>(count));
  } else {
    return write_digits(p, v, count);
  }
}

// Exactly 13 digits of v < 10^13, zero-padded.
char* write_13digits(char* p, std::uint64_t v) {
  const std::uint64_t high = v / 100'000'000;  // below 10^5
  p = write_fraction(p, high, 5);
  return write_8digits(p, static_cast<std::uint32_t>(v - high * 100'000'000));
}

// floor(v / divisor) (below 2^50) and the rest, from a quotient estimated in doubles (within
// one of the true one) and put right by the exact rest.
std::uint64_t split(unsigned __int128 v, unsigned __int128 divisor, double estimate, unsigned __int128& rest) {
  auto q = static_cast<std::uint64_t>(estimate);
  unsigned __int128 product = static_cast<unsigned __int128>(q) * divisor;
  if (product > v) {
    --q;
    product -= divisor;
  }
  rest = v - product;
  if (rest >= divisor) {
    ++q;
    rest -= divisor;
  }
  return q;
}

// The whole number m * 2^q (q >= 0, below 2^128) in decimal: in pieces of 13 digits, each
// quotient estimated from the value in doubles and made exact by its rest, with no division.
char* write_whole(char* p, binary_float b) {
  if (b.q <= 40) return write_decimal(p, std::uint64_t{b.m} << b.q);
  constexpr unsigned __int128 e13 = 10'000'000'000'000;
  const unsigned __int128 v = static_cast<unsigned __int128>(b.m) << b.q;
  const double value = std::ldexp(static_cast<double>(b.m), b.q);
  unsigned __int128 rest = 0;
  if (value < 1e28) {  // a quotient below 2^50, whose estimate is within one
    p = write_decimal(p, split(v, e13, value * 1e-13, rest));
  } else {
    p = write_decimal(p, split(v, e13 * e13, value * 1e-26, rest));  // below 10^13
    const auto lower = static_cast<std::uint64_t>(rest);  // below 10^26: rest >> 64 is below 2^23
    const double estimate = (static_cast<double>(static_cast<std::uint64_t>(rest >> 64)) * 0x1p64 +
                             static_cast<double>(lower)) * 1e-13;
    p = write_13digits(p, split(rest, e13, estimate, rest));
  }
  return write_13digits(p, static_cast<std::uint64_t>(rest));
}

// floor(t / 10^d) for t < 2^54 and d <= 9, by a multiplication: m = ceil(2^(54 + l) / 10^d)
// with 2^l >= 10^d gives the exact quotient of every 54-bit t (Granlund and Montgomery).
struct reciprocal {
  std::uint64_t m;
  int shift;
};
inline constexpr auto decimal_reciprocals = [] {
  std::array<reciprocal, 10> t{};
  for (std::size_t d = 0; d < t.size(); ++d) {
    int l = 0;
    while ((std::uint64_t{1} << l) < pow10_u64[d]) ++l;
    const unsigned __int128 top = static_cast<unsigned __int128>(1) << (54 + l);
    const unsigned __int128 m = (top + pow10_u64[d] - 1) / pow10_u64[d];
    t[d] = {static_cast<std::uint64_t>(m), 54 + l};
  }
  return t;
}();

// %.<decimals>f of a magnitude.
char* write_fixed(char* p, binary_float b, int decimals) {
  if (b.q >= 0) {  // an integer, and possibly a large one
    p = write_whole(p, b);
    if (decimals > 0) {
      *p++ = '.';
      std::memset(p, '0', static_cast<std::size_t>(decimals));
      p += decimals;
    }
    return p;
  }
  const std::uint64_t t = round_to_decimals(b, decimals);  // below 2^54
  const reciprocal r = decimal_reciprocals[static_cast<std::size_t>(decimals)];
  const auto whole = static_cast<std::uint64_t>((static_cast<unsigned __int128>(t) * r.m) >> r.shift);
  p = write_decimal(p, whole);
  if (decimals > 0) {
    *p++ = '.';
    p = write_fraction(p, t - whole * pow10_u64[decimals], decimals);
  }
  return p;
}

// Drops trailing zero digits (while more than `keep` remain), as %g does with its fraction.
void strip_zeros(std::uint64_t& digits, int& n, int keep) {
  while (n > keep && digits % 10 == 0) {
    digits /= 10;
    --n;
  }
}

// The n significant digits of `digits` as d.ddd with the exponent; `strip` drops trailing zeros
// (and the point) as %g does. The digits are written one place to the right, then the first is
// moved in front of the point.
char* write_scientific(char* p, std::uint64_t digits, int n, int exponent, char letter, bool strip) {
  if (strip) strip_zeros(digits, n, 1);
  if (n == 1) {
    *p++ = static_cast<char>('0' + digits);
  } else {
    char* end = write_digits(p + 1, digits, n);
    p[0] = p[1];
    p[1] = '.';
    p = end;
  }
  return write_exponent(p, letter, exponent);
}

// %g's fixed form: n significant digits whose first stands at 10^exponent (-4 <= exponent < n),
// trailing zeros of the fraction dropped.
char* write_general_fixed(char* p, std::uint64_t digits, int n, int exponent) {
  if (exponent >= 0) {
    int fraction_digits = n - 1 - exponent;
    const std::uint64_t scale = pow10_u64[fraction_digits];
    p = write_decimal(p, digits / scale);
    std::uint64_t fraction = digits % scale;
    strip_zeros(fraction, fraction_digits, 0);
    if (fraction_digits == 0) return p;
    *p++ = '.';
    return write_digits(p, fraction, fraction_digits);
  }
  strip_zeros(digits, n, 1);
  *p++ = '0';
  *p++ = '.';
  for (int i = -1; i > exponent; --i) *p++ = '0';
  return write_digits(p, digits, n);
}

char* write_zero(char* p, char conv, int precision) {
  *p++ = '0';
  if (conv == 'g' || conv == 'G') return p;
  if (precision > 0) {
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(precision));
    p += precision;
  }
  return conv == 'E' ? write_exponent(p, 'E', 0) : p;
}

// write_scientific for n <= 8 on a little-endian machine, without a division.
[[gnu::always_inline]] inline char* write_scientific_word(char* p, std::uint64_t digits, int n, int exponent, char letter, bool strip) {
  const digit_word d = digits_of(digits, n);
  const int count = strip ? d.significant : n;
  char tmp[32];
  tmp[0] = static_cast<char>(d.word);
  char* q = tmp + 1;
  if (count > 1) {
    *q++ = '.';
    const std::uint64_t rest = d.word >> 8;
    std::memcpy(q, &rest, 8);
    q += count - 1;
  }
  // A float's decimal exponent lies within -45 and 38: always "0" and two digits of its own.
  q[0] = letter;
  q[1] = exponent < 0 ? '-' : '+';
  q[2] = '0';
  std::memcpy(q + 3, &digit_pairs[std::size_t{2} * static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent)], 2);
  return copy_short(p, tmp, static_cast<std::size_t>(q + 5 - tmp));
}

// write_general_fixed for n <= 8 on a little-endian machine.
[[gnu::always_inline]] inline char* write_general_fixed_word(char* p, std::uint64_t digits, int n, int exponent) {
  const digit_word d = digits_of(digits, n);
  char tmp[32];
  std::size_t len = 0;
  if (exponent >= 0) {
    const int whole = exponent + 1;  // at most n
    std::memcpy(tmp, &d.word, 8);
    len = static_cast<std::size_t>(whole);
    if (d.significant > whole) {
      tmp[whole] = '.';
      const std::uint64_t rest = d.word >> (8 * whole);
      std::memcpy(tmp + whole + 1, &rest, 8);
      len = static_cast<std::size_t>(d.significant) + 1;
    }
  } else {
    const int lead = 1 - exponent;  // "0." and the zeros after the point
    constexpr std::uint64_t zeros = 0x3030302e30;  // "0.000" and three bytes the digits overwrite
    std::memcpy(tmp, &zeros, 8);
    std::memcpy(tmp + lead, &d.word, 8);
    len = static_cast<std::size_t>(lead) + static_cast<std::size_t>(d.significant);
  }
  return copy_short(p, tmp, len);
}

}  // namespace

namespace {

// write_float for one conversion, so that what depends on it is settled at compile time.
template <char conv>
[[gnu::always_inline]] inline char* write_float_as(char* p, float value, int precision) {
  constexpr bool upper = conv == 'E' || conv == 'G';
  constexpr bool general = conv == 'g' || conv == 'G';
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7f800000) == 0x7f800000) [[unlikely]] return write_special(p, value, upper);

  const binary_float b = decompose(value);
  char* const start = p;
  if ((bits >> 31) != 0) *p++ = '-';
  if (b.m == 0) return write_zero(p, conv, precision);
  if constexpr (conv == 'f') {
    return write_fixed(p, b, precision);
  } else {
    const int n = general ? std::max(precision, 1) : precision + 1;
    std::uint64_t digits = 0;
    int exponent = 0;
    if (!round_to_significant(b, n, digits, exponent)) return write_float_general(start, value, conv, precision);
    constexpr char letter = upper ? 'E' : 'e';
    const bool scientific = !general || exponent < -4 || exponent >= n;
    if (std::endian::native == std::endian::little && n <= 8) {
      if (scientific) return write_scientific_word(p, digits, n, exponent, letter, general);
      return write_general_fixed_word(p, digits, n, exponent);
    }
    if (scientific) return write_scientific(p, digits, n, exponent, letter, general);
    return write_general_fixed(p, digits, n, exponent);
  }
}

// One writer per conversion and precision, so that the digit counts are constants too.
template <char conv, int precision>
char* write_float_in(char* p, float value) {
  return write_float_as<conv>(p, value, precision);
}

using float_writer = char* (*)(char*, float);
template <char conv, std::size_t... precision>
constexpr std::array<float_writer, sizeof...(precision)> writers_of(std::index_sequence<precision...>) {
  return {&write_float_in<conv, static_cast<int>(precision)>...};
}
constexpr auto fixed_writers = writers_of<'f'>(std::make_index_sequence<10>{});
constexpr auto exponent_writers = writers_of<'E'>(std::make_index_sequence<10>{});
constexpr auto general_writers = writers_of<'g'>(std::make_index_sequence<10>{});
constexpr auto general_upper_writers = writers_of<'G'>(std::make_index_sequence<10>{});
constexpr auto exponent_lower_writers = writers_of<'e'>(std::make_index_sequence<10>{});

}  // namespace

char* write_float(char* p, float value, float_form form) {
  // Precision stays within one decimal digit, as a format spec gives it; that bounds the text.
  const auto precision = static_cast<std::size_t>(std::clamp(form.precision, 0, 9));
  switch (form.conversion) {
    case 'f': return fixed_writers[precision](p, value);
    case 'E': return exponent_writers[precision](p, value);
    case 'G': return general_upper_writers[precision](p, value);
    case 'e': return exponent_lower_writers[precision](p, value);
    default: return general_writers[precision](p, value);
  }
}

char* write_u32(char* p, std::uint32_t v) { return write_decimal32(p, v); }

char* write_i32(char* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0u - u;
  }
  return write_decimal32(p, u);
}

char* write_u64(char* p, std::uint64_t v) { return write_decimal(p, v); }

char* write_i64(char* p, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  return write_decimal(p, u);
}

char* write_time_count(char* p, std::uint64_t v) {
  constexpr std::uint64_t e8 = 100'000'000;
  if (v - e8 * 10'000'000 >= e8 * e8 - e8 * 10'000'000) return write_decimal(p, v);
  p = write_8digits(p, static_cast<std::uint32_t>(v / e8));
  return write_8digits(p, static_cast<std::uint32_t>(v % e8));
}

char* write_time_count(char* p, std::int64_t v) {
  if (v >= 0) return write_time_count(p, static_cast<std::uint64_t>(v));
  *p++ = '-';
  return write_decimal(p, 0 - static_cast<std::uint64_t>(v));
}

char* write_u32_padded(char* p, std::uint32_t v, int width, char pad) {
  const int digits = decimal_digits(v);
  for (; width > digits; --width) *p++ = pad;
  char* end = p + digits;
  put_digits(end, v);
  return end;
}

char* write_hex(char* p, std::uint64_t v, int min_width) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  const int digits = std::max((static_cast<int>(std::bit_width(v | 1)) + 3) / 4, min_width);
  char* end = p + digits;
  // The padding zeros come out of the loop itself, once v has run out of digits.
  for (char* q = end; q != p; v >>= 4) *--q = hex_digits[v & 0xf];
  return end;
}

char* write_hex_bytes(char* p, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p = write_hex(p, bytes[i], 2);
  return p;
}

}  // namespace kwz
