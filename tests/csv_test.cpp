// The CSV tables' cells, byte for byte: a text is quoted where it must be, and when it is empty,
// so that an empty text stays apart from a cell without a value (where the datapoint holds a status).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

// Checks the CSV output by building small files in memory, running them through dump() and
// comparing the whole output, so that a changed separator, quote or line end fails. The alarm
// tests (-a) and data tests (-d) place their records at t0 plus whole seconds, which makes every
// expected time cell predictable. The spreadsheet tests run the same file with plain --csv too, to
// show which cells differ between the two forms. The last test needs no file: it passes arguments
// to parse_options() and checks the plan, the error and the warnings.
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
  // The row index serves as the last digit of the seconds, so this table can hold at most ten
  // rows. Times count in microseconds: row 3 lies 3000000 after t0 and prints as 08:00:03.000000,
  // with transition 3 % 2 = 1.
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    alarms.push_back(alarm_record(24, t0 + i * 1000000, 1, i % 2, texts[i].text));
    expected += "t.kwz,2026-12-01T08:00:0" + std::to_string(i) + ".000000,1," + std::to_string(i % 2) + "," +
                texts[i].cell + "\r\n";
  }
  const auto n = static_cast<std::uint32_t>(alarms.size());
  // The header gives the record size and the oldest and newest slots, counted from 0. Six texts
  // make slots 0 to 5 and an area of 24 * 6 = 144 bytes, so a new row needs no change here.
  const blob file = container({alarm_header({24, 0, n - 1}), area("ALRM", alarms, 24 * n)});
  const result r = dump(file, {"--csv", "-a"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CsvCells, TextValuesAndCellsWithoutAValue) {
  // The prefix packs the value's length, its kind and a low digit: 0x0831 is 8 bytes of kind 3
  // (text), 0x0411 is 4 bytes of kind 1 (float). The datapoints below have to agree with it.
  const channel state{.name = "State", .identifier = "CH1", .prefix = 0x0831};
  const channel level{.name = "Level", .identifier = "CH2", .prefix = 0x0411};
  // A record head of 10 bytes, then a 2-byte prefix before each value: 2 + 8 for the text and 2 +
  // 4 for the float, 26 in all.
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
  // The status columns follow all the value columns. A cell of two quotes is an empty text; the
  // row with Overrange has nothing at all between its commas, and only its CH1 is affected.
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

// --csv=spreadsheet: the byte-order mark, then the table of --csv but that a text cell which a
// spreadsheet would take as a formula (or whose lead it would drop) begins with "'". Numbers,
// times and empty cells stay as they are, whatever they begin with.
TEST(CsvSpreadsheet, TextsThatWouldBeFormulasGetALeadingQuote) {
  // Each text has its expected cell for both forms. Only the first character decides on the mark,
  // so "a=b" stays as it is. The mark belongs to the text and therefore goes inside the CSV
  // quotes: =a,b becomes "'=a,b".
  const struct {
    std::string text, plain, spreadsheet;
  } texts[] = {
      {"=1+1", "=1+1", "'=1+1"},
      {"=HYPERLINK(\"http://x\")", "\"=HYPERLINK(\"\"http://x\"\")\"", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+cmd|' /C calc'!A0", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-1.5", "-1.5", "'-1.5"},
      {"@SUM(1+1)", "@SUM(1+1)", "'@SUM(1+1)"},
      {"\tx", "\tx", "'\tx"},
      {"\rx", "\"\rx\"", "\"'\rx\""},
      {"=a,b", "\"=a,b\"", "\"'=a,b\""},
      {"a=b", "a=b", "a=b"},
      {"'=x", "'=x", "'=x"},  // begins with the mark itself: a spreadsheet shows it as it is
      {"", "\"\"", "\"\""},
      {"\xb0" "C", "\xc2\xb0" "C", "\xc2\xb0" "C"},
  };
  std::vector<blob> alarms;
  std::string plain = "file,time,alarm,transition,text\r\n";
  // Taken while plain holds just the header line, so the byte-order mark comes once, before the
  // header, and the rows are then added to each string separately.
  std::string spreadsheet = "\xef\xbb\xbf" + plain;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // The records are 40 bytes here because the longest text, the HYPERLINK one, has 22
    // characters.
    alarms.push_back(alarm_record(40, t0 + i * 1000000, 1, 0, texts[i].text));
    // With twelve rows the seconds reach 11, so those below 10 are padded to two digits.
    const std::string head = "t.kwz,2026-12-01T08:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000000,1,0,";
    plain += head + texts[i].plain + "\r\n";
    spreadsheet += head + texts[i].spreadsheet + "\r\n";
  }
  const auto n = static_cast<std::uint32_t>(alarms.size());
  const blob file = container({alarm_header({40, 0, n - 1}), area("ALRM", alarms, 40 * n)});
  EXPECT_EQ(dump(file, {"--csv", "-a"}).out, plain);
  const result r = dump(file, {"--csv=spreadsheet", "-a"});
  EXPECT_EQ(r.out, spreadsheet);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CsvSpreadsheet, KeysAndNamesAreTextCellsNumbersAreNot) {
  const channel level{.name = "Level", .identifier = "-L", .prefix = 0x0411};
  const channel count{.name = "Count", .identifier = "@C", .prefix = 0x0421};
  const channel state{.name = "State", .identifier = "S", .prefix = 0x0831};
  constexpr std::uint32_t size = 10 + 6 + 6 + 10;
  // Numbers and texts with the same lead stand side by side: -1.5, -3 and -Infinity must come out
  // bare, while the text "-x" gets the mark.
  const std::vector<blob> records = {
      data_record(8, t0, {float_point(-1.5f), int_point(-3), text_point("-x", 8)}, size),
      data_record(8, t0 + 1000000, {float_point(-INFINITY), int_point(0), text_point("x", 8)}, size),
  };
  const blob file = container({data_header({size, 0, 1}, {level, count, state}, -1, 16 + 80 * 3),
                               area("DATA", records, 2 * size)});
  // The third argument is the file name shown in the first column, chosen to begin with "=" so
  // that this column is tested as well.
  const result r = dump(file, {"--csv=spreadsheet", "-d"}, "=f.kwz");
  // A status column's name starts with the channel's key, so '-L_status is marked and S_status is
  // not. The literal is split after the byte-order mark because the \x escape would otherwise take
  // the "f" of "file" as one more hex digit.
  EXPECT_EQ(r.out,
            "\xef\xbb\xbf" "file,time,'-L,'@C,S,'-L_status,'@C_status,S_status\r\n"
            "'=f.kwz,2026-12-01T08:00:00.000000,-1.5,-3,'-x,,,\r\n"
            "'=f.kwz,2026-12-01T08:00:01.000000,-Infinity,0,x,,,\r\n");
  EXPECT_EQ(dump(file, {"--csv", "-d"}, "=f.kwz").out,
            "file,time,-L,@C,S,-L_status,@C_status,S_status\r\n"
            "=f.kwz,2026-12-01T08:00:00.000000,-1.5,-3,-x,,,\r\n"
            "=f.kwz,2026-12-01T08:00:01.000000,-Infinity,0,x,,,\r\n");
}

TEST(CsvSpreadsheet, TheFlavourIsNamedAfterAnEqualsSign) {
  // The program name goes in front, as on a real command line, so first_pattern counts it: in
  // {"dump_kwz", "--csv", "spreadsheet"} the first file is at index 2.
  const auto parsed = [](std::vector<std::string> args) {
    args.insert(args.begin(), "dump_kwz");
    return parse_options(args);
  };
  const parsed_command_line spreadsheet = parsed({"--csv=spreadsheet", "f"});
  EXPECT_TRUE(spreadsheet.plan.spreadsheet);
  EXPECT_EQ(spreadsheet.plan.form, output_form::csv);
  const parsed_command_line plain = parsed({"--csv", "spreadsheet"});  // a file of that name
  EXPECT_FALSE(plain.plan.spreadsheet);
  EXPECT_EQ(plain.first_pattern, 2u);
  EXPECT_EQ(parsed({"--csv=excel", "f"}).error, "dump_kwz: invalid --csv value 'excel'\n");
  // An equals sign with nothing after it is an error and does not fall back to plain --csv.
  EXPECT_EQ(parsed({"--csv=", "f"}).error, "dump_kwz: invalid --csv value ''\n");
  // The messages of the form table name the flavour as given.
  EXPECT_EQ(parsed({"--html", "--csv=spreadsheet", "f"}).warnings,
            std::vector<std::string>{"dump_kwz: --csv=spreadsheet ignored with --html\n"});
  EXPECT_EQ(parsed({"--csv=spreadsheet", "-a", "--channels=CH1", "f"}).error,
            "dump_kwz: --channels does not work with --csv=spreadsheet -a (the alarm table has no channel columns)\n");
}

}  // namespace
}  // namespace kwz::test
