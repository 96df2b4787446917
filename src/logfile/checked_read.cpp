// The two reads every section goes through, and their diagnostics.
#include <cstring>
#include <string>

#include "logfile/byte_order.h"
#include "logfile/logfile.h"
#include "render/emit.h"

namespace kwz {

namespace {

// The error report of a failed read: the message, the system's text for the error, a line end.
void report_read_error(file_state& fs) {
  std::string text = "? Error reading file: ";
  text += std::strerror(fs.stream.error());
  text += '\n';
  fs.out.error_text(text);
}

// Bytes are read into the buffer in pieces of this size, so that a length the file cannot back
// (a record of 4 GiB in a file of 1 KiB) costs no more memory than the bytes that really arrive.
constexpr std::uint64_t read_piece = std::uint64_t{1} << 20;

}  // namespace

bool read_section_header(file_state& fs, section_header& header) {
  std::uint8_t bytes[8];
  if (fs.stream.read(bytes, sizeof bytes) == sizeof bytes) {
    header.tag = reverse4(bytes);
    header.length = reverse4(bytes + 4);
    return true;
  }
  if (fs.stream.error() != 0) report_read_error(fs);
  return false;
}

bool read_block(file_state& fs, std::uint64_t size, std::vector<std::uint8_t>& buffer) {
  const std::uint64_t position = fs.stream.tell();
  std::uint64_t done = 0;
  bool short_read = false;
  if (size <= read_piece) {
    buffer.resize(static_cast<std::size_t>(size));
    done = fs.stream.read(buffer.data(), buffer.size());
    short_read = done < size;
  } else {
    buffer.clear();
    while (done < size) {
      std::uint64_t piece = size - done < read_piece ? size - done : read_piece;
      buffer.resize(static_cast<std::size_t>(done + piece));
      std::size_t got = fs.stream.read(buffer.data() + done, static_cast<std::size_t>(piece));
      done += got;
      if (got < piece) {
        short_read = true;
        break;
      }
    }
  }
  if (!short_read) return true;
  buffer.resize(static_cast<std::size_t>(done));
  if (fs.stream.error() != 0) {
    report_read_error(fs);
    return false;
  }
  output& out = fs.out;
  emit(out, "? Cannot read file (at 0x");
  emit_hex(out, static_cast<std::uint32_t>(position));
  emit(out, ", read 0x");
  emit_hex(out, static_cast<std::uint32_t>(done));
  emit(out, " bytes, expected 0x");
  emit_hex(out, static_cast<std::uint32_t>(size));
  emit(out, ")\n");
  return false;
}

void print_section_line(file_state& fs, std::string_view name, std::uint64_t start, std::uint32_t length) {
  output& out = fs.out;
  emit(out, "\n");
  emit(out, name);
  emit(out, " start: 0x");
  emit_hex(out, static_cast<std::uint32_t>(start));
  emit(out, " size: 0x");
  emit_hex(out, length);
  emit(out, "\n");
}

}  // namespace kwz
