// --time and --zone: the times of every line form in the logger's clock, with its offset, or in
// UTC by the offset of the job header that governs each area; what a file without an offset
// shows; the calendar's ends; and --from/--to with and without a zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "logfile/time_text.h"
#include "builder/temp_dir.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

const channel value_channel{.name = "V", .identifier = "V", .prefix = 0x0401};
const channel stamp_channel{.name = "TS", .identifier = "TS", .format = "", .prefix = 0x0804};

// A data record of a float and a timestamp value (an hour before the record's time, or 0).
blob record_at(std::uint64_t t) {
  return data_record(8, t, {float_point(1.5f), timestamp_point(t >= 3'600'000'000 ? t - 3'600'000'000 : 0)});
}

// The sections of one container: a job header of the offset, then a DATA ring of the records
// (oldest at `oldest`), and an ALRM area of one alarm at the first record's time.
std::vector<blob> job_and_areas(std::int32_t offset, const std::vector<std::uint64_t>& times, std::uint32_t oldest = 0) {
  job_fields job;
  job.timezone = offset;
  std::vector<blob> records;
  for (const std::uint64_t t : times) records.push_back(record_at(t));
  const auto size = static_cast<std::uint32_t>(records[0].size());
  const auto slots = static_cast<std::uint32_t>(records.size());
  const std::uint32_t newest = (oldest + slots - 1) % slots;
  return {job_header(job),
          data_header({size, oldest, newest}, {value_channel, stamp_channel}),
          area("DATA", records, slots * size),
          alarm_header({20, 0, 0}),
          area("ALRM", {alarm_record(20, times[oldest], 1, 1, "Door")}, 20)};
}

blob file_of(std::int32_t offset, const std::vector<std::uint64_t>& times, std::uint32_t oldest = 0) {
  return container(job_and_areas(offset, times, oldest));
}

const std::uint64_t eight = at_time(2026, 12, 1, 8);

// The first line of standard output that begins with `start`, or "none".
std::string line_from(const std::string& out, const std::string& start) {
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.rfind(start, 0) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "none";
}

// The value of a JSON member in a line, as written ("none" without it).
std::string member(const std::string& line, const std::string& name) {
  const std::size_t at = line.find("\"" + name + "\":");
  if (at == std::string::npos) return "none";
  const std::size_t from = at + name.size() + 3;
  std::size_t end = from;
  if (line[from] == '"') {
    end = line.find('"', from + 1) + 1;
  } else {
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  }
  return line.substr(from, end - from);
}

const std::string note_none = "dump_kwz: t.kwz: no time zone in its job header; its times stay in the logger's clock\n";
const std::string note_bad = "dump_kwz: t.kwz: a bad time zone in its job header; its times stay in the logger's clock\n";

// "...08:00:00..." with the hour one less (the timestamp value of record_at).
std::string hour_before(std::string time) {
  const std::size_t at = time.find(':') - 2;
  const int hour = std::stoi(time.substr(at, 2)) - 1;
  time[at] = static_cast<char>('0' + hour / 10);
  time[at + 1] = static_cast<char>('0' + hour % 10);
  return time;
}

