// The JSON pieces: strings (Latin-1 texts and file names), floats that read back bit for bit,
// timestamps and durations to the microsecond.
#include "render/json_text.h"

#include "support/utc_calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

namespace kwz {
namespace {

using namespace std::string_literals;

constexpr char sentinel = '\x7f';

// The text a writer puts down, checking that it stays inside `room` and writes nothing past its end.
template <typename Writer>
std::string written(std::size_t room, Writer write) {
  std::string buf(room + 16, sentinel);
  char* end = write(buf.data());
  EXPECT_GE(end, buf.data());
  EXPECT_LE(end, buf.data() + room);
  for (char* q = end; q < buf.data() + buf.size(); ++q) EXPECT_EQ(*q, sentinel) << "wrote past the end";
  return std::string(buf.data(), end);
}

std::string latin1(std::string_view s) {
  return written(json_string_max(s.size()), [&](char* p) { return write_json_latin1(p, s); });
}
std::string name(std::string_view s) {
  return written(json_string_max(s.size()), [&](char* p) { return write_json_name(p, s); });
}
std::string real(float v) {
  return written(json_float_max, [&](char* p) { return write_json_float(p, v); });
}
std::string timestamp(std::uint64_t v) {
  thread_local date_cache dates('-');
  return written(json_time_max, [&](char* p) { return write_json_timestamp(p, v, dates); });
}
std::string duration(std::uint64_t v) {
  return written(json_time_max, [&](char* p) { return write_json_duration(p, v); });
}

// The code points of a JSON string as RFC 8259 reads it (escapes and UTF-8), or {0xFFFFFFFF}
// when it is not a well-formed string.
std::u32string code_points(const std::string& json) {
  const std::u32string bad = {0xffffffff};
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return bad;
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(json.data());
  const std::size_t n = json.size() - 1;
  for (std::size_t i = 1; i < n;) {
    const unsigned char b = s[i];
    if (b == '"' || b < 0x20 || b == 0x7f) return bad;  // must have been escaped (0x7F: this output's rule)
    if (b == '\\') {
      if (i + 1 >= n) return bad;
      const char e = static_cast<char>(s[i + 1]);
      const std::string singles = "\"\\/bfnrt", values = "\"\\/\b\f\n\r\t";
      if (const std::size_t k = singles.find(e); k != std::string::npos) {
        out += static_cast<char32_t>(values[k]);
        i += 2;
      } else if (e == 'u' && i + 5 < n) {
        out += static_cast<char32_t>(std::stoul(json.substr(i + 2, 4), nullptr, 16));
        i += 6;
      } else {
        return bad;
      }
    } else if (b < 0x80) {
      out += b;
      ++i;
    } else {
      const int length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
      if (length == 0 || i + length > n) return bad;
      char32_t c = b & (0x7f >> length);
      for (int k = 1; k < length; ++k) {
        if ((s[i + k] & 0xc0) != 0x80) return bad;
        c = (c << 6) | (s[i + k] & 0x3f);
      }
      out += c;
      i += length;
    }
  }
  return out;
}

TEST(JsonText, Latin1Strings) {
  struct row {
    std::string bytes;
    const char* json;
  };
  const row rows[] = {
      {"", "\"\""},
      {"RUN", "\"RUN\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\tb\nc\rd\be\ff", "\"a\\tb\\nc\\rd\\be\\ff\""},
      {"\x01\x1f\x7f"s, "\"\\u0001\\u001f\\u007f\""},
      {"\0x"s, "\"\\u0000x\""},  // the caller cuts texts at their NUL; a NUL given is escaped
      {"caf\xe9 \xb0" "C \xff\x80", "\"caf\xc3\xa9 \xc2\xb0" "C \xc3\xbf\xc2\x80\""},
      {"/</", "\"/</\""},
  };
  for (const row& r : rows) EXPECT_EQ(latin1(r.bytes), r.json) << r.bytes;
}

TEST(JsonText, EveryByteReadsBackAsItsLatin1CodePoint) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string json = latin1(all);
  std::u32string expected;
  for (int b = 0; b < 256; ++b) expected += static_cast<char32_t>(b);
  EXPECT_EQ(code_points(json), expected);
  // The room stated is the room needed: every control byte in a row takes six bytes.
  EXPECT_EQ(latin1(std::string(40, '\x01')).size(), json_string_max(40));
}

TEST(JsonText, NamesKeepValidUtf8AndTakeOtherBytesAsLatin1) {
  struct row {
    const char* what;
    std::string bytes;
    std::u32string expected;
  };
  const row rows[] = {
      {"ASCII", "logs/a.kwz", U"logs/a.kwz"},
      {"two-byte form", "caf\xc3\xa9.kwz", U"caf\u00e9.kwz"},
      {"three-byte form", "\xe2\x82\xac.kwz", U"\u20ac.kwz"},
      {"four-byte form", "\xf0\x9f\x98\x80", U"\U0001F600"},
      {"largest code point", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
      {"Latin-1 byte alone", "caf\xe9.kwz", U"caf\u00e9.kwz"},
      {"lone continuation byte", "\x80x", U"\u0080x"},
      {"overlong two-byte form", "\xc0\xaf", U"\u00c0\u00af"},
      {"overlong three-byte form", "\xe0\x80\xaf", U"\u00e0\u0080\u00af"},
      {"surrogate", "\xed\xa0\x80", U"\u00ed\u00a0\u0080"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", U"\u00f4\u0090\u0080\u0080"},
      {"lead byte F5", "\xf5\x80\x80\x80", U"\u00f5\u0080\u0080\u0080"},
      {"cut at the end", "a\xe2\x82", U"a\u00e2\u0082"},
      {"cut before ASCII", "\xe2\x82z", U"\u00e2\u0082z"},
      {"controls and quotes", "a\"\\\n", U"a\"\\\n"},
  };
  for (const row& r : rows) EXPECT_EQ(code_points(name(r.bytes)), r.expected) << r.what;
  EXPECT_EQ(name("\xe2\x82\xac"), "\"\xe2\x82\xac\"");  // copied as it is, not escaped
}

// U+0085, U+2028 and U+2029 end lines for some line splitters, so both writers escape them
// however they come, within the room they state; their neighbours are kept as they are.
TEST(JsonText, LineEndsBeyondAsciiAreEscaped) {
  struct row {
    const char* what;
    std::string bytes;
    std::string as_latin1, as_name;
  };
  std::string forty;  // six bytes for each of 40 input bytes: the room stated, all of it
  for (int i = 0; i < 40; ++i) forty += "\\u0085";
  const row rows[] = {
      {"Latin-1 NEXT LINE", "a\x85" "b", "\"a\\u0085b\"", "\"a\\u0085b\""},
      {"NEXT LINE in UTF-8", "\xc2\x85", "\"\xc3\x82\\u0085\"", "\"\\u0085\""},
      {"LINE SEPARATOR", "\xe2\x80\xa8", "\"\xc3\xa2\xc2\x80\xc2\xa8\"", "\"\\u2028\""},
      {"PARAGRAPH SEPARATOR", "x\xe2\x80\xa9", "\"x\xc3\xa2\xc2\x80\xc2\xa9\"", "\"x\\u2029\""},
      {"neighbours", "\x84\x86\xc2\x84\xe2\x80\xa7\xe2\x80\xaa",
       "\"\xc2\x84\xc2\x86\xc3\x82\xc2\x84\xc3\xa2\xc2\x80\xc2\xa7\xc3\xa2\xc2\x80\xc2\xaa\"",
       "\"\xc2\x84\xc2\x86\xc2\x84\xe2\x80\xa7\xe2\x80\xaa\""},
      {"cut LINE SEPARATOR", "\xe2\x80", "\"\xc3\xa2\xc2\x80\"", "\"\xc3\xa2\xc2\x80\""},
      {"every byte escaped", std::string(40, '\x85'), "\"" + forty + "\"", "\"" + forty + "\""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(latin1(r.bytes), r.as_latin1) << r.what;
    EXPECT_EQ(name(r.bytes), r.as_name) << r.what;
  }
}

TEST(JsonText, FloatsByExample) {
  struct row {
    std::uint32_t bits;
    const char* json;
  };
  const row rows[] = {
      {std::bit_cast<std::uint32_t>(1.0f), "1.0"},
      {std::bit_cast<std::uint32_t>(-0.0f), "-0.0"},
      {std::bit_cast<std::uint32_t>(0.0f), "0.0"},
      {std::bit_cast<std::uint32_t>(12.5f), "12.5"},
      {std::bit_cast<std::uint32_t>(0.1f), "0.1"},
      {std::bit_cast<std::uint32_t>(100.0f), "100.0"},
      {std::bit_cast<std::uint32_t>(16777216.0f), "16777216.0"},
      {std::bit_cast<std::uint32_t>(1e30f), "1e+30"},
      {std::bit_cast<std::uint32_t>(1e-7f), "1e-07"},
      {std::bit_cast<std::uint32_t>(101325.0f), "101325.0"},
      {0x00000001, "1e-45"},             // the smallest subnormal
      {0x00800000, "1.1754944e-38"},     // the smallest normal
      {0x7f7fffff, "3.4028235e+38"},     // the largest
      {0xff7fffff, "-3.4028235e+38"},
      {0x7f800000, "\"Infinity\""},
      {0xff800000, "\"-Infinity\""},
      {0x7fc00000, "\"NaN\""},
      {0x7f800001, "\"NaN\""},           // a signalling NaN
      {0xffc00001, "\"-NaN\""},
  };
  for (const row& r : rows) EXPECT_EQ(real(std::bit_cast<float>(r.bits)), r.json) << std::hex << r.bits;
}

// Each form at its ends: the digits before and after the point, the zeros after "0.", one digit
// and nine, the fixed form against the exponent form where one of them is one byte shorter or
// both are as long, and whole numbers beyond 32 bits.
TEST(JsonText, FloatsAtTheFormSwitches) {
  struct row {
    std::uint32_t bits;
    const char* json;
  };
  const row rows[] = {
      {0x3f000000, "0.5"},             // the shortest text with a point, three bytes
      {0x3d4ccccd, "0.05"},
      {0x3a83126f, "0.001"},           // two zeros after "0.": as long as 1e-03, fixed at a tie
      {0x38d1b717, "1e-04"},           // 0.0001 would be one byte longer
      {0x3901725b, "0.00012345"},      // three zeros
      {0x3901742d, "0.00012345678"},
      {0x38d1b732, "0.000100000194"},  // three zeros and nine digits, the longest fixed form
      {0x37d1b717, "2.5e-05"},
      {0x38d1b716, "9.999999e-05"},
      {0x388bcf65, "6.666667e-05"},
      {0x3fc00000, "1.5"},             // one digit on either side of the point
      {0x3dfcd6de, "0.1234567"},
      {0x3eaaaaab, "0.33333334"},
      {0x4640e6b7, "12345.679"},
      {0x47f12065, "123456.79"},
      {0x4996b43c, "1234567.5"},       // seven digits before the point, one after
      {0x41230db4, "10.1908455"},      // nine digits
      {0x47c35000, "1e+05"},           // 100000.0 would be longer
      {0x49742400, "1e+06"},
      {0x505f8476, "1.5e+10"},
      {0x56b60779, "1.00071606e+14"},  // nine digits in exponent form
      {0x4ceb79a3, "123456792.0"},     // the float's exact value, where the fixed form is shorter
      {0x4e9329f3, "1234499968.0"},
      {0x50000026, "8589973504.0"},    // beyond 32 bits
      {0x00000002, "3e-45"},
      {0x80000002, "-3e-45"},
      {0xbf000000, "-0.5"},
  };
  for (const row& r : rows) EXPECT_EQ(real(std::bit_cast<float>(r.bits)), r.json) << std::hex << r.bits;
}

// The fewest significant digits (1..9) of a decimal that reads back as v.
int shortest_digits(float v) {
  for (int n = 1; n < 9; ++n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) return n;
  }
  return 9;
}

int significant_digits(const std::string& s) {
  const std::string mantissa = s.substr(0, s.find('e'));
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  digits = digits.substr(first);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return static_cast<int>(digits.size());
}

TEST(JsonText, FloatsReadBackBitForBitAndAreShortest) {
  // (Run over all 2^32 patterns once, against std::to_chars: no difference.)
  // Bit patterns over every exponent and sign, stepping through the 32-bit space.
  int checked = 0;
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 21477) {
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(f)) continue;
    const std::string s = real(f);
    ASSERT_NE(s.find_first_of(".e"), std::string::npos) << s;
    ASSERT_EQ(s.find_first_not_of("0123456789.e+-"), std::string::npos) << s;
    // The text of std::to_chars, which picks the same shortest digits and the shorter form.
    char reference[64];
    char* end = std::to_chars(reference, reference + 60, f).ptr;
    if (std::find_if(reference, end, [](char c) { return c == '.' || c == 'e'; }) == end) end = std::copy_n(".0", 2, end);
    ASSERT_EQ(s, std::string(reference, end));
    const float back = std::strtof(s.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), static_cast<std::uint32_t>(bits)) << s;
    if (s.find('e') == std::string::npos && s.ends_with(".0")) {
      // A whole number in fixed form, where that is the shorter text, shows the float's exact value.
      ASSERT_EQ(std::strtod(s.c_str(), nullptr), static_cast<double>(f)) << s;
    } else {
      ASSERT_LE(significant_digits(s), shortest_digits(f)) << s;
    }
    ++checked;
  }
  EXPECT_GT(checked, 190000);
}

