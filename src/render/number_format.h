// The number forms of the tool's output: channel float values with their format spec, integers,
// and hexadecimal. Writers put their text at p with no terminator and return the end; each
// states how much room it needs.
//
// Floating-point values in exponent form always carry a sign and at least three exponent digits
// (1e+010, 1.250E+001, 3.4E-005); otherwise the digits are exactly those of the printf conversion
// the form names. Infinities and NaNs read inf, -inf, nan, -nan (INF, NAN, ... for E and G).
#pragma once

#include <cstddef>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kwz {

// A printf floating conversion: 'g', 'f', 'E' or 'G' with a precision.
struct float_form {
  char conversion = 'g';
  int precision = 7;
  friend bool operator==(const float_form&, const float_form&) = default;
};

// spec: raw bytes of a channel's format spec (may hold NUL bytes); only the first four matter.
//   'F' d      -> %.<d>f        'E' d  -> %.<d>E        'M' d -> %.<d>G
//   '.' d c    -> %.<d>c  for c in f, E, G
//   anything else, the empty spec included -> %.7g        (d: one decimal digit)
float_form choose_float_form(std::string_view spec);

// Room write_float may use: a float's magnitude stays below 3.5e38, so %.9f is at most 50 bytes.
inline constexpr std::size_t float_text_max = 64;
char* write_float(char* p, float value, float_form form);

// Plain decimal ("%u", "%d", "%llu"): at most 20 bytes.
char* write_u32(char* p, std::uint32_t v);
char* write_i32(char* p, std::int32_t v);
char* write_u64(char* p, std::uint64_t v);
char* write_i64(char* p, std::int64_t v);
// As write_u64 and write_i64, quicker for the sixteen digits that every time in microseconds from
// 1989 to 2285 has.
char* write_time_count(char* p, std::uint64_t v);
char* write_time_count(char* p, std::int64_t v);
// Decimal right-aligned in `width` places with `pad` ("%5u", "%2u", "%02u"); width at most 20.
char* write_u32_padded(char* p, std::uint32_t v, int width, char pad);
// Lower-case hexadecimal, zero-padded to at least `min_width` digits ("%x", "%04x", "%08x").
char* write_hex(char* p, std::uint64_t v, int min_width);

// Each of n bytes as two lower-case hexadecimal digits, one after another (a digest): 2n bytes.
char* write_hex_bytes(char* p, const std::uint8_t* bytes, std::size_t n);

// Exactly four lower-case hexadecimal digits of a 16-bit value, as "%04x".
inline char* write_hex4(char* p, std::uint16_t v) {
  constexpr char hex_digits[] = "0123456789abcdef";
  p[0] = hex_digits[v >> 12];
  p[1] = hex_digits[(v >> 8) & 0xf];
  p[2] = hex_digits[(v >> 4) & 0xf];
  p[3] = hex_digits[v & 0xf];
  return p + 4;
}

// "00" "01" ... "99": two decimal digits per entry.
extern const std::array<char, 200> digit_pairs;

// Exactly two decimal digits of v < 100, as "%02u".
inline char* write_2digits(char* p, std::uint32_t v) {
  std::memcpy(p, &digit_pairs[std::size_t{2} * v], 2);
  return p + 2;
}

namespace decimal_detail {

// By the bit width w of v: the decimal digits d of 2^(w-1) times 2^32, plus 2^32 - 10^d where
// 10^d is below 2^w, so that adding v carries one more into the high half from 10^d on.
inline constexpr auto length_steps = [] {
  std::array<std::uint64_t, 32> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::uint64_t low = std::uint64_t{1} << i;
    std::uint64_t digits = 1, next = 10;  // 10^digits
    while (next <= low) {
      next *= 10;
      ++digits;
    }
    t[i] = digits << 32;
    if (next < low * 2) t[i] += (std::uint64_t{1} << 32) - next;
  }
  return t;
}();

// Digits by fixed point: v * ceil(2^bits / 10^k) holds v / 10^k with `bits` fraction bits, close
// enough above it that its whole part and the two digits each product of the fraction by 100
// brings up are v's digits, for every v below 10^(k+2) (checked for each one, for the k and bits
// used here: k = 2, 4 with 32 bits, 6 with 48, 8 with 57, whose whole part alone is used).
template <int bits>
struct fixed_digits {
  static constexpr std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::uint64_t y;
  std::uint32_t whole() const { return static_cast<std::uint32_t>(y >> bits); }
  // The next two digits, at p.
  char* pair(char* p) {
    y = (y & mask) * 100;
    return write_2digits(p, whole());
  }
};

// The eight digits of v < 10^8 as the bytes of a little-endian word, the first digit lowest: v
// split into two halves of four digits, each of those into two of two, each of those into two
// digits, all lanes at once, with products that stay within their lanes (checked for every v).
inline std::uint64_t eight_digit_word(std::uint32_t v) {
  const std::uint64_t high = (std::uint64_t{v} * 109951163) >> 40;  // v / 10^4: ceil(2^40 / 10^4)
  std::uint64_t x = high | std::uint64_t{v - static_cast<std::uint32_t>(high) * 10000} << 32;
  std::uint64_t y = ((x * 10486) >> 20) & 0x0000007f0000007f;  // each lane / 100
  x = y | (x - y * 100) << 16;
  y = ((x * 103) >> 10) & 0x000f000f000f000f;  // each lane / 10
  x = y | (x - y * 10) << 8;
  return x | 0x3030303030303030;
}

}  // namespace decimal_detail

// The number of decimal digits of v (1 for 0).
inline int decimal_length(std::uint32_t v) {
  const auto width = static_cast<std::size_t>(std::bit_width(v | 1));
  return static_cast<int>((v + decimal_detail::length_steps[width - 1]) >> 32);
}

// Exactly eight decimal digits of v < 10^8, zero-padded ("%08u").
inline char* write_8digits(char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t word = decimal_detail::eight_digit_word(v);
    std::memcpy(p, &word, 8);
    return p + 8;
  } else {
    decimal_detail::fixed_digits<48> d{std::uint64_t{v} * 281474977};  // ceil(2^48 / 10^6)
    p = write_2digits(p, d.whole());
    p = d.pair(p);
    p = d.pair(p);
    return d.pair(p);
  }
}

// Exactly nine decimal digits of v < 10^9, zero-padded ("%09u").
inline char* write_9digits(char* p, std::uint32_t v) {
  const auto first = static_cast<std::uint32_t>((std::uint64_t{v} * 1441151881) >> 57);  // ceil(2^57 / 10^8)
  *p = static_cast<char>('0' + first);
  return write_8digits(p + 1, v - first * 100'000'000);
}

}  // namespace kwz
