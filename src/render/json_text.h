// The pieces of JSON text the machine-readable output is made of: strings of the bytes a log
// file or the command line holds, floats that read back as the same 32-bit value, timestamps
// and durations to the microsecond. Writers put their text at p (no terminator) and return the
// end; each states how much room it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/time_format.h"

namespace kwz {

// Room for a JSON string of n bytes: two quotes and at most six bytes per byte ("\u001f").
constexpr std::size_t json_string_max(std::size_t n) { return 6 * n + 2; }

// A JSON string of bytes taken as Latin-1: 0x80 to 0xFF become their two-byte UTF-8 forms; '"',
// '\', control bytes and 0x7F are escaped (\n, \t, ... or \u00XX), and so is 0x85 (U+0085, NEXT
// LINE: a line end to some line splitters). Nothing is dropped or replaced.
char* write_json_latin1(char* p, std::string_view bytes);

// A JSON string of a name as the system gave it: kept where it is valid UTF-8 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), every other byte taken as Latin-1;
// escapes as above, and U+0085, U+2028 and U+2029 as \u0085, \u2028 and \u2029 however they come.
char* write_json_name(char* p, std::string_view bytes);

// Room for write_json_float ("-1.1754944e-38" is the longest, 14 bytes).
inline constexpr std::size_t json_float_max = 32;
// The shortest decimal that reads back as the same float, always with a fraction or an exponent
// ("1.0", "-0.0", "1e+30", "1e-07"), so that every reader takes it for a float; a non-finite
// value as one of the strings "NaN", "-NaN", "Infinity", "-Infinity".
char* write_json_float(char* p, float value);
// The same, a non-finite value bare: NaN, -NaN, Infinity, -Infinity (for a CSV field).
char* write_shortest_float(char* p, float value);

// Room for write_json_number.
inline constexpr std::size_t json_number_max = 32;
// A finite double as the shortest JSON number that reads back as the same double; one that is
// exactly a float as write_json_float writes that float (fewer digits: "0.1" for the float 0.1f).
char* write_json_number(char* p, double value);

// Room for write_json_timestamp and write_json_duration.
inline constexpr std::size_t json_time_max = 32;
// A timestamp (microseconds since 1989-01-01 00:00:00, no zone) as the string
// "YYYY-MM-DDTHH:MM:SS.ffffff", to the microsecond; null where it has no calendar breakdown
// (timestamp_in_range). `dates` must have been made with the separator '-'.
char* write_json_timestamp(char* p, std::uint64_t value, date_cache& dates);
// A timestamp in range (timestamp_in_range) as "YYYY-MM-DDTHH:MM:SS.ffffff", no quotes.
// `dates` must have been made with the separator '-'.
char* write_iso_timestamp(char* p, std::uint64_t value, date_cache& dates);
// A duration in microseconds as seconds with exactly six fraction digits ("3723.000001"): exact.
char* write_json_duration(char* p, std::uint64_t value);

}  // namespace kwz
