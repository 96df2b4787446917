/*
 * Compares the number writers with what printf gives for the same value, so printf's rounding and
 * layout are the rule and the three-digit exponent is the one change laid over it. Values come
 * from tables that gather range ends, rounding ties and seeded random patterns. Each writer call
 * goes through run_writer, which hands it a buffer of a stated size and returns the text for
 * comparison. Tables of literal strings stand beside the printf comparisons, so a mistake in the
 * reference code itself would also show.
 */
#include "render/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kwz {
namespace {

using namespace std::string_view_literals;

// --- reference: printf, with the exponent widened to three digits -------------------------------

// "1e+10" -> "1e+010", "3.4E-05" -> "3.4E-005"; anything without an exponent is left as it is.
std::string widen_exponent(std::string s) {
  // Neither "inf" nor "nan" contains an e, in either case, so a search for the letter is enough to
  // tell exponent form from the rest.
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= s.size() || (s[e + 1] != '+' && s[e + 1] != '-')) return s;
  const std::size_t digits = s.size() - (e + 2);
  // The digits start at e + 2, after the letter and the sign. For "1e+10", e is 1 and two digits
  // follow, so one zero goes in at index 3, giving "1e+010". An exponent that already has three
  // digits stays as it is, so a C runtime that writes three by itself gives the same text.
  if (digits < 3) s.insert(e + 2, 3 - digits, '0');
  return s;
}

std::string reference_float(float value, float_form form) {
  // Builds "%.*f" or its like at run time. The star takes the precision from the argument list,
  // ahead of the value, so the order of arguments in the snprintf call matters.
  const char fmt[] = {'%', '.', '*', form.conversion, '\0'};
  // The longest text needed is -FLT_MAX with nine decimals: a sign, 39 digits, the point and 9
  // digits, 50 characters in all.
  char buf[128];
  // Widening a float to double is exact, so printf rounds the float's own value and no earlier
  // rounding slips in.
  const int n = std::snprintf(buf, sizeof buf, fmt, form.precision, static_cast<double>(value));
  std::string text(buf, static_cast<std::size_t>(n));
  // The GNU C library shows the sign of a NaN, as the tool does; the C runtime on Windows drops it.
  if (std::isnan(value) && std::signbit(value) && text[0] != '-') text.insert(0, 1, '-');
  // Runs after the sign is put in, which is harmless because widening finds the exponent by its
  // letter and not by position.
  return widen_exponent(text);
}

std::string form_name(float_form form) {
  return "%." + std::to_string(form.precision) + form.conversion;
}

// Runs a writer on an exactly sized heap buffer (so AddressSanitizer sees any overrun), checks
// that it stayed within `room` and wrote nothing after the end it returned.
template <class Writer>
std::string run_writer(std::size_t room, Writer&& write) {
  // There is no slack after `room`. The '#' filler is a character that no writer tested here has
  // reason to produce, so a changed one between the returned end and the buffer's end means a
  // stray write.
  std::vector<char> buf(room, '#');
  char* end = write(buf.data());
  EXPECT_GE(end, buf.data());
  EXPECT_LE(end, buf.data() + room);
  for (char* q = end; q < buf.data() + room; ++q) EXPECT_EQ(*q, '#') << "written past the end";
  return std::string(buf.data(), end);
}

std::string format_float(float value, float_form form) {
  return run_writer(float_text_max, [&](char* p) { return write_float(p, value, form); });
}

// --- the float table ------------------------------------------------------------------------------

