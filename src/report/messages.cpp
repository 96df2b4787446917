/*
 * Builds the wording, place and named values of a diagnostic from one table with a row per kind. A
 * row holds where the message goes, a mask of the members shown with it, the digits of its value
 * and a wording with fields in braces. The text writers join value, words and place, while words
 * alone and members by name serve other forms such as JSON. Functions taking a char* append there
 * and return the new end without checking room, so the caller's buffer must be large enough.
 */
#include "report/messages.h"

#include <cstring>

#include "logfile/log_format.h"
#include "platform/error_text.h"
#include "render/number_format.h"
#include "render/put.h"

namespace kwz {

namespace {

using k = problem_kind;
using place = message_place;
// Members are combined with OR into a 16-bit mask, so each enumerator has to be a bit of its own.
constexpr auto m(member x) { return static_cast<std::uint16_t>(x); }
constexpr std::uint16_t at = m(member::at);
// The members read and expected go together: write_place tests only read and then prints both.
constexpr std::uint16_t at_read = m(member::at) | m(member::read) | m(member::expected);
constexpr std::uint16_t at_missing = m(member::at) | m(member::container) | m(member::missing);
constexpr std::uint16_t at_slot = m(member::at) | m(member::slot);
constexpr std::uint16_t at_ring = m(member::at) | m(member::oldest) | m(member::newest) | m(member::capacity);

// One row per kind, in the order of problem_kind.
constexpr message_form forms[] = {
    {k::no_container, place::own_line, 0, 0, "Cannot read QZQZ section"},
    {k::unknown_tag, place::after_blank_line, at, 4, "Unknown section tag"},
    {k::invalid_header_length, place::own_line, 0, 8, "Invalid {area} length"},
    {k::data_header_inconsistent, place::own_line, 0, 0, "DHDR length not consistent with datapts/rec value"},
    {k::channel_map_inconsistent, place::own_line, 0, 0, "CMAP length not consistent with bytes/rec value"},
    {k::bad_timezone, place::inside_line, 0, 8, "Bad timezone"},
    {k::no_usable_header, place::own_line, at, 0, "No usable {header} for {area} section"},
    {k::invalid_bytes_per_record, place::own_line, at, 8, "Invalid bytes/rec value for {area} section"},
    {k::indexes_beyond_capacity, place::own_line, at_ring, 0, "{area} record indexes 0x{oldest}..0x{newest} not within capacity 0x{capacity}"},
    {k::cannot_allocate, place::own_line, at, 8, "Cannot allocate {area} record buffer"},
    {k::cannot_read, place::own_line, at_read, 0, "Cannot read file"},
    {k::read_error, place::standard_error, 0, 0, "Error reading file"},
    {k::bad_record_prefix, place::own_line, at_slot, 4, "Bad record prefix"},
    {k::record_too_short, place::own_line, at_slot, 8, "Record too short"},
    {k::bad_datapoint_prefix, place::inside_line, 0, 4, "Bad datapoint prefix"},
    {k::datapoint_too_short, place::inside_line, 0, 4, "Datapoint too short"},
    {k::datapoint_past_end, place::inside_line, 0, 0, "Datapoint past end of record"},
    {k::too_many_read_errors, place::own_line, at, 0, "Too many read errors, the rest of the file is skipped"},
    {k::records_past_end, place::own_line, at, 8, "More records past the end of the file"},
    {k::file_ends_early, place::own_line, at_missing, 0, "File ends before the end of QZQZ #{container}"},
};
static_assert(std::size(forms) == problem_kinds);

// form_of uses the kind as an index without searching, so a row out of place would give one kind
// another's message. This check stops the build instead.
constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    if (static_cast<std::size_t>(forms[i].kind) != i) return false;
  }
  return true;
}
static_assert(in_kind_order());

}  // namespace

const message_form& form_of(problem_kind kind) { return forms[static_cast<std::size_t>(kind)]; }

// Copies the wording up to each '{', then fills in the field named there, and resumes after its
// '}', which every '{' therefore needs. With tag_data, "No usable {header} for {area} section"
// becomes "No usable DHDR for DATA section". A name not listed here adds nothing.
char* write_words(char* p, const problem& pr) {
  std::string_view words = form_of(pr.kind).words;
  while (!words.empty()) {
    const std::size_t open = words.find('{');
    // When no brace is left, open is npos and substr yields the whole remainder, so the tail is
    // copied before the loop ends.
    p = put(p, words.substr(0, open));
    if (open == std::string_view::npos) break;
    const std::size_t close = words.find('}', open);
    const std::string_view name = words.substr(open + 1, close - open - 1);
    words.remove_prefix(close + 1);
    if (name == "area") {
      p = put(p, tag_name(pr.tag));
    } else if (name == "header") {
      p = put(p, tag_name(pr.tag == tag_data ? tag_dhdr : tag_ahdr));
    } else if (name == "oldest") {
      p = write_hex(p, pr.oldest, 0);
    } else if (name == "newest") {
      p = write_hex(p, pr.newest, 0);
    } else if (name == "capacity") {
      p = write_hex(p, pr.capacity, 0);
    } else if (name == "container") {
      p = write_u32(p, pr.container);
    }
  }
  return p;
}

