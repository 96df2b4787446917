// The walk over sections: the container at the start, what may follow its end, unknown tags,
// files that end early, and read errors.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace kwz::test {
namespace {

const std::vector<std::string> headers = {"-h"};
const std::vector<std::string> verbose_headers = {"-v", "-h"};

TEST(SectionWalker, FileThatDoesNotOpenWithAContainer) {
  struct row {
    const char* what;
    blob file;
  };
  const row rows[] = {
      {"empty file", {}},
      {"three bytes", bytes({'Q', 'Z', 'Q'})},
      {"other tag first", section("HDR1", job_body({}))},
      {"end marker first", section("EOF!", {})},
  };
  for (const row& r : rows) {
    result got = dump(r.file, headers);
    EXPECT_EQ(got.out, "\nFile name: t.kwz\n? Cannot read QZQZ section\n") << r.what;
    EXPECT_EQ(got.err, "") << r.what;
  }
}

TEST(SectionWalker, QzqzMessageAppearsWithoutHeaderOutputToo) {
  EXPECT_EQ(dump({}, {"-d"}).out, "\n? Cannot read QZQZ section\n");
}

TEST(SectionWalker, ContainerLineAndEndOfFileAfterLastSection) {
  blob file = container({section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x8\n"
            "\nEOF! start: 0x10 size: 0x0\n");
  // The end marker's line needs both -v and -h.
  EXPECT_EQ(dump(file, headers).out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x8\n");
}

TEST(SectionWalker, EmptyContainerEndsTheRunAtTheNextSection) {
  blob file = cat({section("QZQZ", {}), section("EOF!", {}), section("ABCD", {})});
  EXPECT_EQ(dump(file, verbose_headers).out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x0\n");
}

TEST(SectionWalker, TwoContainersAreBothWalkedAndNumbered) {
  blob file = cat({container({section("EOF!", {})}), container({section("EOF!", {})})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x8\n"
            "\nEOF! start: 0x10 size: 0x0\n"
            "\nQZQZ #2 start: 0x18 size: 0x8\n"
            "\nEOF! start: 0x20 size: 0x0\n");
}

TEST(SectionWalker, NestedContainerReplacesTheOuterEnd) {
  // The inner container holds one end marker; the second end marker lies inside the outer
  // container but past the inner end, so the run ends there.
  blob inner = container({section("EOF!", {})});
  blob file = container({inner, section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x18\n"
            "\nQZQZ #2 start: 0x10 size: 0x8\n"
            "\nEOF! start: 0x18 size: 0x0\n");
}

TEST(SectionWalker, SectionsPastTheContainerEndStopTheRunSilently) {
  // An end marker and an unknown tag past the end: neither gets a line.
  for (const char* tag : {"EOF!", "ABCD", "HDR1"}) {
    blob file = cat({container({}), section(tag, {})});
    EXPECT_EQ(dump(file, verbose_headers).out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x0\n") << tag;
  }
}

TEST(SectionWalker, HeaderEndingExactlyAtTheContainerEndIsStillInside) {
  // A container of 8 bytes holds just the next section's header; its body lies outside.
  blob file = cat({section_header("QZQZ", 8), section("EOF!", {}), section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x8\n"
            "\nEOF! start: 0x10 size: 0x0\n");
}

TEST(SectionWalker, EndMarkerBodyIsNotSkipped) {
  // The end marker claims 8 bytes of body; those 8 bytes are the next section header.
  blob file = cat({section_header("QZQZ", 16), section_header("EOF!", 8), section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x10\n"
            "\nEOF! start: 0x10 size: 0x8\n"
            "\nEOF! start: 0x18 size: 0x0\n");
}

TEST(SectionWalker, UnknownTagInsideTheContainer) {
  blob file = container({section("ABCD", bytes({1, 2, 3})), section("EOF!", {})});
  const char* expected = "\n?41424344 Unknown section tag (at 0x10)\n";
  EXPECT_EQ(dump(file, headers).out, std::string("\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x13\n") + expected);
  // Not part of the header output: shown with -d alone too.
  EXPECT_EQ(dump(file, {"-d"}).out, std::string("\n") + expected);
  // A small tag value is padded to four digits.
  blob small = container({cat({bytes({0, 0, 0, 1}), be32(0)})});
  EXPECT_EQ(dump(small, {"-a"}).out, "\n\n?0001 Unknown section tag (at 0x10)\n");
}

TEST(SectionWalker, FileEndingInsideASectionHeaderEndsTheWalk) {
  // The header read stops 3 bytes in without a message of its own; the walk ends there, and since
  // the container promised 100 bytes, the file's end is reported.
  blob file = cat({section_header("QZQZ", 100), bytes({'E', 'O', 'F'})});
  result got = dump(file, verbose_headers);
  EXPECT_EQ(got.out,
            "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x64\n"
            "? File ends before the end of QZQZ #1 (at 0xb, 0x61 bytes missing)\n");
  EXPECT_EQ(got.err, "");
  // A container that ends where the file does: the walk ends silently.
  blob whole = container({section("EOF!", {})});
  EXPECT_EQ(dump(whole, verbose_headers).out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x8\n\nEOF! start: 0x10 size: 0x0\n");
}

TEST(SectionWalker, ReadErrorGoesToStandardError) {
  // A read error in a section header or in a header's body ends the file's run: its line goes to
  // standard error, and the status says that a read failed.
  const std::string file_line = "\nFile name: t.kwz\n";
  struct row {
    const char* what;
    blob file;
    std::uint64_t fault;  // reads fail from this byte on
    std::string out;
  };
  const row rows[] = {
      {"the first section header", container({section("EOF!", {}), section("EOF!", {})}), 0,
       file_line + "? Cannot read QZQZ section\n"},
      {"a later section header, mid-way", container({section("EOF!", {}), section("EOF!", {})}), 20,
       file_line + "\nQZQZ #1 start: 0x8 size: 0x10\n\nEOF! start: 0x10 size: 0x0\n"},
      {"HDR1 body", container({job_header({}), section("EOF!", {})}), 0x10 + 30,
       file_line + "\nQZQZ #1 start: 0x8 size: 0x58\n\nHDR1 start: 0x10 size: 0x48\n"},
      {"DHDR body", container({data_header({16, 0, 0}, {channel{}}), section("EOF!", {})}), 0x10 + 95,
       file_line + "\nQZQZ #1 start: 0x8 size: 0x70\n\nDHDR start: 0x10 size: 0x60\n"},
      {"AHDR body", container({alarm_header({12, 0, 0}), section("EOF!", {})}), 0x10,
       file_line + "\nQZQZ #1 start: 0x8 size: 0x1c\n\nAHDR start: 0x10 size: 0xc\n"},
  };
  for (const row& r : rows) {
    const result got = dump(r.file, verbose_headers, "t.kwz", r.fault);
    EXPECT_EQ(got.out, r.out) << r.what;
    EXPECT_EQ(got.err, "? Error reading file: Input/output error\n") << r.what;
    EXPECT_EQ(got.status, 1) << r.what;
  }
}

TEST(SectionWalker, ContainerPastTwoGigabytesHoldsTheRestOfTheFile) {
  // Start plus length passes 2^31 - 1 (and 2^32): the container simply holds what follows.
  for (std::uint32_t length : {0x7ffffffcu, 0xffffffffu}) {
    blob file = cat({section_header("QZQZ", length), section("EOF!", {}), section("EOF!", {})});
    std::string expected = "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", length);
    expected += hex;
    expected += "\n\nEOF! start: 0x10 size: 0x0\n\nEOF! start: 0x18 size: 0x0\n";
    // The file holds far less than the container promises.
    std::snprintf(hex, sizeof hex, "%x", length + 8 - 0x18);
    expected += std::string("? File ends before the end of QZQZ #1 (at 0x18, 0x") + hex + " bytes missing)\n";
    EXPECT_EQ(dump(file, verbose_headers).out, expected);
  }
}

TEST(SectionWalker, HeaderLengthsSkipForwardByTheFullUnsignedLength) {
  // An invalid HDR1 length of 2^31 is skipped past the end of the file: the walk then ends.
  blob file = cat({section_header("QZQZ", 0xffffffff), section_header("HDR1", 0x80000000), section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0xffffffff\n"
            "\nHDR1 start: 0x10 size: 0x80000000\n?80000000 Invalid HDR1 length\n"
            "? File ends before the end of QZQZ #1 (at 0x18, 0xffffffef bytes missing)\n");
}

TEST(SectionWalker, CannotReadMessageNamesPositionReadAndExpected) {
  // A job header body of 0x48 bytes at 0x1000 in a file that ends at 0x1010; the failed read
  // ends the file's run.
  blob file = cat({section_header("QZQZ", 0x2000), section_header("DATA", 0xfe8), repeat(0, 0xfe8),
                   section_header("HDR1", 0x48), repeat(0, 0x10)});
  ASSERT_EQ(file.size(), 0x1010u);
  result got = dump(file, {"-a"});
  EXPECT_EQ(got.out, "\n? Cannot read file (at 0x1000, read 0x10 bytes, expected 0x48)\n");
  EXPECT_EQ(got.err, "");
}

TEST(SectionWalker, RecordsOverOneMebibyteAreReadWhole) {
  // Blocks above 1 MiB are read in pieces of 1 MiB; a record of 1.5 MiB that the file holds
  // whole is not cut, and the walk goes on at the section after its area.
  constexpr std::uint32_t big = 0x180000;

  // An alarm record this long has a bad prefix (no length byte can match it), but it is read.
  blob alarms = container({alarm_header({big, 0, 0}), area("ALRM", {alarm_record(big, 0, 1, 1, "x")}, big),
                           section("EOF!", {})});
  result got = dump(alarms, {"-v", "-h", "-a"});
  EXPECT_EQ(got.out,
            "\nFile name: t.kwz\n"
            "\nQZQZ #1 start: 0x8 size: 0x180024\n"
            "\nAHDR start: 0x10 size: 0xc\n"
            "Oldest record:      0x0\nNewest record:      0x0\nBytes/record:       0x180000\n"
            "\nALRM start: 0x24 size: 0x180000\n"
            "1 records\n"
            "    0: ?fe70 Bad record prefix (at 0x24)\n"
            "\nEOF! start: 0x18002c size: 0x0\n");
  EXPECT_EQ(got.err, "");

  // Data records of 4,100 text datapoints of 257 bytes each: datapoint 4,080 spans the first
  // piece's end, the last one lies in the second piece. Two records, so the buffer is reused.
  constexpr std::size_t count = 4100;
  const std::vector<channel> channels(count, channel{.prefix = 0xff31});
  std::vector<blob> records;
  std::string expected = "\n";
  for (const char* name : {"first", "second"}) {
    std::vector<datapoint> points(count, text_point("", 255));
    points[4080] = text_point(std::string("across ") + name, 255);
    points[count - 1] = text_point(std::string("end ") + name, 255);
    records.push_back(data_record(8, 0, points, big));
    expected += "1989/01/01 00:00:00.0000";
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 4080) {
        expected += std::string(", \"across ") + name + "\"";
      } else if (i == count - 1) {
        expected += std::string(", \"end ") + name + "\"";
      } else {
        expected += ", \"\"";
      }
    }
    expected += "\n";
  }
  ASSERT_LT(10 + 4080 * 257, 1 << 20);
  ASSERT_GT(10 + 4081 * 257, 1 << 20);
  blob data = container({data_header({big, 0, 1}, channels, -1, 16 + 80 * count), area("DATA", records, 2 * big),
                         section("EOF!", {})});
  got = dump(data, {"-d"});
  EXPECT_TRUE(got.out == expected) << got.out.substr(0, 300);
  std::string with_headers = dump(data, {"-v", "-h", "-d"}).out;
  EXPECT_EQ(with_headers.find("Cannot read"), std::string::npos);
  const std::string end = "\nEOF! start: 0x350170 size: 0x0\n";
  ASSERT_GT(with_headers.size(), end.size());
  EXPECT_EQ(with_headers.substr(with_headers.size() - end.size()), end);
}

}  // namespace
}  // namespace kwz::test