std::vector<float> float_table() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Some literals are rounded by the compiler: 16777217 is 2^24 + 1, which a float cannot hold, so
  // it becomes 16777216 again. Repeated entries only cost time.
  std::vector<float> t = {
      0.0f, 1.0f, 2.0f, 10.0f, 0.1f, 0.3f, 1.0f / 3.0f,
      // subnormals and the ends of the range
      std::numeric_limits<float>::denorm_min(), std::nextafter(FLT_MIN, 0.0f), 2.0f * std::numeric_limits<float>::denorm_min(),
      FLT_MIN, FLT_MAX, std::nextafter(FLT_MAX, 0.0f),
      // ties and near-ties for fixed and exponent rounding
      0.5f, 1.5f, 2.5f, 3.5f, 0.125f, 0.375f, 1.25f, 2.675f, 0.05f, 0.15f, 0.25f, 9.5f, 99.5f, 1.005f,
      999.5f, 0.95f, 9.95f, 0.0005f, 5e-10f, 12.5f, 3.4e-5f,
      // around the %g switch to and from exponent form
      1e-5f, 9.9999995e-5f, 1e-4f, 0.000099999f, 0.00009999995f, 99999.95f, 999999.5f, 1e6f,
      9999999.0f, 9999999.5f, 1e7f, 10000001.0f, 1e10f, 123456789.0f, 16777216.0f, 16777217.0f,
      inf, nan,
      // where fixed forms write a whole number in pieces: 2^64, 10^28, 10^26 and their neighbours
      0x1p64f, std::nextafter(0x1p64f, 0.0f), std::nextafter(0x1p64f, inf), 0x1p41f, std::nextafter(0x1p41f, 0.0f),
      std::nextafter(1e28f, 0.0f), std::nextafter(1e28f, inf), 9.99999e25f, 1.00001e26f,
  };
  // powers of ten across the whole range, with their neighbours
  for (int k = -45; k <= 38; ++k) {
    // At k = -45 the cast rounds up to the smallest subnormal, about 1.4e-45, whose neighbour
    // towards zero is 0. At k = 38 both neighbours are still finite.
    const float x = static_cast<float>(std::pow(10.0, k));
    t.insert(t.end(), {x, std::nextafter(x, 0.0f), std::nextafter(x, inf)});
  }
  // 1.5 * 2^k: exactly representable, many of them ties at some precision
  for (int k = -149; k <= 127; ++k) t.push_back(std::ldexp(1.5f, k));
  // random mantissas at every decimal exponent, and random bit patterns (including NaN payloads)
  std::mt19937 rng(20240531);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int k = -45; k <= 38; ++k)
    for (int i = 0; i < 12; ++i) t.push_back(static_cast<float>(mantissa(rng) * std::pow(10.0, k)));
  for (int i = 0; i < 8000; ++i) t.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  // and random bit patterns of everyday magnitudes (about 1e-11 to 1e16), where the exact
  // integer paths of the writer do all the work
  for (int i = 0; i < 8000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    // The mask keeps the sign and the 23 mantissa bits, and the biased exponent is replaced by one
    // from 90 to 179. For example, bits % 90 == 37 gives 127, a magnitude from 1 up to but not
    // including 2. No infinity or NaN can arise, since those need exponent 255.
    t.push_back(std::bit_cast<float>((bits & 0x807fffffu) | ((90u + bits % 90u) << 23)));
  }

  // The size is taken before the loop because the loop appends to the same vector; testing
  // t.size() instead would never end.
  const std::size_t n = t.size();
  for (std::size_t i = 0; i < n; ++i) t.push_back(-t[i]);  // -0, -inf and -nan among them
  return t;
}

std::vector<float_form> all_forms() {
  // One default-constructed form plus four conversions with ten precisions each makes 41 forms.
  std::vector<float_form> forms = {float_form{}};
  for (char c : {'g', 'f', 'E', 'G'})
    for (int d = 0; d <= 9; ++d) forms.push_back({c, d});
  return forms;
}

