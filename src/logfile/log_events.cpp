/*
 * Default event bodies: records are ignored, and the walk is never asked to stop.
 */
#include "logfile/log_events.h"

namespace kwz {

void record_events::data_record_read(std::span<const std::uint8_t>, const data_header&, record_place) {}
void record_events::alarm_record_read(std::span<const std::uint8_t>, record_place) {}

bool log_events::stopped() const { return false; }

}  // namespace kwz