// One record at 08:00 stored, its value an hour earlier, read in each clock by every line form.
TEST(Clocks, EveryFormInEachClock) {
  struct row {
    std::int32_t offset;
    const char* clock;
    std::string text;     // the record's time in the text
    std::string iso;      // in JSON (between quotes) and CSV
    std::string heading;  // the -n heading's time column
    std::string err;
  };
  const std::string plain_iso = "2026-12-01T08:00:00.000000";
  const row rows[] = {
      {60, "logger", "2026/12/01 08:00:00.0000", plain_iso, "\"Timestamp\"", ""},
      {-1, "offset", "2026/12/01 08:00:00.0000", plain_iso, "\"Timestamp\"", note_none},
      {0, "offset", "2026/12/01 08:00:00.0000", plain_iso + "+00:00", "\"Timestamp (UTC+00:00)\"", ""},
      {330, "offset", "2026/12/01 08:00:00.0000", plain_iso + "+05:30", "\"Timestamp (UTC+05:30)\"", ""},
      {-90, "offset", "2026/12/01 08:00:00.0000", plain_iso + "-01:30", "\"Timestamp (UTC-01:30)\"", ""},
      {1439, "offset", "2026/12/01 08:00:00.0000", plain_iso + "+23:59", "\"Timestamp (UTC+23:59)\"", ""},
      {1440, "offset", "2026/12/01 08:00:00.0000", plain_iso, "\"Timestamp\"", note_bad},
      {-1, "utc", "2026/12/01 08:00:00.0000", plain_iso, "\"Timestamp\"", note_none},
      {0, "utc", "2026/12/01 08:00:00.0000", plain_iso + "Z", "\"Timestamp (UTC)\"", ""},
      {330, "utc", "2026/12/01 02:30:00.0000", "2026-12-01T02:30:00.000000Z", "\"Timestamp (UTC)\"", ""},
      {-90, "utc", "2026/12/01 09:30:00.0000", "2026-12-01T09:30:00.000000Z", "\"Timestamp (UTC)\"", ""},
      {1439, "utc", "2026/11/30 08:01:00.0000", "2026-11-30T08:01:00.000000Z", "\"Timestamp (UTC)\"", ""},
      {1440, "utc", "2026/12/01 08:00:00.0000", plain_iso, "\"Timestamp\"", note_bad},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.offset) + " " + r.clock);
    const blob file = file_of(r.offset, {eight});
    const std::string clock = std::string("--time=") + r.clock;
    const bool converted = r.clock == std::string("utc") && r.heading != "\"Timestamp\"";
    const bool zoned = r.heading != "\"Timestamp\"" || r.clock == std::string("logger");

    const result text = dump(file, {clock, "-n", "-d"});
    EXPECT_EQ(text.out, "\n" + r.heading + ",\"V\",\"TS\"\n" + r.text + ", 1.5, " + hour_before(r.text) + "\n");
    EXPECT_EQ(text.err, r.err);
    EXPECT_EQ(text.status, 0);

    const result json = dump(file, {clock, "--json", "-d"});
    const std::string data = line_from(json.out, "{\"type\":\"data\"");
    EXPECT_EQ(member(data, "time"), "\"" + r.iso + "\"");
    EXPECT_EQ(member(data, "time_us"), std::to_string(eight));
    const std::int64_t utc = static_cast<std::int64_t>(eight) - std::int64_t{r.offset} * 60'000'000;
    EXPECT_EQ(member(data, "time_utc_us"),
              r.clock != std::string("utc") ? "none" : converted ? std::to_string(utc) : "null");
    const std::string area = line_from(json.out, "{\"type\":\"area\"");
    const std::string quoted_clock = std::string(1, '"').append(r.clock).append(1, '"');
    EXPECT_EQ(member(area, "clock"), r.clock == std::string("logger") ? "none"
                                     : !zoned                         ? "\"logger\""
                                                                      : quoted_clock);
    EXPECT_EQ(member(area, "offset_minutes"), r.clock == std::string("logger") ? "none"
                                              : !zoned                         ? "null"
                                                                               : std::to_string(r.offset));
    EXPECT_EQ(json.err, r.err);

    const result csv = dump(file, {clock, "--csv"});
    EXPECT_EQ(line_from(csv.out, "t.kwz,"), "t.kwz," + r.iso + ",1.5," + hour_before(r.iso) + ",,\r");
    const result summary = dump(file, {clock, "--summary", "-d"});
    EXPECT_EQ(summary.out, "\"t.kwz\",DATA,1," + r.text + "," + r.text + ",\"V\",\"TS\"\n");
    // The page: its figures' times as the text shows them, and each area's clock named.
    const result page = dump(file, {clock, "--html", "-d"});
    EXPECT_NE(page.out.find("<td>" + r.text + "</td>"), std::string::npos);
    char zone[6];
    const std::string at = "UTC" + std::string(zone, write_zone(zone, r.offset));
    const std::string named = r.clock == std::string("logger") ? ""
                              : !zoned                         ? "Times in the logger's clock (no time zone)"
                              : converted                      ? "Times in UTC (the logger's clock at " + at + ")"
                                                               : "Times in the logger's clock, " + at;
    EXPECT_EQ(page.out.find("<p class=\"clock\">") == std::string::npos, named.empty());
    if (!named.empty()) {
      EXPECT_NE(page.out.find("<p class=\"clock\">" + named + "</p>"), std::string::npos) << named;
    }
    const result json_summary = dump(file, {clock, "--summary", "--json", "-d"});
    EXPECT_EQ(member(json_summary.out, "first"), "\"" + r.iso + "\"");
    EXPECT_EQ(member(json_summary.out, "first_us"), std::to_string(eight));
    EXPECT_EQ(json_summary.err, r.err);
  }
}

