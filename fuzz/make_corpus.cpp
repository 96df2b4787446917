// Writes the fuzzer's seed corpus: small log files that reach every section handler, ring
// layout, value type, status and diagnostic, each behind a few option bytes (see dump_fuzz.cpp),
// and some of them in every output form, with a selection.
//
//   make_fuzz_corpus <directory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "builder/log_builder.h"
#include "builder/sample_file.h"

namespace kwz::test {
namespace {

// Option bytes: bit 0 -v, 1 -h, 2 -d, 3 -a, 4 -n, 5 -i, 6 --json; bit 7 (set by write_file when a
// seed has a harness part) announces the harness byte. Every seed is written with and without --json.
constexpr std::uint8_t all = 0x00, verbose_all = 0x01, headers = 0x03, data_names = 0x15, alarms_names = 0x19,
                       data_ignore = 0x25, everything = 0x3f;

// Second option bytes: bit 0 --csv, 1 --summary, 2 --html; bits 3-4 --channels (CH1, "#1,#0",
// "CH2,#0,CH1"); bits 5-6 the window (from 1989-01-01T00:00:01, to 2026-12-01T08:30:00, or
// 1989-01-01T00:00:02 to 00:00:04).
constexpr std::uint8_t csv = 0x01, summary = 0x02, page = 0x04, ch1 = 0x08, ch_index = 0x10, ch_mixed = 0x18,
                       from_1s = 0x20, to_0830 = 0x40, seconds_2_4 = 0x60;

// A seed's first and second option bytes, in one of the forms beyond the text and JSON.
struct form_options {
  std::uint8_t first;
  std::uint8_t second;
};
constexpr std::uint8_t data_only = 0x04, alarms_only = 0x08, json = 0x40;
// Each form, the CSV's two tables, a selection in each, and forms named together (which the plan
// of the run decides) or refused with an option (the alarm table with --channels).
const std::vector<form_options> every_form = {
    {all, csv},
    {alarms_only, csv},
    {data_only, csv | ch_index},
    {all, csv | seconds_2_4},
    {headers, csv},
    {all, summary},
    {json, summary},
    {data_only, summary | ch1 | to_0830},
    {all, page},
    {verbose_all, page | ch_mixed | from_1s},
    {alarms_only, page},
    {all, csv | summary},
    {all, csv | page},
    {alarms_only, csv | ch1},
    {json, csv | to_0830},
};

// The indexes of the workers' run sizes: 40, 1, 16, 24, 48, 64, 100, 4096 bytes.
enum run_size : std::uint8_t { run_40, run_1, run_16, run_24, run_48, run_64, run_100, run_4096 };

// A bad stretch of the medium: `bad_bytes` from `position` (0: to the end), failing every read that
// needs one, or only the first (transient).
struct fault {
  std::uint32_t position = 0;
  std::uint8_t bad_bytes = 0;
  bool transient = false;
};

// What follows the option byte before the file, when anything does (see dump_fuzz.cpp).
struct harness {
  std::vector<fault> faults;  // at most 7
  bool named = false;
  std::string name;  // at most 63 bytes
  bool cannot_open_first = false;
  run_size run = run_40;

  bool empty() const { return faults.empty() && !named && !cannot_open_first && run == run_40; }
  blob bytes() const {
    blob out = {static_cast<std::uint8_t>(faults.size() | (named ? 0x08 : 0) | (cannot_open_first ? 0x10 : 0) |
                                          (run << 5))};
    if (named) {
      out.push_back(static_cast<std::uint8_t>(name.size()));
      out.insert(out.end(), name.begin(), name.end());
    }
    for (const fault& f : faults) {
      const blob position = be32(f.position);
      out.insert(out.end(), position.begin(), position.end());
      out.push_back(static_cast<std::uint8_t>(f.bad_bytes | (f.transient ? 0x80 : 0)));
    }
    return out;
  }
};

struct seed {
  std::string name;
  blob file;
  std::vector<std::uint8_t> options;
  harness with = {};
  std::vector<form_options> forms = {};
};

const std::vector<std::uint8_t> few = {all, everything};
const std::vector<std::uint8_t> header_options = {all, headers, everything};
const std::vector<std::uint8_t> data_options = {all, data_names, data_ignore, everything};
const std::vector<std::uint8_t> alarm_options = {all, alarms_names, everything};

constexpr std::uint32_t int_record = 16;  // one int channel: 10 + 2 + 4 bytes

// A DATA area of `slots` one-integer records whose slot i holds i.
blob ring(std::uint32_t oldest, std::uint32_t newest, std::uint32_t slots, std::size_t length = 0) {
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < slots; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(int(i))}));
  return container({data_header({int_record, oldest, newest}, {channel{}}),
                    area("DATA", records, length ? length : slots * int_record), section("EOF!", {})});
}

