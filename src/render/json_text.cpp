#include "render/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/float_decimal.h"
#include "render/number_format.h"
#include "render/utf8.h"

namespace kwz {

namespace {

// How a byte below 0x80 is written in a JSON string: itself (0), a two-byte escape (its letter),
// or \u00XX ('u').
constexpr std::array<char, 128> make_ascii_escapes() {
  std::array<char, 128> t{};
  for (std::size_t b = 0; b < 0x20; ++b) t[b] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  t[0x7f] = 'u';
  return t;
}
constexpr std::array<char, 128> ascii_escapes = make_ascii_escapes();

// A code point of the Basic Multilingual Plane as "\uXXXX" (6 bytes).
inline char* put_u_escape(char* p, std::uint32_t code) {
  constexpr char hex_digits[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = 'u';
  *p++ = hex_digits[(code >> 12) & 0xf];
  *p++ = hex_digits[(code >> 8) & 0xf];
  *p++ = hex_digits[(code >> 4) & 0xf];
  *p++ = hex_digits[code & 0xf];
  return p;
}

// One byte below 0x80 (room: 6 bytes).
inline char* put_ascii(char* p, unsigned char b) {
  const char e = ascii_escapes[b];
  if (e == 0) {
    *p++ = static_cast<char>(b);
  } else if (e != 'u') {
    *p++ = '\\';
    *p++ = e;
  } else {
    p = put_u_escape(p, b);
  }
  return p;
}

// Code points beyond ASCII that some line splitters take for a line end (Python's
// str.splitlines(), JavaScript before ES2019): NEXT LINE, LINE SEPARATOR, PARAGRAPH SEPARATOR.
// They are escaped, so that a JSON line stays one line for every reader.
constexpr std::uint32_t next_line = 0x85, line_separator = 0x2028, paragraph_separator = 0x2029;

// A JSON string's bytes (room: 6 bytes a byte); the line ends beyond ASCII escaped, whether a
// Latin-1 byte or a UTF-8 sequence brings them.
struct json_escape {
  static char* ascii(char* p, unsigned char b) { return put_ascii(p, b); }
  static char* high(char* p, unsigned char b) {
    if (b == next_line) return put_u_escape(p, next_line);
    return latin1_high(p, b);
  }
  static char* sequence(char* p, const unsigned char* s, std::size_t length) {
    // NEXT LINE is C2 85; LINE SEPARATOR and PARAGRAPH SEPARATOR E2 80 A8 and E2 80 A9.
    if (length == 2 && s[0] == 0xc2 && s[1] == 0x85) return put_u_escape(p, next_line);
    if (length == 3 && s[0] == 0xe2 && s[1] == 0x80 && (s[2] == 0xa8 || s[2] == 0xa9)) {
      return put_u_escape(p, s[2] == 0xa8 ? line_separator : paragraph_separator);  // 6 bytes for 3
    }
    return kept_sequence(p, s, length);
  }
};

}  // namespace

char* write_json_latin1(char* p, std::string_view bytes) {
  *p++ = '"';
  p = write_latin1_text<json_escape>(p, bytes);
  *p++ = '"';
  return p;
}

char* write_json_name(char* p, std::string_view bytes) {
  *p++ = '"';
  p = write_name_text<json_escape>(p, bytes);
  *p++ = '"';
  return p;
}

namespace {

// Copies 3 to 16 bytes with two overlapping moves of 8, 4 or 2 bytes, writing nothing past
// p + length.
inline char* copy_short(char* p, const char* s, std::size_t length) {
  if (length >= 8) {
    std::memcpy(p, s, 8);
    std::memcpy(p + length - 8, s + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(p, s, 4);
    std::memcpy(p + length - 4, s + length - 4, 4);
  } else {
    std::memcpy(p, s, 2);
    std::memcpy(p + length - 2, s + length - 2, 2);
  }
  return p + length;
}

// The shortest digits of a finite float, in the JSON's form.
char* write_finite_shortest(char* p, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits >> 31) != 0) *p++ = '-';
  if ((bits & 0x7fffffff) == 0) {
    return std::copy_n("0.0", 3, p);
  }
  shortest_decimal d = shortest_digits(bits);
  while (d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exponent;
  }
  const int n = decimal_length(d.digits);
  // Fixed or exponent form, whichever is shorter, fixed at a tie (the form of std::to_chars); a
  // whole number in fixed form shows the float's exact value, and ".0" after it.
  const int exponent_length = n + (n > 1 ? 1 : 0) + 4;  // d[.ddd]e+XX: |exponent| stays below 100
  if (d.exponent >= 0 && n + d.exponent <= exponent_length) {
    const binary_float b = decompose(value);
    p = write_u64(p, b.q >= 0 ? std::uint64_t{b.m} << b.q : b.m >> -b.q);
    return std::copy_n(".0", 2, p);
  }
  // The text is put together in t around the digits, at t + 5 (scaled to nine: the n digits and
  // zeros), with moves of fixed sizes, then copied out from where it starts.
  const std::uint32_t nine = d.digits * static_cast<std::uint32_t>(pow10_u64[static_cast<std::size_t>(9 - n)]);
  const auto un = static_cast<std::size_t>(n);
  char t[32];
  write_9digits(t + 5, nine);
  if (d.exponent < 0 && n + d.exponent > 0) {  // d.ddd
    const int whole_digits = n + d.exponent;  // 1 to 8
    const auto whole = static_cast<std::size_t>(whole_digits);
    std::copy_n("00000000", 8, t + 14);             // what the move below reads past the nine
    std::memmove(t + 6 + whole, t + 5 + whole, 8);  // the 1 to 8 digits after the point
    t[5 + whole] = '.';
    return copy_short(p, t + 5, un + 1);
  }
  if (d.exponent < 0 && 2 - d.exponent <= exponent_length) {  // 0.000ddd
    const int zero_digits = -(d.exponent + n);  // at most 3
    const auto zeros = static_cast<std::size_t>(zero_digits);
    std::copy_n("00000", 5, t);
    t[4 - zeros] = '.';
    return copy_short(p, t + 3 - zeros, 2 + zeros + un);
  }
  // d[.ddd]e+XX: the first digit moves in front of the point.
  t[4] = t[5];
  t[5] = '.';
  char* q = t + 5 + (n > 1 ? un : 0);
  const int e = d.exponent + n - 1;
  q[0] = 'e';
  q[1] = e < 0 ? '-' : '+';
  write_2digits(q + 2, static_cast<std::uint32_t>(e < 0 ? -e : e));
  return copy_short(p, t + 4, static_cast<std::size_t>(q + 4 - (t + 4)));
}

std::string_view non_finite_word(float value) {
  return std::isnan(value) ? (std::signbit(value) ? "-NaN" : "NaN") : (value < 0 ? "-Infinity" : "Infinity");
}

}  // namespace

char* write_json_float(char* p, float value) {
  if (!std::isfinite(value)) [[unlikely]] {
    const std::string_view word = non_finite_word(value);
    *p++ = '"';
    p = std::copy_n(word.data(), word.size(), p);
    *p++ = '"';
    return p;
  }
  return write_finite_shortest(p, value);
}

char* write_shortest_float(char* p, float value) {
  if (!std::isfinite(value)) [[unlikely]] {
    const std::string_view word = non_finite_word(value);
    return std::copy_n(word.data(), word.size(), p);
  }
  return write_finite_shortest(p, value);
}

namespace {

constexpr std::uint64_t us_per_second = 1'000'000;

// Exactly six digits of v < 1,000,000.
inline char* put6(char* p, std::uint32_t v) {
  p = write_2digits(p, v / 10000);
  p = write_2digits(p, v / 100 % 100);
  return write_2digits(p, v % 100);
}

}  // namespace

char* write_iso_timestamp(char* p, std::uint64_t value, date_cache& dates) {
  const std::uint64_t seconds = value / us_per_second;  // since 1989-01-01
  p = dates.put(p, seconds / 86400 + days_1970_to_1989);
  *p++ = 'T';
  p = write_clock(p, static_cast<std::uint32_t>(seconds % 86400));
  *p++ = '.';
  return put6(p, static_cast<std::uint32_t>(value % us_per_second));
}

char* write_json_timestamp(char* p, std::uint64_t value, date_cache& dates) {
  if (!timestamp_in_range(value)) [[unlikely]] {
    return std::copy_n("null", 4, p);
  }
  *p++ = '"';
  p = write_iso_timestamp(p, value, dates);
  *p++ = '"';
  return p;
}

char* write_json_duration(char* p, std::uint64_t value) {
  p = write_u64(p, value / us_per_second);
  *p++ = '.';
  return put6(p, static_cast<std::uint32_t>(value % us_per_second));
}

char* write_json_number(char* p, double value) {
  if (std::fabs(value) <= double{FLT_MAX}) {
    const auto narrow = static_cast<float>(value);
    if (static_cast<double>(narrow) == value) return write_json_float(p, narrow);
  }
  return std::to_chars(p, p + json_number_max, value).ptr;
}

}  // namespace kwz
