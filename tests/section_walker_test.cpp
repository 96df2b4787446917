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

TEST(SectionWalker, FileEndingInsideASectionHeaderEndsSilently) {
  blob file = cat({section_header("QZQZ", 100), bytes({'E', 'O', 'F'})});
  result got = dump(file, verbose_headers);
  EXPECT_EQ(got.out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x64\n");
  EXPECT_EQ(got.err, "");
}

TEST(SectionWalker, ReadErrorGoesToStandardError) {
  blob file = container({section("EOF!", {}), section("EOF!", {})});
  // The first header reads; the second fails mid-way.
  result got = dump(file, verbose_headers, "t.kwz", 20);
  EXPECT_EQ(got.out, "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0x10\n\nEOF! start: 0x10 size: 0x0\n");
  EXPECT_EQ(got.err, "? Error reading file: Input/output error\n");
  // A failing first read: the error report, then the container message.
  got = dump(file, verbose_headers, "t.kwz", 0);
  EXPECT_EQ(got.out, "\nFile name: t.kwz\n? Cannot read QZQZ section\n");
  EXPECT_EQ(got.err, "? Error reading file: Input/output error\n");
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
    EXPECT_EQ(dump(file, verbose_headers).out, expected);
  }
}

TEST(SectionWalker, HeaderLengthsSkipForwardByTheFullUnsignedLength) {
  // An invalid HDR1 length of 2^31 is skipped past the end of the file: the walk then ends.
  blob file = cat({section_header("QZQZ", 0xffffffff), section_header("HDR1", 0x80000000), section("EOF!", {})});
  EXPECT_EQ(dump(file, verbose_headers).out,
            "\nFile name: t.kwz\n\nQZQZ #1 start: 0x8 size: 0xffffffff\n"
            "\nHDR1 start: 0x10 size: 0x80000000\n?80000000 Invalid HDR1 length\n");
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

}  // namespace
}  // namespace kwz::test