TEST(NumberFormatFloat, MatchesPrintfWithWideExponent) {
  const auto values = float_table();
  int failures = 0;
  for (const float_form form : all_forms()) {
    for (const float v : values) {
      const std::string want = reference_float(v, form);
      const std::string got = format_float(v, form);
      // The counter moves on each mismatch, but only the first 20 are printed. With some 35,000
      // values under 41 forms, one broken rule could otherwise flood the log; the total is still
      // checked at the end.
      if (got != want && ++failures <= 20) {
        ADD_FAILURE() << form_name(form) << " of bits 0x" << std::hex
                      << std::bit_cast<std::uint32_t>(v) << ": got \"" << got << "\", want \""
                      << want << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(NumberFormatFloat, LiteralExpectations) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_t {
    float value;
    float_form form;
    std::string_view want;
  };
  // Exact ties go to the even digit: 0.125 gives 0.12, 2.5 gives 2 and 1.5 gives 2. Under 'g' with
  // precision 7, 1e6 has exponent 6, below the precision, and stays fixed, while 1e7 reaches it
  // and switches; 1e-5 switches because its exponent is below -4. The conversion's case also
  // decides between "inf" and "INF".
  const case_t cases[] = {
      {1e10f, {'g', 7}, "1e+010"},
      {12.5f, {'E', 3}, "1.250E+001"},
      {3.4e-5f, {'G', 2}, "3.4E-005"},
      {12.5f, {'f', 2}, "12.50"},
      {1.401298e-45f, {'g', 7}, "1.401298e-045"},
      {1e-5f, {'g', 7}, "1e-005"},
      {1e6f, {'g', 7}, "1000000"},
      {1e7f, {'g', 7}, "1e+007"},
      {-0.0f, {'g', 7}, "-0"},
      {-0.0f, {'f', 2}, "-0.00"},
      {0.125f, {'f', 2}, "0.12"},
      {2.5f, {'f', 0}, "2"},
      {1.5f, {'E', 0}, "2E+000"},
      {0.0f, {'E', 1}, "0.0E+000"},
      {FLT_MAX, {'f', 9}, "340282346638528859811704183484516925440.000000000"},
      {-FLT_MAX, {'E', 9}, "-3.402823466E+038"},
      {inf, {'g', 7}, "inf"},
      {-inf, {'f', 2}, "-inf"},
      {-inf, {'E', 3}, "-INF"},
      {inf, {'G', 3}, "INF"},
      {nan, {'g', 7}, "nan"},
      {-nan, {'f', 1}, "-nan"},
      {nan, {'E', 2}, "NAN"},
      {-nan, {'G', 2}, "-NAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_float(c.value, c.form), c.want) << form_name(c.form) << " of " << c.value;
}

// --- choose_float_form ----------------------------------------------------------------------------

TEST(NumberFormatChoose, FormsFromFormatSpec) {
  struct case_t {
    std::string_view spec;
    float_form want;
  };
  const float_form dflt{'g', 7};
  // Two shapes are accepted: F, E or M and then a digit, where M means 'G', or a point, a digit
  // and then f, E or G. Letter case counts, and bytes after a complete form are ignored, so "F2xy"
  // equals "F2". The sv suffix keeps embedded NULs in the length, which a plain C string would
  // lose.
  const case_t cases[] = {
      {"F2"sv, {'f', 2}},       {"F0"sv, {'f', 0}},      {"F9"sv, {'f', 9}},
      {"E3"sv, {'E', 3}},       {"M4"sv, {'G', 4}},      {"M0"sv, {'G', 0}},
      {".1f"sv, {'f', 1}},      {".2E"sv, {'E', 2}},     {".4G"sv, {'G', 4}},
      {".0f"sv, {'f', 0}},      {".9G\0"sv, {'G', 9}},
      {"F2\0\0"sv, {'f', 2}},   {"F2xy"sv, {'f', 2}},    {"E3 \0"sv, {'E', 3}},
      {"F2......"sv, {'f', 2}},
      // not forms
      {""sv, dflt},             {"\0\0\0\0"sv, dflt},    {"F"sv, dflt},
      {"F\0"sv, dflt},          {"FA"sv, dflt},          {"F-1"sv, dflt},
      {"f2"sv, dflt},           {"e3"sv, dflt},          {"m4"sv, dflt},
      {"G4"sv, dflt},           {"X2"sv, dflt},          {"\0F2"sv, dflt},
      {"."sv, dflt},            {".5"sv, dflt},          {".5\0"sv, dflt},
      {".4g"sv, dflt},          {".1F"sv, dflt},         {".2e"sv, dflt},
      {".f5"sv, dflt},          {"..5f"sv, dflt},        {" F2"sv, dflt},
      {".\0f"sv, dflt},
  };
  for (const auto& c : cases) {
    // An exactly sized copy, so reading past a short spec is caught by AddressSanitizer.
    std::vector<char> bytes(c.spec.begin(), c.spec.end());
    // For the empty spec the vector's data pointer may be null, so the length has to be looked at
    // before any byte.
    const float_form got = choose_float_form(std::string_view(bytes.data(), bytes.size()));
    EXPECT_EQ(got, c.want) << "spec \"" << std::string(c.spec) << "\" (" << c.spec.size()
                           << " bytes) gave " << form_name(got);
  }
}

// --- integers -------------------------------------------------------------------------------------

std::vector<std::uint64_t> u64_table() {
  std::vector<std::uint64_t> t = {0, 1, 9, 10, 11, 99, 100, 101, 255, 256, 4095, 4096, 65535, 65536,
                                  0x7fffffff, 0x80000000, 0xffffffff, 0x100000000,
                                  0x7fffffffffffffff, 0x8000000000000000, 0xfffffffffffffffe,
                                  0xffffffffffffffff};
  std::uint64_t x = 1;
  // x runs from 1 to 10^19, the largest power of ten in 64 bits. The last multiplication wraps,
  // which is defined for unsigned types, and its result is not used.
  for (int k = 0; k <= 19; ++k, x *= 10) t.insert(t.end(), {x - 1, x, x + 1});
  // Steps of four bits are the places where a hexadecimal text gains a digit: k = 8 gives 0x100
  // and 0xff.
  for (int k = 0; k < 64; k += 4) t.insert(t.end(), {std::uint64_t{1} << k, (std::uint64_t{1} << k) - 1});
  std::mt19937_64 rng(77);
  // Shifts of 0 to 63 spread the values over all bit lengths; a shift by 64 would be undefined.
  for (int i = 0; i < 200; ++i) t.push_back(rng() >> (i % 64));
  return t;
}

std::vector<std::uint32_t> u32_table() {
  std::vector<std::uint32_t> t;
  // The cast keeps the low 32 bits, so 0x100000000 becomes 0 and 0xfffffffffffffffe becomes
  // 0xfffffffe.
  for (std::uint64_t v : u64_table()) t.push_back(static_cast<std::uint32_t>(v));
  return t;
}

template <class... Args>
std::string printf_string(const char* fmt, Args... args) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, static_cast<std::size_t>(n));
}

TEST(NumberFormatInteger, DecimalMatchesPrintf) {
  for (std::uint64_t v : u64_table()) {
    // Twenty bytes is the exact need of the longest 64-bit texts: 18446744073709551615 has 20
    // digits, and INT64_MIN has 19 and a sign.
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_u64(p, v); }),
              printf_string("%" PRIu64, v));
  }
  for (std::uint32_t v : u32_table()) {
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_u32(p, v); }),
              printf_string("%" PRIu32, v));
    // Each bit pattern and its negation: covers INT32_MIN, INT32_MAX, -1, ...
    for (std::int32_t i : {static_cast<std::int32_t>(v), static_cast<std::int32_t>(0u - v)}) {
      EXPECT_EQ(run_writer(20, [&](char* p) { return write_i32(p, i); }),
                printf_string("%" PRId32, i));
    }
  }
  // The magnitude 2147483648 does not fit in an int32_t, so a writer that negated the signed value
  // would overflow here.
  EXPECT_EQ(run_writer(20, [](char* p) { return write_i32(p, INT32_MIN); }), "-2147483648");
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{-1}, INT64_MAX, INT64_MIN, std::int64_t{-4294967296}}) {
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_i64(p, i); }), printf_string("%" PRId64, i));
  }
}

