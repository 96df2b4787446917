// The walk over a file's sections: the container at the start, the sections inside it, further
// containers after its end, and the handlers of the known sections.
#include "logfile/logfile.h"
#include "render/emit.h"

namespace kwz {

namespace {

void print_container_line(file_state& fs, std::uint64_t start, std::uint32_t length) {
  output& out = fs.out;
  emit(out, "\nQZQZ #");
  emit_u32(out, fs.container_count);
  emit(out, " start: 0x");
  emit_hex(out, static_cast<std::uint32_t>(start));
  emit(out, " size: 0x");
  emit_hex(out, length);
  emit(out, "\n");
}

void print_unknown_tag(file_state& fs, std::uint32_t tag, std::uint64_t start) {
  output& out = fs.out;
  emit(out, "\n?");
  emit_hex(out, tag, 4);
  emit(out, " Unknown section tag (at 0x");
  emit_hex(out, static_cast<std::uint32_t>(start));
  emit(out, ")\n");
}

}  // namespace

void walk_sections(file_state& fs) {
  const run_options& opt = fs.opt;
  for (;;) {
    if (fs.out.failed()) return;
    section_header header;
    const bool got = read_section_header(fs, header);
    const std::uint64_t start = fs.stream.tell();

    if (fs.first_section) {
      if (!got || header.tag != tag_qzqz) {
        emit(fs.out, "? Cannot read QZQZ section\n");
        return;
      }
      fs.first_section = false;
    }
    if (!got) return;

    // Past the latest container's end only another container may follow.
    if (fs.container_end >= 0 && start > static_cast<std::uint64_t>(fs.container_end) && header.tag != tag_qzqz) {
      return;
    }

    section_result result = section_result::continue_walk;
    switch (header.tag) {
      case tag_qzqz:
        ++fs.container_count;
        if (opt.show_headers) print_container_line(fs, start, header.length);
        // 64-bit, so a container reaching past 2^31 simply holds the rest of the file.
        fs.container_end = static_cast<std::int64_t>(start + header.length);
        break;
      case tag_eof:
        // The end marker's body is not skipped: the next header follows right after this one.
        if (opt.verbose && opt.show_headers) print_section_line(fs, "EOF!", start, header.length);
        break;
      case tag_hdr1:
        result = load_job_header(fs, header.length, start);
        break;
      case tag_dhdr:
      case tag_ahdr:
        result = load_record_header(fs, header.tag, header.length, start);
        break;
      case tag_data:
      case tag_alrm:
        result = walk_records(fs, header.tag, header.length, start);
        break;
      default:
        print_unknown_tag(fs, header.tag, start);
        return;
    }
    if (result == section_result::end_file) return;
  }
}

}  // namespace kwz
