// What the walk visits: the record areas it walks (the others are skipped unread) and, of their
// records, those it hands out. Decided here once for every consumer of the walk.
#pragma once

#include "logfile/log_format.h"

namespace kwz {

struct selection {
  bool data_areas = true;
  bool alarm_areas = true;
  // Only the oldest and the newest record of each area, for a summary: the walk reads no other.
  bool ends_only = false;

  bool walks(area_kind kind) const { return kind == area_kind::data ? data_areas : alarm_areas; }
};

}  // namespace kwz