// A file of two containers, the second with another offset: each area by the latest job header
// before it. --zone fills in only an offset the header lacks.
TEST(Clocks, GoverningJobHeaderAndZone) {
  std::vector<blob> sections = job_and_areas(60, {eight});
  const std::vector<blob> second = job_and_areas(-1, {eight});
  const std::vector<blob> third = job_and_areas(-300, {eight});
  blob file = cat({container(sections), container(second), container(third)});

  const result utc = dump(file, {"--time=utc", "-d", "-a"});
  EXPECT_EQ(utc.out,
            "\n2026/12/01 07:00:00.0000, 1.5, 2026/12/01 06:00:00.0000\n2026/12/01 07:00:00.0000,ALARM1,1,\"Door\"\n"
            "2026/12/01 08:00:00.0000, 1.5, 2026/12/01 07:00:00.0000\n2026/12/01 08:00:00.0000,ALARM1,1,\"Door\"\n"
            "2026/12/01 13:00:00.0000, 1.5, 2026/12/01 12:00:00.0000\n2026/12/01 13:00:00.0000,ALARM1,1,\"Door\"\n");
  EXPECT_EQ(utc.err, note_none);  // once per file

  const result filled = dump(file, {"--time=utc", "--zone=+02:00", "-d"});
  EXPECT_EQ(filled.out,
            "\n2026/12/01 07:00:00.0000, 1.5, 2026/12/01 06:00:00.0000\n"
            "2026/12/01 06:00:00.0000, 1.5, 2026/12/01 05:00:00.0000\n"
            "2026/12/01 13:00:00.0000, 1.5, 2026/12/01 12:00:00.0000\n");
  EXPECT_EQ(filled.err, "");

  // The -h job lines name the clock.
  const result headers = dump(file, {"--time=utc", "--zone=+02:00", "-h"});
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = headers.out.find("Times shown: ", at)) != std::string::npos; ++at) {
    lines.push_back(headers.out.substr(at, headers.out.find('\n', at) - at));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Times shown: UTC (logger's clock at UTC+01:00)",
                                             "Times shown: UTC (logger's clock at UTC+02:00, from --zone)",
                                             "Times shown: UTC (logger's clock at UTC-05:00)"}));
  const result offset = dump(file, {"--time=offset", "-h"});
  EXPECT_NE(offset.out.find("Timezone:    +1:00\nTimes shown: logger's clock, UTC+01:00\n"), std::string::npos);
  EXPECT_NE(offset.out.find("Timezone:    none\nTimes shown: logger's clock (no time zone)\n"), std::string::npos);
  EXPECT_EQ(dump(file, {"-h"}).out.find("Times shown"), std::string::npos);

  // JSON: each area names its clock and offset.
  std::vector<std::string> areas;
  const result json = dump(file, {"--time=offset", "--json", "-d"});
  for (std::size_t at = 0; (at = json.out.find("{\"type\":\"area\"", at)) != std::string::npos; ++at) {
    const std::string line = json.out.substr(at, json.out.find('\n', at) - at);
    areas.push_back(member(line, "clock") + " " + member(line, "offset_minutes"));
  }
  EXPECT_EQ(areas, (std::vector<std::string>{"\"offset\" 60", "\"logger\" null", "\"offset\" -300"}));
}

