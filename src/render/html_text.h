// The pieces of HTML text the page is made of: texts from a log file or the command line as
// character data or attribute values, and JSON text made safe for a data block inside a
// <script type="application/json"> element. Writers put their text at p (no terminator) and
// return the end; each states how much room it needs.
#pragma once

#include <cstddef>
#include <string_view>

namespace kwz {

// Room for the HTML text of n bytes: at most six bytes per byte ("&quot;").
constexpr std::size_t html_text_max(std::size_t n) { return 6 * n; }

// Bytes taken as Latin-1, as HTML text that is safe as character data and inside a quoted
// attribute value: '&', '<', '>', '"' and '\'' become references; control bytes become the
// symbols of the Control Pictures block (U+2400 + byte, U+2421 for 0x7F), so that a tab or a
// carriage return stays visible; 0x80 to 0xFF become their two-byte UTF-8 forms.
char* write_html_latin1(char* p, std::string_view bytes);

// A name as the system gave it, as above, but kept where it is valid UTF-8 and every other byte
// taken as Latin-1.
char* write_html_name(char* p, std::string_view bytes);

// Room for write_script_json of n bytes: at most six bytes per byte ("\u003c").
constexpr std::size_t script_json_max(std::size_t n) { return 6 * n; }

// JSON text as the content of a data block: every '<' written as \u003c, so that neither
// "</script" nor "<!--" can occur in it. '<' stands only inside strings in JSON, where the
// escape reads back as the same character; every other byte is copied.
char* write_script_json(char* p, std::string_view json);

}  // namespace kwz
