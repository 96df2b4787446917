// Record areas walked as rings: order, wrap, counts, headings, records missing at the end of
// the file, and areas that cannot be walked.
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"

namespace kwz::test {
namespace {

// Must equal the size of a record built from one int_point: ring_file writes it into the header
// and also multiplies it by the slots to get the area length.
constexpr std::uint32_t rec = 16;  // one int channel: 10 + 2 + 4 bytes

// A DATA area of `slots` records whose record in slot i holds the integer i.
blob ring_file(std::uint32_t oldest, std::uint32_t newest, std::uint32_t slots, std::size_t length = 0) {
  std::vector<blob> records;
  // Slot i is stamped i seconds after the start of 1989, since 1000000 counts one second, so both
  // the time and the value in a printed line tell which slot it came from.
  for (std::uint32_t i = 0; i < slots; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(int(i))}));
  // A length of 0 stands for exactly the slots given, 160 bytes for ten. The indexes go into the
  // header unchecked, so a caller who wants a walk must keep both below the slot count.
  return container({data_header({rec, oldest, newest}, {channel{}}), area("DATA", records, length ? length : slots * rec)});
}

// The integer values of the record lines, in the order printed.
std::vector<int> values(const std::string& out) {
  std::vector<int> v;
  std::size_t at = 0;
  // Finds the end of a timestamp and the comma and space after it, seven characters. This needs
  // times on whole seconds and output without -v: a verbose line has another field there, and
  // "0421,8" would be read as 421.
  while ((at = out.find(".0000, ", at)) != std::string::npos) {
    at += 7;
    // The conversion stops at the first character that is no digit, so the rest of the output does
    // no harm.
    v.push_back(std::stoi(out.substr(at)));
  }
  return v;
}

