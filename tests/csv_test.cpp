// The CSV tables' cells, byte for byte: a text is quoted where it must be, and when it is empty,
// so that an empty text stays apart from a cell without a value (where the datapoint holds a status).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace kwz::test {
namespace {

const std::uint64_t t0 = at_time(2026, 12, 1, 8, 0, 0);

TEST(CsvCells, TextsOfAlarms) {
  const struct {
    std::string text, cell;
  } texts[] = {
      {"", "\"\""},
      {"Door open", "Door open"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\rlines", "\"two\rlines\""},
      {"caf\xe9", "caf\xc3\xa9"},  // Latin-1 in the file, UTF-8 in the table
  };
  std::vector<blob> alarms;
  std::string expected = "file,time,alarm,transition,text\r\n";
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    alarms.push_back(alarm_record(24, t0 + i * 1000000, 1, i % 2, texts[i].text));
    expected += "t.kwz,2026-12-01T08:00:0" + std::to_string(i) + ".000000,1," + std::to_string(i % 2) + "," +
                texts[i].cell + "\r\n";
  }
  const auto n = static_cast<std::uint32_t>(alarms.size());
  const blob file = container({alarm_header({24, 0, n - 1}), area("ALRM", alarms, 24 * n)});
  const result r = dump(file, {"--csv", "-a"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CsvCells, TextValuesAndCellsWithoutAValue) {
  const channel state{.name = "State", .identifier = "CH1", .prefix = 0x0831};
  const channel level{.name = "Level", .identifier = "CH2", .prefix = 0x0411};
  constexpr std::uint32_t size = 10 + 10 + 6;
  const std::vector<blob> records = {
      data_record(8, t0, {text_point("", 8), float_point(1)}, size),
      data_record(8, t0 + 1000000, {text_point("RUN", 8), float_point(2)}, size),
      data_record(8, t0 + 2000000, {text_point("a,b", 8), float_point(3)}, size),
      data_record(8, t0 + 3000000, {datapoint{8, 3, 3, blob(8, 0)}, float_point(4)}, size),  // a status
      data_record(8, t0 + 4000000, {datapoint{8, 3, 1, blob(8, 0)}, float_point(5)}, size),  // all NUL: empty
  };
  const blob file = container({data_header({size, 0, 4}, {state, level}, -1, 16 + 80 * 2), area("DATA", records, 5 * size)});
  const result r = dump(file, {"--csv", "-d"});
  EXPECT_EQ(r.out,
            "file,time,CH1,CH2,CH1_status,CH2_status\r\n"
            "t.kwz,2026-12-01T08:00:00.000000,\"\",1.0,,\r\n"
            "t.kwz,2026-12-01T08:00:01.000000,RUN,2.0,,\r\n"
            "t.kwz,2026-12-01T08:00:02.000000,\"a,b\",3.0,,\r\n"
            "t.kwz,2026-12-01T08:00:03.000000,,4.0,Overrange,\r\n"
            "t.kwz,2026-12-01T08:00:04.000000,\"\",5.0,,\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kwz::test
