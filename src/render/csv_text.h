// The pieces of CSV text (RFC 4180) the table is made of: fields of the bytes a log file or the
// command line holds, quoted only where a field needs it. Writers put their text at p and return
// the end; each states how much room it needs.
#pragma once

#include <cstddef>
#include <string_view>

namespace kwz {

// Room for a field of n bytes: two quotes and at most two bytes per byte (a doubled quote, or
// the UTF-8 form of a Latin-1 byte).
constexpr std::size_t csv_field_max(std::size_t n) { return 2 * n + 2; }

// A field of bytes taken as Latin-1 (0x80 to 0xFF become their two-byte UTF-8 forms), between
// double quotes when it holds a comma, a double quote (doubled inside), a CR or an LF, or when
// `always_quote` is set; nothing is dropped or replaced.
char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote = false);

// A field of a name as the system gave it: kept where it is valid UTF-8, every other byte taken
// as Latin-1; quoted as above.
char* write_csv_name(char* p, std::string_view bytes);

// A text cell beyond RFC 4180. For a spreadsheet: a text that begins with '=', '+', '-', '@',
// TAB or CR gets a leading "'" (inside the quotes, where it has them), so that the spreadsheet
// takes it as the text it is and never as a formula; it reads the "'" as that mark and shows the
// text without it. For a terminal: each control byte as '?' (render/terminal_text.h), LF and CR
// of a quoted cell too. Room: csv_field_max(n) + 1.
struct csv_cell_form {
  bool spreadsheet = false;
  bool terminal = false;
};
char* write_csv_latin1(char* p, std::string_view bytes, bool always_quote, csv_cell_form form);
char* write_csv_name(char* p, std::string_view bytes, csv_cell_form form);

}  // namespace kwz
