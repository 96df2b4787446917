// The walk over a file's sections: the container at the start, the sections inside it, further
// containers after its end, the header sections and the record areas.
#include "logfile/walk.h"

#include <optional>
#include <vector>

#include "logfile/checked_read.h"
#include "logfile/headers.h"
#include "logfile/record_walk.h"

namespace kwz {

namespace {

// The headers in effect, shared by the section handlers: the latest of each kind read whole.
struct file_headers {
  // The data header records are decoded against: read whole, and its channel table fits.
  const data_header* usable_data() const { return data && data->channels_fit ? &*data : nullptr; }

  std::vector<std::uint8_t> job_body;
  std::vector<std::uint8_t> data_body;  // data's texts are views into it
  std::optional<data_header> data;
  std::vector<std::uint8_t> alarm_body;
  std::optional<record_geometry> alarm;
};

enum class section_result { continue_walk, end_file };

bool is_known_section(std::uint32_t tag) {
  return tag == tag_hdr1 || tag == tag_dhdr || tag == tag_ahdr || tag == tag_data || tag == tag_alrm || tag == tag_eof;
}

// A header section's body: its length checked before anything is read (a bad one is reported and
// skipped whole), then read whole into `body`. False when the section gives no body to decode;
// `result` says whether the walk goes on.
bool read_header_body(byte_source& source, log_events& events, std::uint32_t tag, std::uint32_t length,
                      std::uint32_t minimum, std::vector<std::uint8_t>& body, section_result& result) {
  result = section_result::continue_walk;
  if (length < minimum || length > header_length_max) {
    problem p;
    p.kind = problem_kind::invalid_header_length;
    p.tag = tag;
    p.value = length;
    events.diagnostic(p);
    source.skip(length);
    return false;
  }
  if (read_block(source, events, length, body) == read_status::ok) return true;
  result = section_result::end_file;
  return false;
}

section_result load_job_header(byte_source& source, log_events& events, file_headers& headers,
                               std::uint32_t length) {
  section_result result;
  if (read_header_body(source, events, tag_hdr1, length, job_header_min, headers.job_body, result)) {
    events.job(decode_job_header(headers.job_body));
  }
  return result;
}

// A DHDR read whole replaces the earlier one, even when its channel table does not fit (records
// then cannot be decoded until the next one); one skipped for its length leaves it in effect.
// (A body that cannot be read ends the file, so what it would have replaced no longer matters.)
section_result load_data_header(byte_source& source, log_events& events, file_headers& headers,
                                std::uint32_t length) {
  section_result result;
  if (!read_header_body(source, events, tag_dhdr, length, data_header_min, headers.data_body, result)) return result;
  const data_header& h = headers.data.emplace(decode_data_header(headers.data_body));
  events.data_header_read(h);
  problem p;
  if (!h.channels_fit) {
    p.kind = problem_kind::data_header_inconsistent;
    events.diagnostic(p);
  } else if (h.table_record_size > h.geometry.bytes_per_record) {
    p.kind = problem_kind::channel_map_inconsistent;
    events.diagnostic(p);
  }
  return result;
}

section_result load_alarm_header(byte_source& source, log_events& events, file_headers& headers,
                                 std::uint32_t length) {
  section_result result;
  if (read_header_body(source, events, tag_ahdr, length, alarm_header_min, headers.alarm_body, result)) {
    events.alarm_header_read(headers.alarm.emplace(decode_geometry(headers.alarm_body)));
  }
  return result;
}

void area_section(byte_source& source, log_events& events, const walk_selection& selection,
                  const file_headers& headers, area_kind kind, std::uint64_t start, std::uint32_t length) {
  const bool selected = kind == area_kind::data ? selection.data_areas : selection.alarm_areas;
  if (!selected) {
    source.seek(start + length);
    return;
  }
  area_header header;
  if (kind == area_kind::data) {
    header.data = headers.usable_data();
    if (header.data != nullptr) header.geometry = &header.data->geometry;
  } else {
    header.geometry = headers.alarm ? &*headers.alarm : nullptr;
  }
  walk_area(source, events, kind, header, start, length);
}

}  // namespace

void walk_file(byte_source& source, const walk_selection& selection, log_events& events) {
  file_headers headers;
  bool first_section = true;
  std::uint32_t container_count = 0;
  // Just past the latest container's body; 64-bit, so a container reaching past 2^31 simply
  // holds the rest of the file.
  std::optional<std::uint64_t> container_end;

  for (;;) {
    if (events.stopped()) return;
    section_header header;
    const read_status got = read_section_header(source, events, header);
    const std::uint64_t start = source.tell();

    if (first_section) {
      if (got != read_status::ok || header.tag != tag_qzqz) {
        problem p;
        p.kind = problem_kind::no_container;
        events.diagnostic(p);
        return;
      }
      first_section = false;
    }
    if (got != read_status::ok) return;

    // Past the latest container's end only another container may follow.
    if (container_end && start > *container_end && header.tag != tag_qzqz) return;

    if (header.tag == tag_qzqz) {
      events.container(++container_count, start, header.length);
      container_end = start + header.length;
      continue;
    }
    if (!is_known_section(header.tag)) {
      problem p;
      p.kind = problem_kind::unknown_tag;
      p.value = header.tag;
      p.at = start;
      events.diagnostic(p);
      return;
    }
    events.section(header.tag, start, header.length);
    section_result result = section_result::continue_walk;
    switch (header.tag) {
      case tag_hdr1: result = load_job_header(source, events, headers, header.length); break;
      case tag_dhdr: result = load_data_header(source, events, headers, header.length); break;
      case tag_ahdr: result = load_alarm_header(source, events, headers, header.length); break;
      case tag_data: area_section(source, events, selection, headers, area_kind::data, start, header.length); break;
      case tag_alrm: area_section(source, events, selection, headers, area_kind::alarm, start, header.length); break;
      default: break;  // EOF!: its body is not skipped, the next header follows right after this one
    }
    if (result == section_result::end_file) return;
  }
}

}  // namespace kwz