// A one-record DATA area whose channel table and record are given.
blob one_record(const std::vector<channel>& channels, const blob& record) {
  const auto size = static_cast<std::uint32_t>(record.size());
  return container({data_header({size, 0, 0}, channels, -1, 16 + 80 * channels.size()), section("DATA", record),
                    section("EOF!", {})});
}

blob alarms(std::uint32_t bytes_per_record, std::uint32_t oldest, std::uint32_t newest, const std::vector<blob>& records,
            std::size_t length) {
  return container({alarm_header({bytes_per_record, oldest, newest}), area("ALRM", records, length), section("EOF!", {})});
}

// Where the nth section with this tag starts in a file: the nth place its four bytes are found.
std::uint32_t section_at(const blob& file, std::string_view tag, int nth = 0) {
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (std::equal(tag.begin(), tag.end(), file.begin() + static_cast<std::ptrdiff_t>(i)) && nth-- == 0) {
      return static_cast<std::uint32_t>(i);
    }
  }
  std::cerr << "make_fuzz_corpus: no section " << tag << "\n";
  std::exit(1);
}

std::vector<seed> job_header_seeds() {
  job_fields plus;
  plus.timezone = 330;
  job_fields minus;
  minus.timezone = -90;
  job_fields bad_zone;
  bad_zone.timezone = 1440;
  job_fields long_body;
  long_body.length = 100;
  return {
      {"job-zone-none", container({job_header({}), section("EOF!", {})}), header_options},
      {"job-zone-plus", container({job_header(plus), section("EOF!", {})}), {headers}},
      {"job-zone-minus", container({job_header(minus), section("EOF!", {})}), {headers}},
      {"job-zone-bad", container({job_header(bad_zone), section("EOF!", {})}), {headers}},
      {"job-long", container({job_header(long_body), section("EOF!", {})}), {headers}},
      {"job-too-short", container({section("HDR1", blob(71, 'x')), section("EOF!", {})}), {headers}},
      {"job-too-long", container({section_header("HDR1", 0x100001), section("EOF!", {})}), {headers}},
      {"job-cut", cat({section_header("QZQZ", 80), section_header("HDR1", 72), blob(30, 'J')}), {headers}},
  };
}

std::vector<seed> record_header_seeds() {
  const std::vector<channel> two = {{.name = "A", .units = "V", .format = "F3"}, {.name = "B", .prefix = 0x0421}};
  return {
      {"dhdr-channels", container({data_header({20, 0, 0}, two), section("EOF!", {})}), header_options},
      {"dhdr-count-too-big", container({data_header({16, 0, 0}, {channel{}}, 5), section("EOF!", {})}), {headers}},
      {"dhdr-cmap-too-big", container({data_header({12, 0, 0}, two), section("EOF!", {})}), {headers}},
      {"dhdr-too-short", container({section("DHDR", blob(95, 0)), section("EOF!", {})}), {headers}},
      {"dhdr-cut", cat({section_header("QZQZ", 200), section_header("DHDR", 176), be32(16), be32(0)}), {headers}},
      {"ahdr", container({alarm_header({40, 2, 1}), section("EOF!", {})}), {headers}},
      {"ahdr-too-short", container({section("AHDR", blob(11, 0)), section("EOF!", {})}), {headers}},
      {"ahdr-cut", cat({section_header("QZQZ", 40), section_header("AHDR", 12), be32(40)}), {headers}},
  };
}

std::vector<seed> section_seeds() {
  return {
      {"empty", {}, {all}},
      {"short", bytes({'Q', 'Z', 'Q'}), {all}},
      {"not-a-container", cat({section("EOF!", {}), section("EOF!", {})}), {all}},
      {"eof-only", container({section("EOF!", {})}), {verbose_all, headers}},
      {"eof-with-body", container({section("EOF!", be32(0x45454545))}), {verbose_all}},
      {"unknown-tag", container({section("ABCD", bytes({1, 2, 3})), section("EOF!", {})}), few},
      {"after-container-end", cat({container({section("EOF!", {})}), section("EOF!", {}), section("HDR1", {})}),
       {verbose_all}},
      {"two-containers", cat({container({job_header({})}), container({alarm_header({12, 0, 0})})}), {verbose_all}},
      {"huge-container", cat({section_header("QZQZ", 0xffffffff), section("EOF!", {})}), {verbose_all}},
      {"huge-area-unselected", container({section_header("ALRM", 0xffffffff), section("EOF!", {})}), {0x07}},
  };
}