// Every digit count, through its whole range: its ends and values stepped across it, and each
// leading digit with nines and with zeros after it.
TEST(NumberFormatInteger, DecimalMatchesPrintfAtEveryLength) {
  std::vector<std::uint64_t> values = {0, UINT32_MAX, UINT64_MAX};
  std::uint64_t low = 1;
  for (int digits = 1; digits <= 20; ++digits, low *= 10) {
    // `low` is the smallest number with this many digits. For 20 digits low * 10 - 1 does not fit
    // in 64 bits, so the type's maximum stands for the upper end.
    const std::uint64_t high = digits == 20 ? UINT64_MAX : low * 10 - 1;
    // Gives at most about a thousand values per length. Up to three digits the step is 1 and each
    // value is taken; for four it is 8999 / 997 + 1 = 10.
    const std::uint64_t step = (high - low) / 997 + 1;
    // Stopping at high - step keeps v + step from passing `high`. A test of v <= high would hold
    // for every v when `high` is UINT64_MAX, and the loop would not end. `high` itself is added
    // below.
    for (std::uint64_t v = low; v <= high - step; v += step) values.push_back(v);
    // With 20 digits only a leading 1 is possible, as 2 * 10^19 is above UINT64_MAX.
    for (std::uint64_t lead = 1; lead <= 9 && (digits < 20 || lead == 1); ++lead) {
      // With three digits and lead 4 these are 400, 401 and 499.
      values.insert(values.end(), {lead * low, lead * low + 1, (lead + 1) * low - 1});
    }
    values.push_back(high);
  }
  for (std::uint64_t v : values) {
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_u64(p, v); }), printf_string("%" PRIu64, v));
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_time_count(p, v); }), printf_string("%" PRIu64, v));
    // Up to INT64_MAX both the cast and the negation are representable, so the signed writer sees
    // each value with both signs.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
      for (std::int64_t i : {static_cast<std::int64_t>(v), 0 - static_cast<std::int64_t>(v)}) {
        EXPECT_EQ(run_writer(20, [&](char* p) { return write_time_count(p, i); }), printf_string("%" PRId64, i));
      }
    }
    // What follows takes 32-bit arguments; a larger value would be cut by the cast and checked as
    // another number.
    if (v > UINT32_MAX) continue;
    const auto v32 = static_cast<std::uint32_t>(v);
    const std::string text = printf_string("%" PRIu32, v32);
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_u32(p, v32); }), text);
    EXPECT_EQ(decimal_length(v32), static_cast<int>(text.size())) << v32;
    // The fixed-width writers take only values that fit their digits and pad with leading zeros:
    // 42 becomes "00000042". The buffer is exactly that wide, with no room for a ninth character.
    if (v32 < 100000000) {
      EXPECT_EQ(run_writer(8, [&](char* p) { return write_8digits(p, v32); }), printf_string("%08" PRIu32, v32));
    }
    if (v32 < 1000000000) {
      EXPECT_EQ(run_writer(9, [&](char* p) { return write_9digits(p, v32); }), printf_string("%09" PRIu32, v32));
    }
  }
  // INT64_MIN cannot come from the loop above, where negating INT64_MAX stops one short of it.
  for (std::int64_t i : {INT64_MIN, INT64_MIN + 1, std::int64_t{-999999999999999999}, std::int64_t{-100000000}}) {
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_i64(p, i); }), printf_string("%" PRId64, i));
    EXPECT_EQ(run_writer(20, [&](char* p) { return write_time_count(p, i); }), printf_string("%" PRId64, i));
  }
}

