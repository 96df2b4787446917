#include "render/csv_text.h"

#include "render/utf8.h"

namespace kwz {

namespace {

bool needs_quotes(std::string_view bytes) { return bytes.find_first_of(",\"\r\n") != std::string_view::npos; }

// A field's bytes: a double quote doubled, every other byte as it is read.
struct csv_escape {
  static char* ascii(char* p, unsigned char b) {
    if (b == '"') *p++ = '"';
    *p++ = static_cast<char>(b);
    return p;
  }
  static char* high(char* p, unsigned char b) { return latin1_high(p, b); }
  static char* sequence(char* p, const unsigned char* s, std::size_t length) { return kept_sequence(p, s, length); }
};

}  // namespace

char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote) {
  const bool quoted = always_quote || needs_quotes(bytes);
  if (quoted) *p++ = '"';
  p = write_latin1_text<csv_escape>(p, bytes);
  if (quoted) *p++ = '"';
  return p;
}

char* write_csv_name(char* p, std::string_view bytes) {
  const bool quoted = needs_quotes(bytes);
  if (quoted) *p++ = '"';
  p = write_name_text<csv_escape>(p, bytes);
  if (quoted) *p++ = '"';
  return p;
}

}  // namespace kwz
