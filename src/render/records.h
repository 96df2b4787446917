// The record decoders: each reads one record from the current position of the file into its
// record buffer and prints it as one line. False when the record could not be read.
#pragma once

#include <cstdint>
#include <string_view>

#include "logfile/logfile.h"

namespace kwz {

inline constexpr std::string_view alarm_heading = "\"Timestamp\",\"Num\",\"Transition\",\"Text\"\n";

bool dump_data_record(file_state& fs, std::uint32_t index);
bool dump_alarm_record(file_state& fs, std::uint32_t index);

}  // namespace kwz