std::vector<seed> ring_seeds() {
  return {
      {"ring-one", ring(0, 0, 1), data_options},
      {"ring-straight", ring(1, 3, 5), {all}},
      {"ring-wrapped", ring(3, 1, 5), {verbose_all, data_names}},
      {"ring-full", ring(3, 2, 5), {verbose_all}},
      {"ring-last-to-first", ring(4, 0, 5), {all}},
      {"ring-oldest-negative", ring(0xffffffff, 2, 4), {verbose_all, data_names}},
      {"ring-oldest-beyond", ring(5, 0, 5), {all}},
      {"ring-newest-beyond", ring(0, 0x7ffffff0, 2), {all}},
      {"ring-partial-slot", ring(0, 2, 3, 3 * int_record + 7), {all}},
      {"ring-area-too-small", ring(0, 0, 0, int_record - 1), {all}},
      // One record of 2 MiB, read in pieces, in a file that ends after a few bytes of it.
      {"ring-huge-record", container({data_header({0x200000, 0, 0}, {channel{}}), section_header("DATA", 0x200000),
                                      data_record(8, 0, {int_point(1)})}),
       {all}},
      {"ring-bytes-zero", container({data_header({0, 0, 0}, {}), area("DATA", {}, 32)}), {all}},
      {"ring-no-dhdr", container({area("DATA", {}, 32), section("EOF!", {})}), {all}},
      // The area promises 4096 records; the file ends after the first.
      {"ring-past-end", cat({section_header("QZQZ", 0x20000), data_header({int_record, 0, 0xfff}, {channel{}}),
                             section_header("DATA", 0x10000), data_record(8, 0, {int_point(7)})}),
       {all}},
  };
}

