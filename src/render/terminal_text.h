// Texts for a terminal, where a control byte would act (retitle the window, write the clipboard,
// move the cursor) instead of showing: each control byte becomes '?', as `ls` shows such a name.
// '?' rather than caret or \x notation: one byte for one byte, so that the fixed-width fields
// keep their widths, and no stand-in reads as a sequence of the text's own bytes. Controls are
// the C0 range but TAB, DEL, and the C1 range: in a log file's text taken as Latin-1 the bytes
// 0x80 to 0x9F, in a name as the system gave it U+0080 to U+009F (and a byte 0x80 to 0x9F that
// is no part of UTF-8). Every other byte stays as it is, so the result is never longer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "render/utf8.h"

namespace kwz {

struct terminal_escape {
  static char* ascii(char* p, unsigned char b) {
    *p++ = (b < 0x20 && b != '\t') || b == 0x7f ? '?' : static_cast<char>(b);
    return p;
  }
  static char* high(char* p, unsigned char b) {
    *p++ = b < 0xa0 ? '?' : static_cast<char>(b);
    return p;
  }
  static char* sequence(char* p, const unsigned char* s, std::size_t length) {
    if (length == 2 && s[0] == 0xc2 && s[1] < 0xa0) {
      *p++ = '?';
      return p;
    }
    return kept_sequence(p, s, length);
  }
};

// A log file's text (Latin-1) for a terminal: at most bytes.size() bytes at p.
inline char* write_terminal_latin1(char* p, std::string_view bytes) { return write_latin1_text<terminal_escape>(p, bytes); }
// A name as the system gave it (UTF-8 where valid) for a terminal: at most bytes.size() bytes.
inline char* write_terminal_name(char* p, std::string_view bytes) { return write_name_text<terminal_escape>(p, bytes); }

inline std::string terminal_latin1(std::string_view bytes) {
  std::string text(bytes.size(), '\0');
  text.resize(static_cast<std::size_t>(write_terminal_latin1(text.data(), bytes) - text.data()));
  return text;
}
inline std::string terminal_name(std::string_view bytes) {
  std::string text(bytes.size(), '\0');
  text.resize(static_cast<std::size_t>(write_terminal_name(text.data(), bytes) - text.data()));
  return text;
}

}  // namespace kwz
