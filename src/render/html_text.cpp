/*
 * Escapes bytes into a caller's buffer in one forward pass: each helper writes at p and returns
 * the new end, where the next write starts. No room is checked here, so the caller must reserve
 * the header's maximum first. The two HTML writers differ only in bytes from 0x80 up.
 */
#include "render/html_text.h"

#include <cstring>

#include "render/utf8.h"

namespace kwz {

namespace {

template <std::size_t n>
char* put(char* p, const char (&literal)[n]) {
  // n counts the literal's terminating zero: "&lt;" has n = 5 and moves p by 4.
  std::memcpy(p, literal, n - 1);
  return p + (n - 1);
}

// One byte below 0x80 (room: 6 bytes).
char* put_ascii(char* p, unsigned char b) {
  switch (b) {
    case '&': return put(p, "&amp;");
    case '<': return put(p, "&lt;");
    case '>': return put(p, "&gt;");
    case '"': return put(p, "&quot;");
    case '\'': return put(p, "&#39;");
    default: break;
  }
  // Line feeds are included: 0x0A becomes E2 90 8A, so no line break reaches the output.
  if (b < 0x20 || b == 0x7f) {
    // U+2400 + b, or U+2421 for DEL: E2 90 80+b, E2 90 A1.
    const unsigned char low = b == 0x7f ? 0xa1 : static_cast<unsigned char>(0x80 + b);
    *p++ = static_cast<char>(0xe2);
    *p++ = static_cast<char>(0x90);
    *p++ = static_cast<char>(low);
    return p;
  }
  *p++ = static_cast<char>(b);
  return p;
}

// Two bytes for 0x80 to 0xFF: 0xE9 gives C3 A9.
char* put_latin1_high(char* p, unsigned char b) {
  *p++ = static_cast<char>(0xc0 | (b >> 6));
  *p++ = static_cast<char>(0x80 | (b & 0x3f));
  return p;
}

}  // namespace

char* write_html_latin1(char* p, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    p = b < 0x80 ? put_ascii(p, b) : put_latin1_high(p, b);
  }
  return p;
}

char* write_html_name(char* p, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      p = put_ascii(p, s[i++]);
    } else if (const std::size_t length = utf8_sequence(s + i, n - i); length > 0) {
      std::memcpy(p, s + i, length);
      p += length;
      i += length;
    } else {
      // Takes one byte only, so a valid sequence starting at the next byte is still recognised.
      p = put_latin1_high(p, s[i++]);
    }
  }
  return p;
}

char* write_script_json(char* p, std::string_view json) {
  for (const char c : json) {
    if (c == '<') {
      p = put(p, "\\u003c");
    } else {
      *p++ = c;
    }
  }
  return p;
}

}  // namespace kwz
