// The words of every diagnostic, shared by the printers: each kind's format in one line of
// messages.cpp, next to the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logfile/log_events.h"

namespace kwz {

// What follows a diagnostic's words in its text line.
enum class message_tail : std::uint8_t {
  none,
  at,             // " (at 0x%x)"
  at_read,        // " (at 0x%x, read 0x%x bytes, expected 0x%x)"
  at_missing,     // " (at 0x%x, 0x%x bytes missing)"
  system_reason,  // ": " and the system's text for the error
};

// A diagnostic line: '?', its value in hexadecimal (at least value_digits digits; none when 0),
// a space, its words, its tail. Some start after a blank line; some show the record's index
// first in verbose output; one goes to standard error.
class message {
 public:
  explicit message(const problem& p);

  std::string_view words() const { return {words_, size_}; }
  int value_digits() const { return value_digits_; }
  message_tail tail() const { return tail_; }
  bool blank_line_before() const { return blank_line_; }
  bool shows_slot() const { return shows_slot_; }
  bool to_standard_error() const { return tail_ == message_tail::system_reason; }

 private:
  struct hex {
    std::uint64_t v;
  };
  struct dec {
    std::uint64_t v;
  };
  message& form(int digits, message_tail tail);
  message& blank_line();
  message& slot_first();
  void add(std::string_view s);
  void add(hex h);
  void add(dec d);
  template <typename... Parts>
  void words(Parts... parts) {
    (add(parts), ...);
  }

  char words_[160];
  std::size_t size_ = 0;
  int value_digits_ = 0;
  message_tail tail_ = message_tail::none;
  bool blank_line_ = false;
  bool shows_slot_ = false;
};

// A diagnostic shown inside another line rather than on its own: value digits (0: none) and
// words. A fault cuts a data record's line off; a bad time zone fills the job's time-zone line.
struct inline_message {
  int value_digits;
  std::string_view words;
};
inline_message describe(record_fault fault);
inline_message bad_timezone_message();

// The line of a diagnostic that goes to standard error: "? ", its words, ": " and the system's
// text for its error.
std::string standard_error_line(const problem& p);

// The name of a status that carries no value, or empty.
std::string_view status_name(std::uint8_t status);

// "DATA", "DHDR", ...: the four characters of a tag.
std::string_view tag_name(std::uint32_t tag);

}  // namespace kwz
