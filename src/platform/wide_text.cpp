/*
 * Converts text between UTF-8, UTF-16 units and code points. Both conversions from UTF-8 walk the
 * text through one decoder, which marks bytes that start no sequence, and each caller chooses what
 * such a byte becomes. The way back joins surrogate pairs and encodes each resulting code point.
 */
#include "platform/wide_text.h"

namespace kwz {

namespace {

constexpr char32_t replacement = 0xFFFD;

struct decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The code point that starts at text[i]: a sequence of the shortest form, surrogates included
// (the generalised form), else the first byte alone, not valid.
decoded decode_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t c = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1Fu;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0Fu;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return {lead, 1, false};
  }
  // Needs i < text.size(), so the subtraction cannot wrap; a sequence cut off by the end of the
  // text yields its lead byte alone.
  if (text.size() - i < length) return {lead, 1, false};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {lead, 1, false};
    // Each following byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    c = (c << 6) | (next & 0x3Fu);
  }
  // C0 80 decodes to 0, below 0x80, and F4 90 80 80 to 0x110000; both are refused, and decoding
  // resumes at the second byte.
  if (c < smallest || c > 0x10FFFF) return {lead, 1, false};
  return {c, length, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // A lone surrogate takes this branch too: D800 becomes ED A0 80, which decode_at accepts
    // again.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls take(d) for each code point of the text, in order.
template <typename Take>
void for_each_decoded(std::string_view text, Take take) {
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decode_at(text, i);
    // The length is at least 1 even for a bad byte, so the loop ends.
    i += d.length;
    take(d);
  }
}

}  // namespace

std::string utf8_of(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more units than it has bytes, four bytes
  // giving two.
  out.reserve(text.size());
  for_each_decoded(text, [&out](const decoded& d) {
    const char32_t c = d.valid ? d.code_point : replacement;
    if (c >= 0x10000) {
      // The reverse of the joining in utf8_of: 0x1F600 less 0x10000 is 0xF600, which splits into
      // D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  });
  return out;
}

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // For an invalid item code_point holds the raw byte, so FF becomes 0x1100FF.
  for_each_decoded(text, [&out](const decoded& d) { out += d.valid ? d.code_point : not_utf8_base + d.code_point; });
  return out;
}

}  // namespace kwz
