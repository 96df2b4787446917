#include "render/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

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

constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t x = 1;
  for (auto& e : t) {
    e = x;
    x *= 10;
  }
  return t;
}();

// Number of decimal digits of v (1 for 0), from its bit width: 1233/4096 approximates log10(2).
int decimal_digits(std::uint64_t v) {
  v |= 1;
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
  return t + 1 - (v < powers_of_ten[static_cast<std::size_t>(t)] ? 1 : 0);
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

char* write_decimal(char* p, std::uint64_t v) {
  char* end = p + decimal_digits(v);
  put_digits(end, v);
  return end;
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

char* write_float(char* p, float value, float_form form) {
  const double v = value;
  const char conv = form.conversion;
  const bool upper = conv == 'E' || conv == 'G';
  if (!std::isfinite(v)) return write_special(p, v, upper);

  // Precision stays within one decimal digit, as a format spec gives it; that bounds the text.
  const int precision = std::clamp(form.precision, 0, 9);
  std::chars_format fmt = std::chars_format::general;
  if (conv == 'f') fmt = std::chars_format::fixed;
  else if (conv == 'E') fmt = std::chars_format::scientific;

  // One byte is kept back for the widened exponent.
  const auto r = std::to_chars(p, p + float_text_max - 1, v, fmt, precision);
  if (r.ec != std::errc{}) return p;
  char* end = r.ptr;
  if (fmt == std::chars_format::fixed) return end;
  end = widen_exponent(p, end);
  if (upper) {
    for (char* q = p; q != end; ++q)
      if (*q == 'e') *q = 'E';
  }
  return end;
}

char* write_u32(char* p, std::uint32_t v) { return write_decimal(p, v); }

char* write_i32(char* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0u - u;
  }
  return write_decimal(p, u);
}

char* write_u64(char* p, std::uint64_t v) { return write_decimal(p, v); }

char* write_u32_padded(char* p, std::uint32_t v, int width, char pad) {
  const int digits = decimal_digits(v);
  if (width > digits) {
    std::memset(p, pad, static_cast<std::size_t>(width - digits));
    p += width - digits;
  }
  char* end = p + digits;
  put_digits(end, v);
  return end;
}

char* write_hex(char* p, std::uint64_t v, int min_width) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  const int digits = (static_cast<int>(std::bit_width(v | 1)) + 3) / 4;
  if (min_width > digits) {
    std::memset(p, '0', static_cast<std::size_t>(min_width - digits));
    p += min_width - digits;
  }
  char* end = p + digits;
  for (char* q = end; q != p; v >>= 4) *--q = hex_digits[v & 0xf];
  return end;
}

}  // namespace kwz
