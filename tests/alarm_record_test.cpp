// Alarm records: the line, the prefix check, and text handling.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace kwz::test {
namespace {

// What one alarm record in an area of `size`-byte records prints (the file's blank line cut off).
std::string alarm_line(std::size_t size, const blob& record, const std::vector<std::string>& options = {"-a"}) {
  // Oldest and newest are both slot 0, so the area holds exactly one record.
  blob file = container({alarm_header({static_cast<std::uint32_t>(size), 0, 0}), area("ALRM", {record}, size)});
  return dump(file, options).out.substr(1);
}

// These two bytes are the record's prefix, length byte then kind byte: 0x26, 0x60 appears as 2660
// in the diagnostic.
blob with_first_bytes(blob record, std::uint8_t b0, std::uint8_t b1) {
  record[0] = b0;
  record[1] = b1;
  return record;
}

TEST(AlarmRecord, Lines) {
  struct row {
    const char* what;
    std::size_t size;
    blob record;
    std::string expected;
  };
  // The length byte must be the record size minus 2: 0x26 for 40 bytes, and 0xff, the largest, for
  // 257. The text gets what is left after 12 bytes, so a 16-byte record keeps 4 of its 8 letters
  // and one of 257 bytes holds 245. Some literals are split after \x7f because a following "d"
  // would be read as part of the hex escape.
  const row rows[] = {
      {"text then NUL bytes", 40, alarm_record(40, 0, 3, 1, "High temp"),
       "1989/01/01 00:00:00.0000,ALARM3,1,\"High temp\"\n"},
      {"empty text in a 12-byte record", 12, alarm_record(12, at_time(2001, 9, 9, 1, 46, 40), 5, 0, ""),
       "2001/09/09 01:46:40.0000,ALARM5,0,\"\"\n"},
      {"numbers are unsigned", 16, alarm_record(16, 0, 255, 200, "x"), "1989/01/01 00:00:00.0000,ALARM255,200,\"x\"\n"},
      {"control and high bytes", 20, alarm_record(20, 0, 1, 1, "a\rb\xe9" "c\x7f" "d"),
       "1989/01/01 00:00:00.0000,ALARM1,1,\"a b c\x7f" "d\"\n"},
      {"bounds of the printable range", 20, alarm_record(20, 0, 1, 1, "\x1f \x7e\x7f\x80\xff"),
       "1989/01/01 00:00:00.0000,ALARM1,1,\"  ~\x7f  \"\n"},
      {"text filling the record", 16, alarm_record(16, 0, 1, 0, "ABCDEFGH"), "1989/01/01 00:00:00.0000,ALARM1,0,\"ABCD\"\n"},
      {"longest matching record", 257, alarm_record(257, 0, 1, 0, std::string(245, 'x')),
       "1989/01/01 00:00:00.0000,ALARM1,0,\"" + std::string(245, 'x') + "\"\n"},
      {"length byte one short", 40, with_first_bytes(alarm_record(40, 0, 3, 1, "High temp"), 0x25, 0x70),
       "?2570 Bad record prefix (at 0x24)\n"},
      {"wrong kind", 40, with_first_bytes(alarm_record(40, 0, 3, 1, "High temp"), 0x26, 0x60),
       "?2660 Bad record prefix (at 0x24)\n"},
      {"low bits of the kind byte ignored", 40, with_first_bytes(alarm_record(40, 0, 3, 1, "Hi"), 0x26, 0x7f),
       "1989/01/01 00:00:00.0000,ALARM3,1,\"Hi\"\n"},
  };
  for (const row& r : rows) EXPECT_EQ(alarm_line(r.size, r.record), r.expected) << r.what;
}

TEST(AlarmRecord, VerboseIndexAndPrefix) {
  std::vector<blob> records(13, alarm_record(40, 0, 3, 1, "High temp"));
  // The header names slot 12 as both oldest and newest, so the 12 records before it must not
  // print. 1000000 microseconds is one second past the 1989 start.
  records[12] = alarm_record(40, 1000000, 4, 0, "Low");
  blob file = container({alarm_header({40, 12, 12}), area("ALRM", records, 40 * 13)});
  EXPECT_EQ(dump(file, {"-v", "-a"}).out, "\n1 records\n   12: 2670,1989/01/01 00:00:01.0000,ALARM4,0,\"Low\"\n");
  // Spoils the length byte. The first record is at 0x24, so slot 12 is at 36 + 12 * 40 = 516,
  // which is 0x204.
  records[12][0] = 0x11;
  file = container({alarm_header({40, 12, 12}), area("ALRM", records, 40 * 13)});
  EXPECT_EQ(dump(file, {"-v", "-a"}).out, "\n1 records\n   12: ?1170 Bad record prefix (at 0x204)\n");
}

TEST(AlarmRecord, RecordsLongerThanAnyLengthByteAreAllBad) {
  // 258 bytes per record: no length byte plus 2 can match.
  blob record = alarm_record(258, 0, 1, 1, "x");
  EXPECT_EQ(record[0], 0);  // 256 wraps in the byte
  // 0xff is the closest a length byte comes to the 256 needed, and it must still fail. The second
  // record is at 0x24 + 258 = 0x126.
  std::vector<blob> records(2, with_first_bytes(record, 0xff, 0x70));
  blob file = container({alarm_header({258, 0, 1}), area("ALRM", records, 516)});
  EXPECT_EQ(dump(file, {"-a"}).out, "\n?ff70 Bad record prefix (at 0x24)\n?ff70 Bad record prefix (at 0x126)\n");
}

}  // namespace
}  // namespace kwz::test
