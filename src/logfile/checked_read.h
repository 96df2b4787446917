// The two reads every section goes through. A read that falls short is reported as a
// diagnostic event: a read error with its errno, or an early end of the file with the position,
// the bytes read and the bytes expected.
#pragma once

#include <cstdint>
#include <vector>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"

namespace kwz {

enum class read_status {
  ok,
  end_of_file,  // the data ended before the read was whole
  error,        // the medium failed
};

// The next 8-byte section header. At the end of the file: end_of_file with no diagnostic (a
// file may end at any section boundary); a read error is reported.
read_status read_section_header(byte_source& source, log_events& events, section_header& header);

// size bytes into buffer (resized to the bytes that arrived). A length the file cannot back (a
// block of 4 GiB in a file of 1 KiB) costs no more memory than the bytes that really arrive.
read_status read_block(byte_source& source, log_events& events, std::uint64_t size,
                       std::vector<std::uint8_t>& buffer);

}  // namespace kwz