std::vector<seed> data_record_seeds() {
  // Every type and status, with format specs for floats and timestamps.
  const std::vector<channel> typed = {
      {.name = "F2", .format = "F2", .prefix = 0x0411},
      {.name = "E3", .format = "E3", .prefix = 0x0411},
      {.name = "M4", .format = "M4", .prefix = 0x0411},
      {.name = "dotf", .format = ".3f", .prefix = 0x0411},
      {.name = "dotE", .format = ".2E", .prefix = 0x0411},
      {.name = "dotG", .format = ".5G", .prefix = 0x0411},
      {.name = "I", .units = "n", .prefix = 0x0421},
      {.name = "S", .prefix = 0x0631},
      {.name = "TD", .format = "D", .prefix = 0x0841},
      {.name = "TT", .format = "T", .prefix = 0x0841},
      {.name = "Ti", .format = "i", .prefix = 0x0841},
      {.name = "Ta", .format = "abcd", .prefix = 0x0841},
      {.name = "Ta0", .format = "ab", .prefix = 0x0841},
      {.name = "Dur", .extension = "ation", .prefix = 0x0851},
      {.name = "Raw", .prefix = 0x0461},
  };
  const blob typed_record = data_record(
      8, at_time(2026, 2, 28, 23, 59, 59, 999950),
      {float_point(3.14159f), float_point(-1.5e-7f), float_point(123456.0f), float_point(2.5f),
       float_point(1e30f), float_point(-0.0f), int_point(-2147483647 - 1), text_point("ab\tc\x80z", 6),
       timestamp_point(at_time(2000, 2, 29, 12)), timestamp_point(at_time(1999, 12, 31, 23, 59, 59, 999960)),
       timestamp_point(~0ull), timestamp_point(0), timestamp_point(at_time(2038, 1, 19, 3, 14, 8)),
       duration_point(~0ull), datapoint{4, 6, 1, bytes({1, 2, 3, 4})}});
  // Infinity, NaN, the smallest subnormal, the largest float in fixed form, zeros, a whole
  // number at 2^24 and a dot form with an unknown conversion.
  const std::vector<channel> floats = {
      {.format = "F9", .prefix = 0x0411}, {.format = "E0", .prefix = 0x0411}, {.format = "M9", .prefix = 0x0411},
      {.format = "F9", .prefix = 0x0411}, {.format = "E4", .prefix = 0x0411}, {.format = "F3", .prefix = 0x0411},
      {.format = "F0", .prefix = 0x0411}, {.format = ".3x", .prefix = 0x0411}};
  const blob special_floats =
      data_record(8, 0, {datapoint{4, 1, 1, be32(0x7f800000)}, datapoint{4, 1, 1, be32(0xffc00001)},
                         datapoint{4, 1, 1, be32(0x00000001)}, datapoint{4, 1, 1, be32(0x7f7fffff)},
                         float_point(0.0f), float_point(-0.0f), float_point(16777216.0f), float_point(1.0f)});
  const std::vector<channel> status_channels(7, channel{.prefix = 0x0411});
  const blob statuses =
      data_record(8, 0, {float_point(1.0f, 2), float_point(1.0f, 3), float_point(1.0f, 4), float_point(1.0f, 7),
                         float_point(1.0f, 11), float_point(1.0f, 5), float_point(1.0f, 0)});
  const std::vector<channel> offset_channels = {{.prefix = 0x0811}, {.prefix = 0x0c41}};
  const blob kind6 = data_record(6, at_time(2026, 1, 1),
                                 {with_offset(float_point(0.5f), 1500), with_offset(timestamp_point(12), 0xffffffff)},
                                 0, 0x06);
  const std::vector<channel> short_offset = {{.prefix = 0x0211}};
  const blob kind6_short = data_record(6, 0, {datapoint{2, 1, 1, bytes({0, 1})}}, 0, 0x06);
  const std::vector<channel> int_channel = {channel{.prefix = 0x0421}};
  return {
      {"data-types", one_record(typed, typed_record), data_options},
      {"data-special-floats", one_record(floats, special_floats), data_options},
      {"data-statuses", one_record(status_channels, statuses), {all, verbose_all}},
      {"data-kind6", one_record(offset_channels, kind6), {all, verbose_all}},
      {"data-kind6-too-short", one_record(short_offset, kind6_short), {all}},
      {"data-no-channels", one_record({}, data_record(8, 5, {})), {verbose_all}},
      {"data-bad-kind", one_record(int_channel, data_record(5, 0, {int_point(1)})), {verbose_all}},
      {"data-record-too-short", one_record(int_channel, bytes({0x08, 0x80, 0, 0})), {verbose_all}},
      {"data-short-bad-kind", one_record(int_channel, bytes({0x08, 0x30, 0})), {verbose_all}},
      {"data-bad-dp-prefix", one_record(int_channel, data_record(8, 0, {datapoint{3, 2, 1, bytes({1, 2, 3})}})),
       {all}},
      {"data-dp-past-end", one_record(int_channel, cat({data_record(8, 0, {}), bytes({4, 0x21, 0})})), {all}},
      {"data-dp-no-prefix", one_record(int_channel, cat({data_record(8, 0, {}), bytes({4})})), {all}},
      {"data-dp-too-short", one_record({channel{.prefix = 0x0241}}, data_record(8, 0, {datapoint{2, 4, 1, be16(1)}})),
       {all}},
  };
}

std::vector<seed> alarm_seeds() {
  return {
      {"alarm-wrapped", alarms(40, 1, 0, {alarm_record(40, 1, 3, 1, "High\ttemp"), alarm_record(40, 2, 4, 0, "Low")}, 80),
       alarm_options},
      {"alarm-minimal", alarms(12, 0, 0, {alarm_record(12, 0, 255, 255, "")}, 12), {verbose_all}},
      {"alarm-bad-kind", alarms(20, 0, 0, {cat({bytes({18, 0x80}), blob(18, 'a')})}, 20), {verbose_all}},
      {"alarm-bad-length-byte", alarms(20, 0, 0, {alarm_record(21, 0, 1, 1, "long text here")}, 20), {verbose_all}},
      {"alarm-bytes-11", alarms(11, 0, 0, {}, 33), {all}},
      {"alarm-oldest-negative", alarms(12, 0xfffffffe, 0, {}, 24), {verbose_all}},
      {"alarm-no-ahdr", container({area("ALRM", {}, 32)}), {all}},
      {"alarm-past-end", cat({section_header("QZQZ", 0x2000), alarm_header({12, 0, 0x100}),
                              section_header("ALRM", 0x1000), alarm_record(12, 0, 1, 0, "")}),
       {all}},
  };
}

