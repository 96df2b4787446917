/*
 * Pulls section headers and bodies from a byte_source and turns each outcome into a read_status. A
 * short count alone does not say why it happened, so both functions then ask source.error():
 * nonzero means the medium failed, zero that the data ended. The header is filled in only on ok,
 * while a short block leaves the bytes that arrived in the buffer.
 */
#include "logfile/checked_read.h"

#include "logfile/byte_order.h"

namespace kwz {

namespace {

// Bytes are read into the buffer in pieces of this size, so a buffer grows only as far as the
// file backs it.
constexpr std::uint64_t read_piece = std::uint64_t{1} << 20;

void report_read_error(byte_source& source, log_events& events) { events.diagnostic(problem::read_error(source.error())); }

}  // namespace

read_status read_section_header(byte_source& source, log_events& events, section_header& header) {
  std::uint8_t bytes[8];
  if (source.read(bytes, sizeof bytes) == sizeof bytes) {
    header.tag = load_be32(bytes);
    header.length = load_be32(bytes + 4);
    return read_status::ok;
  }
  if (source.error() == 0) return read_status::end_of_file;
  report_read_error(source, events);
  return read_status::error;
}

read_status read_block(byte_source& source, log_events& events, std::uint64_t size,
                       std::vector<std::uint8_t>& buffer) {
  // Taken before the reads move it, so that the diagnostic names the block's start.
  const std::uint64_t position = source.tell();
  std::uint64_t done = 0;
  bool short_read = false;
  if (size <= read_piece) {
    buffer.resize(static_cast<std::size_t>(size));
    done = source.read(buffer.data(), buffer.size());
    short_read = done < size;
  } else {
    buffer.clear();
    while (done < size) {
      // A block of 2.5 MiB is read as 1, 1 and 0.5 MiB; if only 1.25 MiB are there, the second
      // piece falls short and the loop ends.
      const std::uint64_t piece = size - done < read_piece ? size - done : read_piece;
      buffer.resize(static_cast<std::size_t>(done + piece));
      const std::size_t got = source.read(buffer.data() + done, static_cast<std::size_t>(piece));
      done += got;
      if (got < piece) {
        short_read = true;
        break;
      }
    }
  }
  if (!short_read) return read_status::ok;
  buffer.resize(static_cast<std::size_t>(done));
  if (source.error() != 0) {
    report_read_error(source, events);
    return read_status::error;
  }
  events.diagnostic(problem::cannot_read(position, done, size));
  return read_status::end_of_file;
}

}  // namespace kwz
