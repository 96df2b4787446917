#include "render/html_text.h"

#include "render/put.h"
#include "render/utf8.h"

namespace kwz {

namespace {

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

// Text as HTML: the markup characters as references, control bytes as their pictures.
struct html_escape {
  static char* ascii(char* p, unsigned char b) { return put_ascii(p, b); }
  static char* high(char* p, unsigned char b) { return latin1_high(p, b); }
  static char* sequence(char* p, const unsigned char* s, std::size_t length) { return kept_sequence(p, s, length); }
};

}  // namespace

char* write_html_latin1(char* p, std::string_view bytes) { return write_latin1_text<html_escape>(p, bytes); }

char* write_html_name(char* p, std::string_view bytes) { return write_name_text<html_escape>(p, bytes); }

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