// Takes a single member, not a mask: a combination matches no case and gives an empty name.
std::string_view member_name(member m) {
  switch (m) {
    case member::at: return "at";
    case member::read: return "read";
    case member::expected: return "expected";
    case member::container: return "container";
    case member::missing: return "missing";
    case member::slot: return "slot";
    case member::oldest: return "oldest";
    case member::newest: return "newest";
    case member::capacity: return "capacity";
  }
  return {};
}

std::uint64_t member_value(const problem& p, member m) {
  switch (m) {
    case member::at: return p.at;
    case member::read: return p.read;
    case member::expected: return p.expected;
    case member::container: return p.container;
    case member::missing: return p.missing;
    case member::slot: return p.slot;
    case member::oldest: return p.oldest;
    case member::newest: return p.newest;
    case member::capacity: return p.capacity;
  }
  return 0;
}

namespace {

// A file position as the text shows it: "0x" and its low 32 bits in hexadecimal.
char* put_position(char* p, std::uint64_t v) { return write_hex(put(p, "0x"), static_cast<std::uint32_t>(v), 0); }

// The text form's value and words: "?2570 Bad record prefix".
char* put_value_and_words(char* p, const problem& pr) {
  const message_form& form = form_of(pr.kind);
  *p++ = '?';
  // Zero digits marks a kind without a value, giving "? Cannot read file"; with 4 digits a value
  // of 0x70 gives "?0070".
  if (form.value_digits > 0) p = write_hex(p, pr.value, form.value_digits);
  *p++ = ' ';
  return write_words(p, pr);
}

}  // namespace

// The masks with read or missing also contain at, so the plain position has to be tested last. For
// at 0x400, read 0x10 and expected 0x200 the result is "0x400, read 0x10 bytes, expected 0x200". A
// kind without at writes nothing and returns p unchanged.
char* write_place(char* p, const problem& pr) {
  const message_form& form = form_of(pr.kind);
  if (form.shows(member::read)) {
    p = put(put_position(p, pr.at), ", read ");
    p = put(put_position(p, pr.read), " bytes, expected ");
    return put_position(p, pr.expected);
  }
  if (form.shows(member::missing)) {
    p = put(put_position(p, pr.at), ", ");
    return put(put_position(p, pr.missing), " bytes missing");
  }
  return form.shows(member::at) ? put_position(p, pr.at) : p;
}

char* write_place(char* p, const met_problem& m) {
  return m.in_record ? put_position(p, m.record.position) : write_place(p, m.p);
}

char* write_problem_text(char* p, const problem& pr) {
  p = put_value_and_words(p, pr);
  // Stopping here keeps a kind without a position from ending in an empty " (at )".
  if (!form_of(pr.kind).shows(member::at)) return p;
  return put(write_place(put(p, " (at "), pr), ")");
}

// Inside a record the record's position is shown whatever the kind's mask says, so even a kind
// without at gets a place: "?2570 Bad datapoint prefix (record at 0x47c)".
char* write_problem_text(char* p, const met_problem& m) {
  if (!m.in_record) return write_problem_text(p, m.p);
  p = put_value_and_words(p, m.p);
  return put(write_place(put(p, " (record at "), m), ")");
}

std::string words_of(const problem& pr) {
  char words[message_words_max];
  // Start and end pointers set the string's length, and message_words_max must cover the longest
  // wording with its fields filled in.
  return {words, write_words(words, pr)};
}

std::string standard_error_line(const problem& p) {
  std::string text = "? ";
  text.append(words_of(p)).append(": ").append(error_text(p.error)).append("\n");
  return text;
}

// Keys CH1 and CH2 are listed as "(channels: CH1, CH2)"; with no keys the list is empty but the
// parentheses stay.
std::string no_channel_text(std::string_view key, std::string_view where, std::span<const std::string> key_texts) {
  std::string text = "no channel '";
  text.append(key).append("' in ").append(where).append(" (channels: ");
  for (std::size_t j = 0; j < key_texts.size(); ++j) text.append(j == 0 ? "" : ", ").append(key_texts[j]);
  text.append(")");
  return text;
}

// A code without a name gives an empty view, not a placeholder.
std::string_view status_name(std::uint8_t status) {
  switch (status) {
    case 2: return "NotYetSet";
    case 3: return "Overrange";
    case 4: return "Underrange";
    case 7: return "RefError";
    case 11: return "Discontinuity";
    default: return {};
  }
}

std::string_view tag_name(std::uint32_t tag) {
  switch (tag) {
    case tag_qzqz: return "QZQZ";
    case tag_hdr1: return "HDR1";
    case tag_dhdr: return "DHDR";
    case tag_ahdr: return "AHDR";
    case tag_data: return "DATA";
    case tag_alrm: return "ALRM";
    case tag_eof: return "EOF!";
    default: return "????";
  }
}

}  // namespace kwz