// A bad medium: lasting faults (the walk gives up after eight failed records in a row) and
// transient ones (one record or header lost), alone and several in one file: in headers, in a
// ring before and after its wrap, in the alarms and in the second container.
std::vector<seed> bad_medium_seeds() {
  const blob sample = sample_file();
  const std::uint32_t data = section_at(sample, "DATA") + 8, alarm = section_at(sample, "ALRM") + 8;
  const std::uint32_t fast = section_at(sample, "DATA", 1) + 8;
  const std::uint32_t record = 64;  // the sample's data records; slot 5 holds the oldest
  const blob wrapped = ring(3, 2, 40);
  const std::uint32_t slots = section_at(wrapped, "DATA") + 8;
  const auto in_slot = [&](std::uint32_t slot) { return slots + slot * int_record + 3; };
  return {
      {"sample-fault-lasting", sample, {all, everything}, {.faults = {{data + 8}}}},
      {"sample-fault-transient", sample, {all, everything}, {.faults = {{data + record + 4, 0, true}}}},
      {"sample-faults",
       sample,
       {all, verbose_all, everything},
       {.faults = {{data + 7 * record + 9, 1, true},  // the last slot before the wrap
                   {data + 1 * record + 20, 8},       // after the wrap, every read
                   {alarm + 40 + 2, 2, true},
                   {fast + 30 + 1, 29}}}},
      // A failed read of a header ends the walk of the file: in the job header, and in the
      // second container's after the first was read whole.
      {"sample-fault-job-header", sample, {headers}, {.faults = {{section_at(sample, "HDR1") + 20, 4, true}}}},
      {"sample-fault-second-header", sample, {verbose_all},
       {.faults = {{section_at(sample, "DHDR", 1) + 12, 1, true}}}},
      {"ring-fault-lasting", wrapped, {verbose_all}, {.faults = {{in_slot(8)}}}},
      {"ring-fault-transient", wrapped, {verbose_all}, {.faults = {{in_slot(8), 0, true}}}},
      // Faults far apart in a wrapped ring, under workers that take one record at a time: two
      // after the wrap (one record lost once, one whenever it is read), two before it.
      {"ring-faults",
       wrapped,
       {verbose_all, data_names},
       {.faults = {{in_slot(1), 1, true}, {slots + 2 * int_record, int_record}, {in_slot(20), 2, true},
                   {in_slot(39), 1, true}},
        .run = run_1}},
      // A header read that fails once: the ring it describes is never reached.
      {"ring-fault-in-header", wrapped, {verbose_all, headers},
       {.faults = {{section_at(wrapped, "DHDR") + 12, 1, true}}}},
  };
}

// File names the JSON writes as UTF-8 where they are valid and as Latin-1 where not, and the
// text as bytes; names of a file that cannot be opened, before the one that is dumped. Under -v
// each run ends with its end marker.
std::vector<seed> name_seeds() {
  const std::string valid = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf.kwz";
  // A lone continuation byte, overlong forms, a surrogate, above U+10FFFF, cut sequences, bytes
  // that never start one, controls and JSON's own escapes.
  const std::string invalid =
      "\x80|\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xf5|\xe2\x82|\xff\xfe|\x01\x7f\"\\\t|\xf0\x9f\x98";
  const blob small = ring(1, 0, 3);
  return {
      {"name-utf8", small, {verbose_all, headers}, {.named = true, .name = valid}},
      {"name-invalid", small, {verbose_all, headers, all}, {.named = true, .name = invalid}},
      {"name-empty", small, {headers}, {.named = true}},
      {"cannot-open-invalid", small, {verbose_all, all}, {.named = true, .name = invalid, .cannot_open_first = true}},
      {"cannot-open-utf8", container({section("EOF!", {})}), {verbose_all},
       {.named = true, .name = valid, .cannot_open_first = true}},
  };
}