TEST(RecordWalk, RingOrderFromOldestToNewest) {
  struct row {
    std::uint32_t oldest, newest;
    std::vector<int> expected;
  };
  // In a ring of ten, 8..1 wraps after slot 9 and gives 1 - 8 + 1 + 10 = 4 records. Equal indexes
  // mean one record, neither an empty ring nor a full one; a full ring has newest just before
  // oldest, as in 3..2.
  const row rows[] = {
      {0, 4, {0, 1, 2, 3, 4}},
      {8, 1, {8, 9, 0, 1}},
      {5, 5, {5}},
      {3, 2, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},
      {9, 9, {9}},
      {9, 0, {9, 0}},
      {0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const row& r : rows) {
    std::string out = dump(ring_file(r.oldest, r.newest, 10), {"-d"}).out;
    EXPECT_EQ(values(out), r.expected) << r.oldest << ".." << r.newest << "\n" << out;
  }
}

TEST(RecordWalk, VerboseCountHeadingAndIndexes) {
  blob file = ring_file(8, 1, 10);
  // The number before the colon is the slot, not a running count, so it falls from 9 to 0 at the
  // wrap.
  EXPECT_EQ(dump(file, {"-v", "-d", "-n"}).out,
            "\n\"Timestamp\",\"Temp\"\n"
            "4 records\n"
            "    8: 0880,1989/01/01 00:00:08.0000, 0421,8\n"
            "    9: 0880,1989/01/01 00:00:09.0000, 0421,9\n"
            "    0: 0880,1989/01/01 00:00:00.0000, 0421,0\n"
            "    1: 0880,1989/01/01 00:00:01.0000, 0421,1\n");
}

TEST(RecordWalk, SectionLineHeadingCountThenRecords) {
  blob file = ring_file(0, 0, 1);
  // Starts are those of the bodies, each after an 8-byte section header: DHDR at 0x10 plus 0x60
  // plus 8 puts DATA at 0x78. The outer size 0x80 covers both bodies and both of their headers.
  EXPECT_EQ(dump(file, {"-v", "-h", "-d", "-n"}).out.substr(0),
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x80\n"
            "\nDHDR start: 0x10 size: 0x60\n"
            "Oldest record:      0x0\n"
            "Newest record:      0x0\n"
            "Bytes/record:       0x10\n"
            "DataPoints/record:  0x1\n"
            "Channel map:\n"
            "   0: CH1  name:\"Temp\"  units:\"\"  fmt:\"\"  prefix:0x0401\n"
            "\nDATA start: 0x78 size: 0x10\n"
            "\"Timestamp\",\"Temp\"\n"
            "1 records\n"
            "    0: 0880,1989/01/01 00:00:00.0000, 0421,0\n");
}

TEST(RecordWalk, NoRecordsWhenOldestIsNegative) {
  // 0xffffffff is -1 as a signed index and marks an area without records. It is not reported as an
  // index outside the capacity, and the newest index, valid here for four slots, does not matter.
  blob file = container({data_header({rec, 0xffffffff, 3}, {channel{}}), area("DATA", {}, 64), section("EOF!", {})});
  // The column heading is left out even though -n asks for it, and without -v the words go too.
  EXPECT_EQ(dump(file, {"-v", "-d", "-n"}).out, "\nNo records\n");
  EXPECT_EQ(dump(file, {"-d", "-n"}).out, "\n");
  std::string with_headers = dump(file, {"-v", "-h", "-d", "-n"}).out;
  // The walk goes on behind the empty area: 0x78 + 0x40 + 8 = 0xc0.
  EXPECT_NE(with_headers.find("\nDATA start: 0x78 size: 0x40\nNo records\n\nEOF! start: 0xc0 size: 0x0\n"),
            std::string::npos)
      << with_headers;
}

TEST(RecordWalk, UnselectedAreaShowsOnlyItsSectionLine) {
  blob file = container({data_header({rec, 0, 0}, {channel{}}), area("DATA", {data_record(8, 0, {int_point(1)})}, rec),
                         alarm_header({12, 0, 0}), area("ALRM", {alarm_record(12, 0, 5, 0, "")}, 12)});
  std::string out = dump(file, {"-h", "-a"}).out;
  // The text searched for runs from the DATA line straight into AHDR, so a record or heading
  // printed between them fails the test.
  EXPECT_NE(out.find("\nDATA start: 0x78 size: 0x10\n\nAHDR"), std::string::npos) << out;
  EXPECT_NE(out.find("\nALRM start: 0xa4 size: 0xc\n1989/01/01 00:00:00.0000,ALARM5,0,\"\"\n"), std::string::npos)
      << out;
  // The same file the other way round: with -d alone the alarm record and the section lines are
  // both absent.
  EXPECT_EQ(dump(file, {"-d"}).out, "\n1989/01/01 00:00:00.0000, 1\n");
}

TEST(RecordWalk, FileEndingInsideARecordSlot) {
  // Bytes per record 0x20, oldest 0, newest 9, the file ends 0x10 bytes into slot 8.
  std::vector<blob> records;
  for (int i = 0; i < 8; ++i) records.push_back(data_record(8, 0, {int_point(i)}, 0x20));
  // The header promises 0x140 bytes, ten slots, so both indexes are valid and only the file is too
  // short. It comes last in this blob, which makes the blob's size the offset of slot 0.
  blob head = container({data_header({0x20, 0, 9}, {channel{}}), section_header("DATA", 0x140)});
  blob file = cat({head, cat(records), repeat(0, 0x10)});
  const std::uint32_t base = static_cast<std::uint32_t>(head.size());
  std::string out = dump(file, {"-d"}).out;
  char tail[200];
  // Slot 8 gets half its bytes and slot 9 none. The second offset is where the first read ended,
  // 0x110 past the base, and not the start of slot 9 at 0x120.
  std::snprintf(tail, sizeof tail,
                "? Cannot read file (at 0x%x, read 0x10 bytes, expected 0x20)\n"
                "? Cannot read file (at 0x%x, read 0x0 bytes, expected 0x20)\n",
                base + 8 * 0x20, base + 8 * 0x20 + 0x10);
  EXPECT_EQ(values(out), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_NE(out.find(std::string("1989/01/01 00:00:00.0000, 7\n") + tail), std::string::npos) << out;
  // Nothing follows the two messages, so the walk ends at the newest index.
  EXPECT_EQ(out.substr(out.size() - std::strlen(tail)), tail);
}

TEST(RecordWalk, BytesPastTheLastWholeSlotAreNotRead) {
  // 500 bytes at 48 per record: capacity 10, the last 20 bytes are never read. The section
  // after the area is found at the body's end.
  std::vector<blob> records;
  for (int i = 0; i < 10; ++i) records.push_back(data_record(8, 0, {int_point(i)}, 48));
  // The filler is not zero, so that it would show if it were read as a record.
  blob body = cat({cat(records), repeat(0xee, 20)});
  // Going from 9 to 0 makes the wrap depend on the capacity: 500 / 48 rounded up to 11 would send
  // the walk into the filler before slot 0.
  blob file = container({data_header({48, 9, 0}, {channel{}}), section("DATA", body), section("EOF!", {})});
  std::string out = dump(file, {"-v", "-h", "-d"}).out;
  EXPECT_NE(out.find("2 records\n    9: 0880,"), std::string::npos) << out;
  EXPECT_NE(out.find("    0: 0880,1989/01/01 00:00:00.0000, 0421,0\n\nEOF! start: "), std::string::npos) << out;
}

TEST(RecordWalk, HugeAreaLengthSkipsPastTheEndOfTheFile) {
  // EOF! lies right behind the DATA header in the file, but inside the body that the header
  // claims, so it must not be taken for a section.
  blob file = container({data_header({rec, 0xffffffff, 0}, {channel{}}), section_header("DATA", 0x80000000),
                         section("EOF!", {})});
  EXPECT_EQ(dump(file, {"-v", "-h", "-d"}).out.find("EOF!"), std::string::npos);
  // Added in 32 bits, 0x10 + 0xffffffff would wrap to 0xf and lead back into the file. The walk
  // ends without an error message instead.
  blob unselected = container({section_header("ALRM", 0xffffffff), section("EOF!", {})});
  EXPECT_EQ(dump(unselected, {"-v", "-h", "-d"}).out,
            "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x10\n\nALRM start: 0x10 size: 0xffffffff\n");
}

TEST(RecordWalk, AreasThatCannotBeWalked) {
  struct row {
    const char* what;
    blob file;
    const char* expected;
  };
  channel c;
  const std::vector<blob> two = {data_record(8, 0, {int_point(0)}), data_record(8, 1000000, {int_point(1)})};
  // Capacity is the area length divided by the bytes per record, rounded down, and an index must
  // be below it: 32 / 16 = 2 allows 0 and 1, while 39 / 40 = 0 allows not even 0. The 33-byte area
  // is a whole number of 11-byte records, so only the record size can be the reason for its
  // refusal; 12 is accepted in other tests.
  const row rows[] = {
      {"no DHDR at all", container({area("DATA", {}, 32)}), "? No usable DHDR for DATA section (at 0x10)\n"},
      {"DHDR skipped for its length", container({section("DHDR", blob(95, 0)), area("DATA", {}, 32)}),
       "?0000005f Invalid DHDR length\n? No usable DHDR for DATA section (at 0x77)\n"},
      {"channel table not fitting", container({data_header({rec, 0, 0}, {c}, 2), area("DATA", {}, 32)}),
       "? DHDR length not consistent with datapts/rec value\n? No usable DHDR for DATA section (at 0x78)\n"},
      {"no AHDR", container({area("ALRM", {}, 32)}), "? No usable AHDR for ALRM section (at 0x10)\n"},
      {"bytes per record 0", container({data_header({0, 0, 0}, {}), area("DATA", {}, 32)}),
       "? CMAP length not consistent with bytes/rec value\n?00000000 Invalid bytes/rec value for DATA section (at 0x78)\n"},
      {"alarm bytes per record 11", container({alarm_header({11, 0, 0}), area("ALRM", {}, 33)}),
       "?0000000b Invalid bytes/rec value for ALRM section (at 0x24)\n"},
      {"oldest at the capacity", container({data_header({rec, 2, 0}, {c}), area("DATA", {}, 32)}),
       "? DATA record indexes 0x2..0x0 not within capacity 0x2 (at 0x78)\n"},
      {"newest at the capacity", container({data_header({rec, 0, 2}, {c}), area("DATA", {}, 32)}),
       "? DATA record indexes 0x0..0x2 not within capacity 0x2 (at 0x78)\n"},
      {"oldest and newest at the capacity", container({alarm_header({12, 2, 2}), area("ALRM", {}, 24)}),
       "? ALRM record indexes 0x2..0x2 not within capacity 0x2 (at 0x24)\n"},
      {"newest past the capacity", container({alarm_header({12, 0, 0x7ffffff0}), area("ALRM", {}, 24)}),
       "? ALRM record indexes 0x0..0x7ffffff0 not within capacity 0x2 (at 0x24)\n"},
      // The last slot is inside the ring: the area is walked.
      {"oldest and newest in the last slot", container({data_header({rec, 1, 1}, {c}), area("DATA", two, 32)}),
       "\"Timestamp\",\"Temp\"\n1 records\n    1: 0880,1989/01/01 00:00:01.0000, 0421,1\n"},
      {"oldest in the last slot, newest in the first", container({data_header({rec, 1, 0}, {c}), area("DATA", two, 32)}),
       "\"Timestamp\",\"Temp\"\n2 records\n    1: 0880,1989/01/01 00:00:01.0000, 0421,1\n"
       "    0: 0880,1989/01/01 00:00:00.0000, 0421,0\n"},
      {"area smaller than one record", container({alarm_header({40, 0, 0}), area("ALRM", {}, 39)}),
       "? ALRM record indexes 0x0..0x0 not within capacity 0x0 (at 0x24)\n"},
  };
  for (const row& r : rows) {
    // No heading for an area that cannot be walked, and the walk goes on after it.
    blob file = r.file;
    // The whole output is compared with both areas, headings and counts switched on, so a stray
    // heading or record fails the row.
    EXPECT_EQ(dump(file, {"-d", "-a", "-n", "-v"}).out, std::string("\n") + r.expected) << r.what;
  }
}

TEST(RecordWalk, AlarmHeadingAndRecords) {
  // Oldest 1 and newest 0 in two slots of 40 bytes: slot 1 is printed first, so ALARM4 comes
  // before ALARM3.
  blob file = container({alarm_header({40, 1, 0}),
                         area("ALRM", {alarm_record(40, 0, 3, 1, "High temp"), alarm_record(40, 1000000, 4, 0, "Low")},
                              80)});
  EXPECT_EQ(dump(file, {"-a", "-n"}).out,
            "\n\"Timestamp\",\"Num\",\"Transition\",\"Text\"\n"
            "1989/01/01 00:00:01.0000,ALARM4,0,\"Low\"\n"
            "1989/01/01 00:00:00.0000,ALARM3,1,\"High temp\"\n");
}

}  // namespace
}  // namespace kwz::test
