// Decoding of the header sections' bodies into plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "logfile/log_format.h"

namespace kwz {

// A job header from an HDR1 body of at least job_header_min bytes.
job_header decode_job_header(std::span<const std::uint8_t> body);

// Bytes per record, oldest and newest record: the first 12 bytes of a DHDR or AHDR body.
record_geometry decode_geometry(std::span<const std::uint8_t> body);

// A data header from a DHDR body of at least data_header_min bytes. The channel table is
// decoded when the body holds all the entries its count asks for (channels_fit); its texts are
// views into the body.
data_header decode_data_header(std::span<const std::uint8_t> body);

}  // namespace kwz
