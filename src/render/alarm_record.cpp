// One ALRM record as one line: timestamp, alarm number, transition and the alarm's text.
#include "logfile/byte_order.h"
#include "render/emit.h"
#include "render/records.h"

namespace kwz {

namespace {
constexpr std::uint8_t alarm_kind = 7;
constexpr std::size_t text_at = 12;
}  // namespace

bool dump_alarm_record(file_state& fs, std::uint32_t index) {
  const std::uint64_t position = fs.stream.tell();
  const std::uint32_t bytes_per_record = fs.alarm_geometry.bytes_per_record;
  if (!read_block(fs, bytes_per_record, fs.alarm_record)) return false;
  const std::uint8_t* r = fs.alarm_record.data();
  output& out = fs.out;

  // The walk only reaches here with at least 12 bytes per record, and the length byte must
  // match them, so the text below lies inside the record.
  const std::uint16_t prefix = reverse2(r);
  if ((r[1] >> 4) != alarm_kind || std::uint32_t{r[0]} + 2 != bytes_per_record) {
    if (fs.opt.verbose) {
      emit_u32_padded(out, index, 5);
      emit(out, ": ");
    }
    out.put('?');
    emit_hex(out, prefix, 4);
    emit(out, " Bad record prefix (at 0x");
    emit_hex(out, static_cast<std::uint32_t>(position));
    emit(out, ")\n");
    return true;
  }
  if (fs.opt.verbose) {
    emit_u32_padded(out, index, 5);
    emit(out, ": ");
    char* q = write_hex4(out.reserve(8), prefix);
    *q++ = ',';
    out.commit(q);
  }
  out.commit(write_timestamp(out.reserve(time_text_max), reverse8(r + 2), time_form::full));
  emit(out, ",ALARM");
  emit_u32(out, r[10]);
  out.put(',');
  emit_u32(out, r[11]);
  emit(out, ",\"");
  const std::size_t text_size = bytes_per_record - text_at;
  char* p = out.reserve(text_size + 3);
  for (std::size_t i = 0; i < text_size && r[text_at + i] != 0; ++i) {
    std::uint8_t b = r[text_at + i];
    *p++ = (b < 0x20 || b >= 0x80) ? ' ' : static_cast<char>(b);
  }
  *p++ = '"';
  *p++ = '\n';
  out.commit(p);
  return true;
}

}  // namespace kwz