TEST(JsonText, Timestamps) {
  constexpr std::uint64_t us_per_day = 86'400'000'000;
  struct row {
    std::uint64_t value;
    const char* json;
  };
  const row rows[] = {
      {0, "\"1989-01-01T00:00:00.000000\""},
      {1, "\"1989-01-01T00:00:00.000001\""},
      {999'999, "\"1989-01-01T00:00:00.999999\""},  // never rounded
      {59 * us_per_day + 3'723'000'050, "\"1989-03-01T01:02:03.000050\""},
      {timestamp_limit - 1, "\"3001-01-01T20:59:59.999999\""},
      {timestamp_limit, "null"},
      {~std::uint64_t{0}, "null"},
  };
  for (const row& r : rows) EXPECT_EQ(timestamp(r.value), r.json) << r.value;
}

TEST(JsonText, TimestampsAgreeWithTheSystemCalendar) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> any(0, timestamp_limit - 1);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t value = i % 2 ? any(random) : any(random) % (100 * 366 * 86'400'000'000ull);
    const std::time_t seconds = static_cast<std::time_t>(value / 1'000'000 + 599'616'000);
    std::tm tm{};
    ASSERT_TRUE(test::utc_calendar(seconds, tm));
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"%04d-%02d-%02dT%02d:%02d:%02d.%06u\"", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<unsigned>(value % 1'000'000));
    ASSERT_EQ(timestamp(value), expected) << value;
  }
}

TEST(JsonText, Durations) {
  struct row {
    std::uint64_t value;
    const char* json;
  };
  const row rows[] = {
      {0, "0.000000"},
      {1, "0.000001"},
      {3'723'000'000, "3723.000000"},
      {400ull * 86'400'000'000 + 999'999, "34560000.999999"},
      {~std::uint64_t{0}, "18446744073709.551615"},
  };
  for (const row& r : rows) EXPECT_EQ(duration(r.value), r.json) << r.value;
}

}  // namespace
}  // namespace kwz
