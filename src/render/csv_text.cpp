/*
 * Writes CSV fields straight into the caller's buffer, which must already have csv_field_max room
 * for the input. Both writers scan for special characters first, since the opening quote goes out
 * before the content.
 */
#include "render/csv_text.h"

#include <cstring>

#include "render/utf8.h"

namespace kwz {

namespace {

bool needs_quotes(std::string_view bytes) { return bytes.find_first_of(",\"\r\n") != std::string_view::npos; }

// Turns one Latin-1 byte into one or two output bytes: E9 becomes C3 A9.
inline char* put_byte(char* p, unsigned char b) {
  if (b == '"') {
    *p++ = '"';
    *p++ = '"';
  } else if (b < 0x80) {
    *p++ = static_cast<char>(b);
  } else {
    *p++ = static_cast<char>(0xc0 | (b >> 6));
    *p++ = static_cast<char>(0x80 | (b & 0x3f));
  }
  return p;
}

}  // namespace

char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote) {
  const bool quoted = always_quote || needs_quotes(bytes);
  if (quoted) *p++ = '"';
  for (const char c : bytes) p = put_byte(p, static_cast<unsigned char>(c));
  if (quoted) *p++ = '"';
  return p;
}

char* write_csv_name(char* p, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const bool quoted = needs_quotes(bytes);
  if (quoted) *p++ = '"';
  for (std::size_t i = 0; i < n;) {
    if (s[i] >= 0x80) {
      // With length 0 the byte falls through to put_byte as Latin-1, and the next byte is tried
      // afresh.
      if (const std::size_t length = utf8_sequence(s + i, n - i); length > 0) {
        std::memcpy(p, s + i, length);
        p += length;
        i += length;
        continue;
      }
    }
    p = put_byte(p, s[i++]);
  }
  if (quoted) *p++ = '"';
  return p;
}

}  // namespace kwz