// Small wrapped areas that the workers take in runs of every size: one record at a time, runs
// that end at the wrap with fewer records, one run on each side of the wrap, and more runs than
// the workers have places for.
std::vector<seed> worker_seeds() {
  const blob alarm_ring = alarms(40, 2, 0, {alarm_record(40, 1, 3, 1, "A"), alarm_record(40, 2, 4, 0, "B"),
                                            alarm_record(40, 3, 5, 1, "C"), alarm_record(40, 4, 6, 0, "D")},
                                 160);
  return {
      {"workers-wrapped-1", ring(3, 1, 5), {verbose_all}, {.run = run_1}},
      {"workers-full-16", ring(2, 1, 5), {all}, {.run = run_16}},
      {"workers-two-records", ring(1, 0, 2), {verbose_all}, {.run = run_1}},
      {"workers-wrapped-48", ring(2, 1, 7), {data_names}, {.run = run_48}},
      {"workers-wrapped-4096", ring(5, 3, 7), {all}, {.run = run_4096}},
      {"workers-many-runs-24", ring(30, 29, 40), {all}, {.run = run_24}},
      {"workers-alarms-100", alarm_ring, {alarms_names}, {.run = run_100}},
      {"workers-sample-64", sample_file(), {all}, {.run = run_64}},
  };
}

// Several files in one input, separated by "KWZ|": dumped whole on the workers and written out
// in order, with files whose output passes the recording's few hundred bytes before their turn,
// damage in the middle and a file that cannot be opened first.
std::vector<seed> file_seeds() {
  const blob separator = {'K', 'W', 'Z', '|'};
  const blob sample = sample_file();
  const blob cut(sample.begin(), sample.begin() + 0x640);
  const blob small = ring(1, 0, 3);
  const blob many = ring(30, 29, 40);
  return {
      {"files-three", cat({small, separator, sample, separator, small}), {all, verbose_all}, {}},
      {"files-damaged-between", cat({sample, separator, cut, separator, bytes({'P', 'K'}), separator, many}),
       {all, data_names}, {}},
      {"files-cannot-open-first", cat({many, separator, small}), {verbose_all}, {.cannot_open_first = true}},
      {"files-faults-in-first", cat({many, separator, small, separator, many}), {all},
       {.faults = {{section_at(many, "DATA") + 40, 20, true}}}},
  };
}

// The option byte, the harness if any, the second option byte if any (0: none), the file.
bool write_file(const std::string& path, std::uint8_t option, const harness& with, const blob& file,
                std::uint8_t second = 0) {
  std::ofstream f(path, std::ios::binary);
  if (with.empty()) {
    f.put(static_cast<char>(option));
  } else {
    f.put(static_cast<char>(option | 0x80));
    const blob h = with.bytes();
    f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  }
  if (second != 0) f.write("OPT2", 4).put(static_cast<char>(second));
  f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(f);
}

}  // namespace
}  // namespace kwz::test

int main(int argc, char** argv) {
  using namespace kwz::test;
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_corpus <directory>\n";
    return 2;
  }
  std::vector<seed> seeds = {{"sample", sample_file(), {all, verbose_all, headers, data_ignore, alarms_names, everything}}};
  for (auto group : {job_header_seeds, record_header_seeds, section_seeds, ring_seeds, data_record_seeds, alarm_seeds,
                     bad_medium_seeds, name_seeds, worker_seeds, file_seeds}) {
    for (seed& s : group()) seeds.push_back(std::move(s));
  }
  int written = 0;
  for (seed& s : seeds) {
    const std::size_t text_options = s.options.size();
    for (std::size_t i = 0; i < text_options; ++i) s.options.push_back(static_cast<std::uint8_t>(s.options[i] | json));
  }
  // Every form over files of every kind of area and value, damage, several files, names to
  // escape and workers that take a record at a time.
  for (seed& s : seeds) {
    for (const char* name : {"sample", "ring-wrapped", "ring-oldest-negative", "data-types", "data-statuses",
                             "alarm-wrapped", "alarm-minimal", "sample-faults", "name-invalid", "workers-wrapped-1",
                             "workers-alarms-100", "files-three", "files-damaged-between"}) {
      if (s.name == name) s.forms = every_form;
    }
  }
  for (const seed& s : seeds) {
    for (std::uint8_t option : s.options) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, "-%02x", option);
      const std::string path = std::string(argv[1]) + "/" + s.name + suffix;
      if (!write_file(path, option, s.with, s.file)) {
        std::cerr << "make_fuzz_corpus: cannot write " << path << "\n";
        return 1;
      }
      ++written;
    }
    for (const form_options& o : s.forms) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02x-%02x", o.first, o.second);
      const std::string path = std::string(argv[1]) + "/" + s.name + suffix;
      if (!write_file(path, o.first, s.with, s.file, o.second)) {
        std::cerr << "make_fuzz_corpus: cannot write " << path << "\n";
        return 1;
      }
      ++written;
    }
  }
  std::cout << written << " files\n";
  return 0;
}
