// Times as people type them, read into the file's own time values: microseconds since
// 1989-01-01 00:00:00 in the logger's clock, no zone applied. The one parser of the tool's
// --from and --to and of the Python package.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kwz {

// "2026-12-01T08:00:00", "2026-12-01 08:00:00", the text's own "2026/12/01 08:00:00", each with
// an optional fraction of one to six digits (".5", ".000250"), or a date alone ("2026-12-01",
// "2026/12/01": its midnight). Years 1989 to 9999; nothing else around it. Empty when the text
// is not such a time or names a date that does not exist.
std::optional<std::uint64_t> parse_time(std::string_view text);

}  // namespace kwz
