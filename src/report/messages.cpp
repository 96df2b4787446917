/*
 * Turns a problem into the words a reader sees, and names statuses and tags. The rows of forms
 * hold the wording, the destination and the shown members for each problem kind, and form_of picks
 * a row with the kind as index. write_words fills the braces of a row with the problem's numbers;
 * write_problem_text puts the mark, the value and the file position around those words, while
 * standard_error_line adds the system's error text instead. The writers that take a pointer append
 * at it and return the new end, without a terminator, so the caller provides the room.
 */
#include "report/messages.h"

#include <cstring>

#include "logfile/log_format.h"
#include "platform/error_text.h"
#include "render/number_format.h"

namespace kwz {

namespace {

using k = problem_kind;
using place = message_place;
// The enumerators of a scoped enum have no | of their own, so the masks below are built from their
// plain bits.
constexpr auto m(member x) { return static_cast<std::uint16_t>(x); }
constexpr std::uint16_t at = m(member::at);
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
// Together with in_kind_order this lets form_of index the table without a search: a new
// problem_kind needs its row at the same position, or the build stops.
static_assert(std::size(forms) == problem_kinds);

constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    if (static_cast<std::size_t>(forms[i].kind) != i) return false;
  }
  return true;
}
static_assert(in_kind_order());

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

// The reference is to the static table, so it stays valid for the whole run. The kind must be one
// of the enumerators, since the index is not checked.
const message_form& form_of(problem_kind kind) { return forms[static_cast<std::size_t>(kind)]; }

char* write_words(char* p, const problem& pr) {
  // Copies the text up to each '{', writes the number the name stands for, and goes on after the
  // '}'. Every '{' in a row needs its '}': with none, close + 1 would wrap to 0 and the loop would
  // not advance. A name that matches no branch writes nothing, so a new placeholder needs a branch
  // here.
  std::string_view words = form_of(pr.kind).words;
  while (!words.empty()) {
    const std::size_t open = words.find('{');
    p = put(p, words.substr(0, open));
    // No brace is left; substr(0, npos) has just copied the whole remainder.
    if (open == std::string_view::npos) break;
    const std::size_t close = words.find('}', open);
    const std::string_view name = words.substr(open + 1, close - open - 1);
    words.remove_prefix(close + 1);
    if (name == "area") {
      p = put(p, tag_name(pr.tag));
    } else if (name == "header") {
      // Any tag other than DATA takes the alarm header's name here.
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

char* write_problem_text(char* p, const problem& pr) {
  const message_form& form = form_of(pr.kind);
  *p++ = '?';
  if (form.value_digits > 0) p = write_hex(p, pr.value, form.value_digits);
  *p++ = ' ';
  p = write_words(p, pr);
  // Captures p by reference, so each call writes at the current end. Only the low 32 bits are
  // shown: a position of 0x100000010 appears as 10 after the "0x".
  const auto position = [&](std::uint64_t v) { return write_hex(p, static_cast<std::uint32_t>(v), 0); };
  // The rows that show read or missing also show at, so the plain position has to be tested last;
  // tested first, it would hide the longer forms.
  if (form.shows(member::read)) {
    p = put(p, " (at 0x");
    p = position(pr.at);
    p = put(p, ", read 0x");
    p = position(pr.read);
    p = put(p, " bytes, expected 0x");
    p = position(pr.expected);
    p = put(p, ")");
  } else if (form.shows(member::missing)) {
    p = put(p, " (at 0x");
    p = position(pr.at);
    p = put(p, ", 0x");
    p = position(pr.missing);
    p = put(p, " bytes missing)");
  } else if (form.shows(member::at)) {
    p = put(p, " (at 0x");
    p = position(pr.at);
    p = put(p, ")");
  }
  return p;
}

std::string words_of(const problem& pr) {
  // The buffer has no terminator; the string is made from its start and the end that write_words
  // returns.
  char words[message_words_max];
  return {words, write_words(words, pr)};
}

std::string standard_error_line(const problem& p) {
  std::string text = "? ";
  text.append(words_of(p)).append(": ").append(error_text(p.error)).append("\n");
  return text;
}

// The page summary sorts the same codes into classes, so a code added here belongs there too. The
// JSON printer reserves 15 bytes for a quoted name, which "Discontinuity" fills exactly; a longer
// name needs more room there.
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
