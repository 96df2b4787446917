// How the text writers of every form (JSON, CSV, HTML) read the bytes they are given, once: a
// log file's texts byte by byte as Latin-1, a name the system gave (a file name, a key from the
// command line) as UTF-8 where it is valid (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) and as Latin-1 elsewhere. Each form brings its escape, a type of three static
// functions that write one piece at p and return the end:
//   ascii(p, b)             a byte below 0x80
//   high(p, b)              a byte from 0x80 up taken as Latin-1 (latin1_high: its UTF-8 form)
//   sequence(p, s, length)  a valid UTF-8 sequence of 2 to 4 bytes (kept_sequence: as it is)
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kwz {

// The length of the valid UTF-8 sequence at s[0..n), n > 0 and s[0] >= 0x80; 0 when it is not one.
inline std::size_t utf8_sequence(const unsigned char* s, std::size_t n) {
  const unsigned char lead = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong forms
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((s[i] & 0xc0) != 0x80) return 0;
  }
  return length;
}

// A Latin-1 byte from 0x80 up as its two-byte UTF-8 form.
inline char* latin1_high(char* p, unsigned char b) {
  *p++ = static_cast<char>(0xc0 | (b >> 6));
  *p++ = static_cast<char>(0x80 | (b & 0x3f));
  return p;
}

// A valid UTF-8 sequence as it is.
inline char* kept_sequence(char* p, const unsigned char* s, std::size_t length) {
  std::memcpy(p, s, length);
  return p + length;
}

// Bytes taken as Latin-1, each written by the form's escape.
template <typename Escape>
inline char* write_latin1_text(char* p, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    p = b < 0x80 ? Escape::ascii(p, b) : Escape::high(p, b);
  }
  return p;
}

// A name as the system gave it: its valid UTF-8 sequences kept for the escape's `sequence`, every
// other byte taken as Latin-1.
template <typename Escape>
inline char* write_name_text(char* p, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      p = Escape::ascii(p, s[i++]);
    } else if (const std::size_t length = utf8_sequence(s + i, n - i); length > 0) {
      p = Escape::sequence(p, s + i, length);
      i += length;
    } else {
      p = Escape::high(p, s[i++]);
    }
  }
  return p;
}

}  // namespace kwz
