// What the walk visits: the times --from and --to take, the channels a selection names in a
// channel table, and their lines in the text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logfile/headers.h"
#include "logfile/selection.h"
#include "logfile/time_text.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

TEST(TimeText, FormsAndLimits) {
  struct row {
    const char* text;
    std::optional<std::uint64_t> us;
  };
  const std::uint64_t day = 86'400'000'000ull;
  const row rows[] = {
      {"1989-01-01", 0},
      {"1989/01/01", 0},
      {"1989-01-01T00:00:00", 0},
      {"1989-01-01 00:00:00.000001", 1},
      {"1989/01/01 00:00:01.5", 1'500'000},
      {"1989-01-02", day},
      {"2026-12-01T08:00:00.000250", at_time(2026, 12, 1, 8, 0, 0, 250)},
      {"2026/12/01 08:00:00.0003", at_time(2026, 12, 1, 8, 0, 0, 300)},
      {"2000-02-29 12:00:00", at_time(2000, 2, 29, 12)},
      {"2024-12-31T23:59:59.999999", at_time(2024, 12, 31, 23, 59, 59, 999999)},
      {"9999-12-31", at_time(9999, 12, 31)},
      // Not times: before 1989, dates that do not exist, other separators, short or long parts.
      {"1988-12-31", std::nullopt},
      {"2026-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-12-01T24:00:00", std::nullopt},
      {"2026-12-01T08:60:00", std::nullopt},
      {"2026-12-01T08:00:60", std::nullopt},
      {"2026/12/01T08:00:00", std::nullopt},  // the text's own form has a space
      {"2026-12/01", std::nullopt},
      {"2026-12-01T08:00", std::nullopt},
      {"2026-12-01T08:00:00.", std::nullopt},
      {"2026-12-01T08:00:00.1234567", std::nullopt},
      {"2026-12-01T08:00:00Z", std::nullopt},
      {"2026-12-01 ", std::nullopt},
      {"26-12-01", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"+2026-12-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(parse_time(r.text), r.us) << r.text;
}

TEST(ChannelChoice, KeysAndIndexes) {
  // Keys by the rule: K, #1 (K taken), #2 (empty), #3 (of the index form), Z.
  const std::vector<channel> table = {{.identifier = "K"}, {.identifier = "K"}, {.identifier = ""},
                                      {.identifier = "#0"}, {.identifier = "Z"}};
  const blob body = data_header_body({16, 0, 0}, table);
  const kwz::data_header h = decode_data_header(body);
  ASSERT_EQ(h.keys, (std::vector<std::string>{"K", "#1", "#2", "#3", "Z"}));
  struct row {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> channels;
    std::vector<std::size_t> missing;
  };
  const row rows[] = {
      {{"Z", "K"}, {4, 0}, {}},
      {{"#4", "#0", "#3"}, {4, 0, 3}, {}},       // "#index" names any channel
      {{"K", "#0", "K", "Z"}, {0, 4}, {}},        // a channel named twice goes out once
      {{"#5", "X", "#04", "#-1", "k", "#"}, {}, {0, 1, 2, 3, 4, 5}},
      {{"#1", "Q"}, {1}, {1}},
  };
  for (const row& r : rows) {
    const channel_choice c = choose_channels(h, r.keys);
    EXPECT_EQ(c.channels, r.channels) << r.keys[0];
    EXPECT_EQ(c.missing, r.missing) << r.keys[0];
  }
}

}  // namespace
}  // namespace kwz::test
