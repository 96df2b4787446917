// Every diagnostic's words and shown members, in one table (messages.cpp) that every printer
// walks: the text writes a line '?', the value in hexadecimal, a space, the words and the place in
// the file in parentheses; JSON writes an object of the message and the members.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "logfile/problem.h"

namespace kwz {

// The members of a problem a diagnostic shows beside its words, in the order JSON writes them.
enum class member : std::uint16_t {
  at = 1 << 0,
  read = 1 << 1,
  expected = 1 << 2,
  container = 1 << 3,
  missing = 1 << 4,
  slot = 1 << 5,  // the text shows the record's index first, in verbose output
  oldest = 1 << 6,
  newest = 1 << 7,
  capacity = 1 << 8,
};

// Where a diagnostic goes.
enum class message_place : std::uint8_t {
  own_line,           // a line of its own on standard output
  after_blank_line,   // the same, after a blank line
  standard_error,     // "? ", its words, ": " and the system's text for its error
  inside_line,        // inside another line: a fault that cuts a record's line off, a bad time zone
};

struct message_form {
  problem_kind kind;
  message_place place;
  std::uint16_t members;
  int value_digits;  // the value in at least this many hexadecimal digits; none when 0
  // With the problem's numbers in place of {area} (its tag), {header} (the header of that area's
  // kind), {oldest}, {newest}, {capacity} (hexadecimal) and {container} (decimal).
  std::string_view words;

  bool shows(member m) const { return (members & static_cast<std::uint16_t>(m)) != 0; }
};

const message_form& form_of(problem_kind kind);

// Room for a diagnostic's words (the longest, with three 8-digit numbers, is under 80 bytes).
inline constexpr std::size_t message_words_max = 120;
// The words of a diagnostic with its numbers in place; at most message_words_max bytes.
char* write_words(char* p, const problem& pr);
std::string words_of(const problem& pr);

// A diagnostic's shown members, each once, in the order JSON writes them: its value where its form
// shows one ("value"), then the members of its row, each as each(name, number).
std::string_view member_name(member m);
std::uint64_t member_value(const problem& p, member m);
inline constexpr member member_order[] = {member::at,      member::read,   member::expected,
                                          member::container, member::missing, member::slot,
                                          member::oldest,  member::newest, member::capacity};
template <typename Each>
void for_each_member(const problem& p, Each&& each) {
  const message_form& form = form_of(p.kind);
  if (form.value_digits > 0) each(std::string_view("value"), p.value);
  for (const member m : member_order) {
    if (form.shows(m)) each(member_name(m), member_value(p, m));
  }
}

// Room for a diagnostic's place, and for its text form.
inline constexpr std::size_t message_place_max = 80;
inline constexpr std::size_t message_text_max = message_words_max + message_place_max + 20;

// The place in the file a diagnostic names, as its text shows it: "0x4c0", "0x1000, read 0x10
// bytes, expected 0x20", "0x2a0, 0x8 bytes missing"; for a fault inside a data record the
// record's position; nothing where it names none. At most message_place_max bytes.
char* write_place(char* p, const problem& pr);
char* write_place(char* p, const met_problem& m);

// A diagnostic as the text shows it, without the record's index and the line's end: '?', its
// value in hexadecimal, a space, its words and its place in parentheses, e.g.
//   "?2570 Bad record prefix (at 0x4c0)", "? Cannot read file (at 0x1000, read 0x10 bytes, expected 0x20)",
// and for a fault inside a data record, told apart from the record's line, the record's place:
//   "?0221 Datapoint too short (record at 0x4c0)".
// At most message_text_max bytes.
char* write_problem_text(char* p, const problem& pr);
char* write_problem_text(char* p, const met_problem& m);

// The line of a diagnostic that goes to standard error: "? ", its words, ": " and the system's
// text for its error.
std::string standard_error_line(const problem& p);

// "no channel 'K' in NAME (channels: A, B, C)": a key as given that no channel table of the file
// (or files) `where` names has, with the keys its tables have, as text (key_text).
std::string no_channel_text(std::string_view key, std::string_view where, std::span<const std::string> key_texts);

// The name of a status that carries no value, or empty.
std::string_view status_name(std::uint8_t status);

// "DATA", "DHDR", ...: the four characters of a tag.
std::string_view tag_name(std::uint32_t tag);

}  // namespace kwz
