#include "report/messages.h"

#include <cstring>

#include "platform/error_text.h"
#include "render/number_format.h"

namespace kwz {

message::message(const problem& p) {
  using k = problem_kind;
  using t = message_tail;
  const std::string_view area = tag_name(p.tag);
  const std::string_view header = tag_name(p.tag == tag_data ? tag_dhdr : tag_ahdr);
  switch (p.kind) {
    case k::no_container:             form(0, t::none).words("Cannot read QZQZ section"); break;
    case k::unknown_tag:              form(4, t::at).blank_line().words("Unknown section tag"); break;
    case k::invalid_header_length:    form(8, t::none).words("Invalid ", area, " length"); break;
    case k::data_header_inconsistent: form(0, t::none).words("DHDR length not consistent with datapts/rec value"); break;
    case k::channel_map_inconsistent: form(0, t::none).words("CMAP length not consistent with bytes/rec value"); break;
    case k::no_usable_header:         form(0, t::at).words("No usable ", header, " for ", area, " section"); break;
    case k::invalid_bytes_per_record: form(8, t::at).words("Invalid bytes/rec value for ", area, " section"); break;
    case k::indexes_beyond_capacity:  form(0, t::at).words(area, " record indexes 0x", hex{p.oldest}, "..0x", hex{p.newest},
                                                           " not within capacity 0x", hex{p.capacity}); break;
    case k::cannot_allocate:          form(8, t::at).words("Cannot allocate ", area, " record buffer"); break;
    case k::cannot_read:              form(0, t::at_read).words("Cannot read file"); break;
    case k::read_error:               form(0, t::system_reason).words("Error reading file"); break;
    case k::bad_record_prefix:        form(4, t::at).slot_first().words("Bad record prefix"); break;
    case k::record_too_short:         form(8, t::at).slot_first().words("Record too short"); break;
    case k::too_many_read_errors:     form(0, t::at).words("Too many read errors, the rest of the file is skipped"); break;
    case k::records_past_end:         form(8, t::at).words("More records past the end of the file"); break;
    case k::file_ends_early:          form(0, t::at_missing).words("File ends before the end of QZQZ #", dec{p.container}); break;
  }
}

inline_message describe(record_fault fault) {
  switch (fault) {
    case record_fault::bad_datapoint_prefix: return {4, "Bad datapoint prefix"};
    case record_fault::datapoint_too_short:  return {4, "Datapoint too short"};
    case record_fault::datapoint_past_end:   return {0, "Datapoint past end of record"};
    case record_fault::none: break;
  }
  return {0, {}};
}

inline_message bad_timezone_message() { return {8, "Bad timezone"}; }

std::string standard_error_line(const problem& p) {
  const message m(p);
  std::string text = "? ";
  text.append(m.words()).append(": ").append(error_text(p.error)).append("\n");
  return text;
}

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

message& message::form(int digits, message_tail tail) {
  value_digits_ = digits;
  tail_ = tail;
  return *this;
}

message& message::blank_line() {
  blank_line_ = true;
  return *this;
}

message& message::slot_first() {
  shows_slot_ = true;
  return *this;
}

// The words are short: the longest kind, with three 8-digit numbers, needs under 80 bytes.
void message::add(std::string_view s) {
  const std::size_t n = s.size() < sizeof words_ - size_ ? s.size() : sizeof words_ - size_;
  std::memcpy(words_ + size_, s.data(), n);
  size_ += n;
}

void message::add(hex h) {
  char digits[24];
  add({digits, static_cast<std::size_t>(write_hex(digits, h.v, 0) - digits)});
}

void message::add(dec d) {
  char digits[24];
  add({digits, static_cast<std::size_t>(write_u64(digits, d.v) - digits)});
}

}  // namespace kwz
