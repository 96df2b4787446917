// The sample log file shipped in samples/: every kind of section, a wrapped ring of data
// records with every value type and status, alarms, and a second container.
#pragma once

#include "builder/log_builder.h"

namespace kwz::test {

blob sample_file();

}  // namespace kwz::test