TEST(NumberFormatInteger, PaddedMatchesPrintf) {
  for (std::uint32_t v : u32_table()) {
    // The widths surround 10, the most digits a uint32_t has, and end at 20, which fills the
    // buffer. A width below the number's length cuts nothing: 12345 at width 3 keeps its five
    // digits.
    for (int width : {0, 1, 2, 3, 5, 9, 10, 11, 20}) {
      EXPECT_EQ(run_writer(20, [&](char* p) { return write_u32_padded(p, v, width, ' '); }),
                printf_string("%*" PRIu32, width, v))
          << "width " << width;
      EXPECT_EQ(run_writer(20, [&](char* p) { return write_u32_padded(p, v, width, '0'); }),
                printf_string("%0*" PRIu32, width, v))
          << "width " << width;
    }
  }
}

TEST(NumberFormatInteger, HexMatchesPrintf) {
  for (std::uint64_t v : u64_table()) {
    // A 64-bit value has at most 16 hexadecimal digits, so 15, 16 and 17 lie around that limit.
    // Width 0 still has to give "0" for zero, as printf does.
    for (int width : {0, 1, 2, 4, 8, 15, 16, 17, 20}) {
      EXPECT_EQ(run_writer(20, [&](char* p) { return write_hex(p, v, width); }),
                printf_string("%0*" PRIx64, width, v))
          << "width " << width;
    }
  }
}

}  // namespace
}  // namespace kwz
