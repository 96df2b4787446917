/*
 * Writes one CSV cell at p, in room the caller provides, and returns the new end. Whether to quote
 * is settled first, from the raw bytes; then a text writer walks them, with an escape struct as
 * its template argument deciding what each piece becomes. The overloads that take a form go
 * through write_cell, the plain ones straight to csv_escape.
 */
#include "render/csv_text.h"

#include "render/terminal_text.h"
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

// The same for a terminal: a control byte as '?' (a quote doubled still).
struct csv_terminal_escape {
  static char* ascii(char* p, unsigned char b) { return b == '"' ? csv_escape::ascii(p, b) : terminal_escape::ascii(p, b); }
  // 0x80 to 0x9f are control characters in Latin-1, so they go the terminal's way; from 0xa0 on
  // they print.
  static char* high(char* p, unsigned char b) { return b < 0xa0 ? terminal_escape::high(p, b) : latin1_high(p, b); }
  static char* sequence(char* p, const unsigned char* s, std::size_t length) {
    return terminal_escape::sequence(p, s, length);
  }
};

// Where a spreadsheet would take a text as a formula (or strip its lead).
bool formula_lead(std::string_view bytes) {
  return !bytes.empty() && std::string_view("=+-@\t\r").find(bytes.front()) != std::string_view::npos;
}

template <bool name>
char* write_cell(char* p, std::string_view bytes, bool always_quote, csv_cell_form form) {
  // Judged before escaping, so a line feed that the terminal form replaces still brings its
  // quotes.
  const bool quoted = always_quote || needs_quotes(bytes);
  if (quoted) *p++ = '"';
  // The mark follows the opening quote and calls for none itself: =A1,5 becomes "'=A1,5". It is
  // the one byte beyond csv_field_max.
  if (form.spreadsheet && formula_lead(bytes)) *p++ = '\'';
  if constexpr (name) {
    p = form.terminal ? write_name_text<csv_terminal_escape>(p, bytes) : write_name_text<csv_escape>(p, bytes);
  } else {
    p = form.terminal ? write_latin1_text<csv_terminal_escape>(p, bytes) : write_latin1_text<csv_escape>(p, bytes);
  }
  if (quoted) *p++ = '"';
  return p;
}

}  // namespace

char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote, csv_cell_form form) {
  return write_cell<false>(p, bytes, always_quote, form);
}

char* write_csv_name(char* p, std::string_view bytes, csv_cell_form form) {
  return write_cell<true>(p, bytes, false, form);
}

char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote) {
  const bool quoted = always_quote || needs_quotes(bytes);
  if (quoted) *p++ = '"';
  p = write_latin1_text<csv_escape>(p, bytes);
  if (quoted) *p++ = '"';
  return p;
}

// A name's quotes cannot be forced, so an empty one gets none.
char* write_csv_name(char* p, std::string_view bytes) {
  const bool quoted = needs_quotes(bytes);
  if (quoted) *p++ = '"';
  p = write_name_text<csv_escape>(p, bytes);
  if (quoted) *p++ = '"';
  return p;
}

}  // namespace kwz
