/*
 * Builds a sample log in memory as two containers joined end to end. Channel tables, record sizes
 * and slot orders are fixed first, the records are encoded to fit them, and the headers repeat the
 * same numbers. A change to a channel list, record size or slot order must therefore reach the
 * points, header and area together.
 */
#include "builder/sample_file.h"

namespace kwz::test {

blob sample_file() {
  // First container: the job, an 8-slot ring of kind-8 records that has wrapped, and alarms.
  job_fields job;
  job.name = "PUMP-STATION-7";
  job.digest = bytes({0x3a, 0x7f, 0x01, 0xc4, 0x5e, 0x99, 0x20, 0x0b, 0xd2, 0x6e, 0x41, 0x88, 0xf0, 0x13, 0x57, 0x9c,
                      0xae, 0x64, 0x2d, 0xb5});
  job.schedule = 'C';
  job.timezone = 60;
  job.schedule_text = "every 10 min";
  job.serial = "KW-0042-A";

  const std::vector<channel> channels = {
      {.name = "Temp", .identifier = "CH1", .units = "degC", .format = "F2", .prefix = 0x0411},
      {.name = "Pressure", .identifier = "CH2", .units = "bar", .format = "E3", .prefix = 0x0411},
      {.name = "Flow", .identifier = "CH3", .units = "l/min", .prefix = 0x0411},
      {.name = "Pulses", .identifier = "CH4", .prefix = 0x0421},
      {.name = "State", .identifier = "CH5", .prefix = 0x0831},
      {.name = "Last", .identifier = "CH6", .format = "D", .extension = "Service", .prefix = 0x0841},
      {.name = "Run", .identifier = "CH7", .units = "h", .extension = "time", .prefix = 0x0851},
  };
  // Has to agree with the points built below, one per channel in channel order: 10 bytes ahead of
  // them, four points of 6 bytes and three of 10.
  const std::size_t record_size = 10 + 4 * 6 + 3 * 10;  // 64

  const std::uint64_t start = at_time(2026, 12, 1, 8, 0, 0);
  // Times count in microseconds: 600 seconds times 1000000.
  const std::uint64_t ten_minutes = 600ull * 1000000;
  const std::uint64_t service = at_time(2026, 11, 14, 9, 30, 0);
  const char* states[] = {"RUN", "RUN", "STOP", "RUN", "RUN\tLOW", "RUN", "FLUSH", "RUN"};
  std::vector<blob> slots(8);
  // Slot 5 holds the oldest record and slot 2 the newest: six records, wrapping after slot 7.
  const int order[] = {5, 6, 7, 0, 1, 2};
  for (int i = 0; i < 6; ++i) {
    // i runs from oldest to newest, so i = 5 gives 08:50:00.000250 and lands in slot 2.
    const std::uint64_t t = start + i * ten_minutes + 250;
    std::vector<datapoint> points = {
        float_point(21.5f + 0.25f * i),
        float_point(101325.0f + 12.5f * i),
        float_point(i == 3 ? 0.000123f : 12.75f * i),
        int_point(1000 * i - 1500),
        text_point(states[i], 8),
        timestamp_point(service),
        duration_point((1234ull * 3600 + 600ull * i) * 1000000 + 50),
    };
    // The replacements below carry 4-byte values like the points they displace, so the record
    // still adds up to 64 bytes.
    if (i == 2) points[1] = datapoint{4, 1, 3, be32(0)};    // Overrange
    if (i == 4) points[2] = datapoint{4, 1, 2, be32(0)};    // NotYetSet
    if (i == 5) points[3] = datapoint{4, 2, 5, bytes({0xde, 0xad, 0xbe, 0xef})};  // an unlisted status
    slots[order[i]] = data_record(8, t, points, record_size);
  }
  // The free slots hold what older records left behind; they are not shown.
  for (int free_slot : {3, 4}) slots[free_slot] = data_record(8, 0, {}, record_size);

  const std::uint32_t alarm_size = 40;
  // Also a wrapped ring: by time the order is index 2 (08:10), 3 (08:20), 0 (08:50), 1 (09:10),
  // hence the 2 and 1 in the alarm header.
  std::vector<blob> alarms = {
      alarm_record(alarm_size, start + 5 * ten_minutes, 3, 1, "High temp"),
      alarm_record(alarm_size, start + 7 * ten_minutes, 3, 0, "High temp"),
      alarm_record(alarm_size, start + 1 * ten_minutes, 1, 1, "Door\ropen"),
      alarm_record(alarm_size, start + 2 * ten_minutes, 1, 0, "Door closed"),
  };

  // The 5 and 2 in the data header are the oldest and newest slots from order; the areas span 8 *
  // 64 = 512 and 4 * 40 = 160 bytes.
  blob first = container({
      job_header(job),
      data_header({static_cast<std::uint32_t>(record_size), 5, 2}, channels, -1, 16 + 80 * channels.size()),
      alarm_header({alarm_size, 2, 1}),
      area("DATA", slots, 8 * record_size),
      area("ALRM", alarms, 4 * alarm_size),
      section("EOF!", {}),
  });

  // Second container: a kind-6 area whose datapoints carry time offsets.
  const std::vector<channel> fast = {
      {.name = "Vibration", .identifier = "CH8", .units = "mm/s", .format = ".3G", .prefix = 0x0811},
      {.name = "Speed", .identifier = "CH9", .units = "rpm", .prefix = 0x0821},
  };
  std::vector<blob> fast_records;
  for (int i = 0; i < 3; ++i) {
    // The offset widens each point from 6 to 10 bytes, so a record takes 10 + 2 * 10 = 30.
    fast_records.push_back(data_record(6, start + i * 1000000ull,
                                       {with_offset(float_point(0.5f + 0.125f * i), 1500 + 100000u * i),
                                        with_offset(int_point(1480 + i), 2500000 + i * 150u)},
                                       30, 0x06));
  }
  // Nothing wraps here: the three records sit in slots 0 to 2 in time order.
  blob second = container({
      data_header({30, 0, 2}, fast, -1, 16 + 80 * fast.size()),
      area("DATA", fast_records, 3 * 30),
      section("EOF!", {}),
  });
  return cat({first, second});
}

}  // namespace kwz::test