// Times near the calendar's ends: a conversion that leaves 1989-01-01 .. the no-date limit shows
// as a time without a date (the text's marker of the stored value, JSON null, CSV empty), and
// time_utc_us keeps the exact instant; a stored time past the limit stays as in the logger's clock.
TEST(Clocks, CalendarEnds) {
  const std::uint64_t limit = (32'535'291'599ull - 599'616'000 + 1) * 1'000'000;
  struct row {
    std::int32_t offset;
    std::uint64_t stored;
    std::string text;
    std::string json_time;
    std::string utc_us;
  };
  const row rows[] = {
      {-60, 0, "1989/01/01 01:00:00.0000", "\"1989-01-01T01:00:00.000000Z\"", "3600000000"},
      {0, 0, "1989/01/01 00:00:00.0000", "\"1989-01-01T00:00:00.000000Z\"", "0"},
      {60, 0, "?TS:00000000-00000000", "null", "-3600000000"},
      {60, 3'600'000'000, "1989/01/01 00:00:00.0000", "\"1989-01-01T00:00:00.000000Z\"", "0"},
      {60, limit - 1, "3001/01/01 20:00:00.0000", "\"3001-01-01T19:59:59.999999Z\"", std::to_string(limit - 1 - 3'600'000'000)},
      {-60, limit - 1, "?TS:00717553-e7ccd3ff", "null", std::to_string(limit - 1 + 3'600'000'000)},
      {-60, limit, "?TS:00717553-e7ccd400", "null", std::to_string(limit + 3'600'000'000)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.offset) + " " + std::to_string(r.stored));
    const blob file = file_of(r.offset, {r.stored});
    const result text = dump(file, {"--time=utc", "-d"});
    EXPECT_EQ(text.out.substr(0, text.out.find(',')), "\n" + r.text);
    const std::string data = line_from(dump(file, {"--time=utc", "--json", "-d"}).out, "{\"type\":\"data\"");
    EXPECT_EQ(member(data, "time"), r.json_time);
    EXPECT_EQ(member(data, "time_us"), std::to_string(r.stored));
    EXPECT_EQ(member(data, "time_utc_us"), r.utc_us);
    const std::string csv = line_from(dump(file, {"--time=utc", "--csv"}).out, "t.kwz,");
    EXPECT_EQ(csv.substr(0, csv.find(",1.5")), "t.kwz," + (r.json_time == "null" ? "" : r.json_time.substr(1, 27)));
  }
}

// --from/--to on a ring that wraps (oldest record in slot 3) and whose clock steps back: a bound
// with a zone is an instant against each record's UTC time, one without is in the clock shown.
TEST(Clocks, WindowsWithAndWithoutZones) {
  auto at = [](int hour, int minute) { return at_time(2026, 12, 1, hour, minute); };
  // In ring order: 08:00, 08:10, 08:20, 07:50 (the clock set back), 08:30; stored from slot 3 on.
  const std::vector<std::uint64_t> slots = {at(7, 50), at(8, 30), at(8, 0), at(8, 10), at(8, 20)};
  const blob file = file_of(60, slots, 2);
  const blob no_zone = file_of(-1, slots, 2);
  auto times = [](const result& r) {
    std::string shown;
    for (std::size_t at = 1; at < r.out.size(); at = r.out.find('\n', at) + 1) {
      shown += r.out.substr(at + 11, 5) + " ";
    }
    return shown;
  };
  struct row {
    std::vector<std::string> options;
    bool zoneless;  // the file without an offset
    std::string times;
    std::string err;
  };
  const std::string hidden =
      "dump_kwz: t.kwz: no time zone in its job header; none of its records are shown, as --from or --to names a "
      "zone (see --zone)\n";
  const row rows[] = {
      {{"--from=2026-12-01T08:05"}, false, "08:10 08:20 08:30 ", ""},
      {{"--from=2026-12-01T08:05+01:00"}, false, "08:10 08:20 08:30 ", ""},
      {{"--from=2026-12-01T07:05Z"}, false, "08:10 08:20 08:30 ", ""},
      {{"--from=2026-12-01T08:05Z"}, false, "", ""},
      {{"--to=2026-12-01 07:15Z"}, false, "08:00 08:10 07:50 ", ""},
      {{"--from=2026-12-01T06:55Z", "--to=2026-12-01T08:15"}, false, "08:00 08:10 ", ""},
      {{"--time=utc", "--from=2026-12-01T07:05"}, false, "07:10 07:20 07:30 ", ""},
      {{"--time=utc", "--from=2026-12-01T07:05", "--to=2026-12-01T08:25+01:00"}, false, "07:10 07:20 ", ""},
      {{"--time=offset", "--to=2026-12-01T08:05"}, false, "08:00 07:50 ", ""},
      // A file without an offset: a plain bound in its own clock, a zoned one shows none of it.
      {{"--from=2026-12-01T08:05"}, true, "08:10 08:20 08:30 ", ""},
      {{"--time=utc", "--from=2026-12-01T08:05"}, true, "08:10 08:20 08:30 ", note_none},
      {{"--from=2026-12-01T08:05Z"}, true, "", hidden},
      {{"--time=utc", "--to=2026-12-01T08:05Z"}, true, "", hidden},
      {{"--zone=+01:00", "--from=2026-12-01T07:05Z"}, true, "08:10 08:20 08:30 ", ""},
  };
  for (const row& r : rows) {
    std::string shown;
    for (const std::string& o : r.options) shown += o + " ";
    SCOPED_TRACE(shown + (r.zoneless ? "(no zone)" : ""));
    std::vector<std::string> options = r.options;
    options.push_back("-d");
    const result out = dump(r.zoneless ? no_zone : file, options);
    EXPECT_EQ(times(out), r.times);
    EXPECT_EQ(out.err, r.err);
    EXPECT_EQ(out.status, 0);
  }
}

TEST(Clocks, OptionValues) {
  struct row {
    std::vector<std::string> options;
    std::string err;
  };
  const row rows[] = {
      {{"--time=UTC"}, "dump_kwz: invalid --time value 'UTC' (logger, offset or utc)\n"},
      {{"--time="}, "dump_kwz: invalid --time value '' (logger, offset or utc)\n"},
      {{"--zone=+1:00"}, "dump_kwz: invalid --zone value '+1:00' (+HH:MM, -HH:MM or Z)\n"},
      {{"--zone=+24:00"}, "dump_kwz: invalid --zone value '+24:00' (+HH:MM, -HH:MM or Z)\n"},
      {{"--from=2026-12-01T08:00+01"}, "dump_kwz: invalid --from value '2026-12-01T08:00+01'\n"},
      // Two zoned bounds compare as instants, two plain ones as readings.
      {{"--from=2026-12-01T08:00+01:00", "--to=2026-12-01T07:00Z"}, "dump_kwz: invalid --to value '2026-12-01T07:00Z'\n"},
      {{"--from=2026-12-01T08:00", "--to=2026-12-01T08:00"}, "dump_kwz: invalid --to value '2026-12-01T08:00'\n"},
  };
  for (const row& r : rows) {
    const parsed_command_line c = parse_options([&] {
      std::vector<std::string> a = {"dump_kwz"};
      a.insert(a.end(), r.options.begin(), r.options.end());
      a.push_back("f");
      return a;
    }());
    EXPECT_EQ(c.error, r.err) << r.options[0];
  }
  // An instant before another though its reading is later: a window.
  const parsed_command_line ok =
      parse_options({"dump_kwz", "--from=2026-12-01T08:30+01:00", "--to=2026-12-01T08:00Z", "f"});
  EXPECT_EQ(ok.error, "");
}

// With the progress shown a counting consumer stands between the walk and the printer: the line
// of a file without an offset reaches standard error through it too, before the last progress line.
TEST(Clocks, TheNoTimeZoneLineWithTheProgressShown) {
  const temp_dir dir;
  dir.write("t.kwz", file_of(-1, {eight}));
  const result plain = run_tool_exe({"--time=utc", "-d", "t.kwz"}, dir.path());
  const result shown = run_tool_exe({"--time=utc", "-d", "--progress", "t.kwz"}, dir.path());
  EXPECT_EQ(plain.err, note_none);
  EXPECT_EQ(shown.out, plain.out);
  EXPECT_EQ(shown.err.substr(0, note_none.size()), note_none) << shown.err;
  EXPECT_NE(shown.err.find("dump_kwz: 1/1 files, 1 records,"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.status, 0);
}

}  // namespace
}  // namespace kwz::test
