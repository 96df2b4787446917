// Where people read the output. A terminal gets no control byte from a file: a file whose every
// text and whose name hold ESC, BEL, OSC sequences, DEL and C1 bytes, dumped in a
// pseudo-terminal, shows each of them as a stand-in; to a file or a pipe the dump keeps every
// byte, and --raw keeps them on a terminal. A spreadsheet takes no text of --csv=spreadsheet as a
// formula, and gives every text back as the JSON has it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/terminal_text.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

TEST(TerminalText, EachControlByteBecomesAStandIn) {
  const struct {
    std::string bytes, latin1, name;
  } cases[] = {
      {"plain\ttab", "plain\ttab", "plain\ttab"},
      {"\x1b]0;t\x07", "?]0;t?", "?]0;t?"},
      {std::string("\0\r\n\x7f", 4), "????", "????"},
      {"\x9b\x85\x80\x9f", "????", "????"},         // C1 bytes: Latin-1, and no part of UTF-8
      {"\xc2\x9b" "1m", "\xc2?1m", "?1m"},          // U+009B in UTF-8: a name's one character
      {"\xa0\xb0\xff", "\xa0\xb0\xff", "\xa0\xb0\xff"},  // Latin-1 letters stay as they are
      {"\xc2\xb0" "C \xe2\x82\xac", "\xc2\xb0" "C \xe2?\xac", "\xc2\xb0" "C \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_latin1(c.bytes), c.latin1) << c.bytes;
    EXPECT_EQ(terminal_name(c.bytes), c.name) << c.bytes;
  }
}

// File names with ESC and LF, and pseudo-terminals: POSIX systems (a Windows console is the
// same output layer, tested through these).
#ifndef _WIN32
// Retitles the window, writes the clipboard, clears the screen; a C1 CSI; BEL, DEL, CR, LF.
const std::string osc_title = "\x1b]0;pwned\x07";
const std::string osc_clipboard = "\x1b]52;c;cm0gLXJm\x07";

// Texts a spreadsheet would take as formulas, or whose lead it would drop.
const std::string formula_texts[] = {"=1+1", "@SUM(1+1)\x1b", "+cmd|' /C calc'!A0", "-2+3", "\t=x",
                                     "=HYPERLINK(\"http://x\",\"y\")", "\r=1"};

blob hostile_file() {
  const std::uint64_t t0 = at_time(2026, 12, 1, 8, 0, 0);
  job_fields job;
  job.name = osc_title;
  job.schedule = 0x1b;
  job.schedule_text = osc_clipboard;
  job.serial = "S\x9b\x07N";
  const channel state{.name = "N\x1b]2;x\x07", .identifier = "K\x1b", .units = "\x9b\x85u", .format = "\x07%s",
                      .prefix = 0x0831};
  constexpr std::uint32_t size = 10 + 10;
  const std::vector<blob> data = {data_record(8, t0, {text_point("v\x1b[1m\x7f\x9b", 8)}, size)};
  std::vector<blob> alarms = {alarm_record(40, t0, 1, 1, "a" + osc_title + "\x9b\x7f")};
  for (const std::string& text : formula_texts) alarms.push_back(alarm_record(40, t0 + 1000000, 2, 0, text));
  return container({job_header(job), data_header({size, 0, 0}, {state}, -1, 16 + 80),
                    area("DATA", data, size), alarm_header({40, 0, static_cast<std::uint32_t>(alarms.size() - 1)}),
                    area("ALRM", alarms, 40 * alarms.size())});
}

// No C0 control but TAB, LF and CR (the tool ends no line with CR in the text, but a terminal
// could be fed one), no DEL, no C1 byte or UTF-8 C1 character.
std::string first_control(const std::string& shown) {
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto b = static_cast<unsigned char>(shown[i]);
    const bool c1 = (b >= 0x80 && b < 0xa0) ||
                    (b == 0xc2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xa0 &&
                     static_cast<unsigned char>(shown[i + 1]) >= 0x80);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7f || c1) {
      return "byte " + std::to_string(b) + " at " + std::to_string(i) + " in: " + shown.substr(i > 40 ? i - 40 : 0, 80);
    }
  }
  return "";
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "evil" + osc_title + "\x9b\n.kwz";
    dir_.write(name_, hostile_file());
  }
  temp_dir dir_{"dump_kwz_terminal"};
  std::string name_;
};

// What the dump writes to a file or a pipe, every byte as stored.
const std::string exact_dump_start = "\nFile name: evil" + osc_title + "\x9b\n.kwz\n";

TEST_F(Terminal, AFileOrAPipeGetsEveryByte) {
  const result r = run_tool_exe({"-v", "-h", "-d", "-a", "-n", name_}, dir_.path());
  EXPECT_EQ(r.out.substr(0, exact_dump_start.size()), exact_dump_start);
  for (const std::string& text : {"Job:         " + osc_title + "\n", "Schedule:    \x1b  \"" + osc_clipboard + "\"\n",
                                  std::string("Serial num:  S\x9b\x07N\n"),
                                  std::string("   0: K\x1b  name:\"N\x1b]2;x\x07\"  units:\"\x9b\x85u\"  fmt:\"\x07%s\""),
                                  std::string("\"Timestamp\",\"N\x1b]2;x\x07 (\x9b\x85u)\"\n")}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  // The record lines turn control bytes into spaces, as they always have; DEL stays.
  EXPECT_NE(r.out.find(", 0831,\"v [1m\x7f \"\n"), std::string::npos);
  EXPECT_NE(r.out.find(",ALARM1,1,\"a ]0;pwned  \x7f\"\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Terminal, ATerminalGetsAStandInForEachControlByte) {
  const std::optional<result> shown = run_tool_in_terminal({"-v", "-h", "-d", "-a", "-n", name_}, dir_.path());
  if (!shown) GTEST_SKIP() << "the system gives no pseudo-terminal (posix_openpt failed)";
  EXPECT_EQ(first_control(shown->out), "");
  EXPECT_EQ(shown->out.substr(0, 33), "\nFile name: evil?]0;pwned???.kwz\n");
  for (const std::string text : {"Job:         ?]0;pwned?\n", "Schedule:    ?  \"?]52;c;cm0gLXJm?\"\n",
                                 "Serial num:  S??N\n", "   0: K?  name:\"N?]2;x?\"  units:\"??u\"  fmt:\"?%s\"",
                                 "\"Timestamp\",\"N?]2;x? (??u)\"\n", ", 0831,\"v [1m  \"\n",
                                 ",ALARM1,1,\"a ]0;pwned   \"\n"}) {
    EXPECT_NE(shown->out.find(text), std::string::npos) << text;
  }
  // The same dump but for the stand-ins: as long as the exact one, line for line.
  const result exact = run_tool_exe({"-v", "-h", "-d", "-a", "-n", name_}, dir_.path());
  EXPECT_EQ(shown->out.size(), exact.out.size());
  EXPECT_EQ(shown->status, 0);
}

TEST_F(Terminal, StandardErrorOnATerminalToo) {
  // A name that opens nothing and a key that names no channel: both lines on standard error.
  const std::optional<result> shown =
      run_tool_in_terminal({"-d", "--channels=\x1b]0;k\x07", name_, "gone\x1b[2J.kwz"}, dir_.path());
  if (!shown) GTEST_SKIP() << "the system gives no pseudo-terminal (posix_openpt failed)";
  EXPECT_EQ(first_control(shown->out), "");
  EXPECT_NE(shown->out.find("dump_kwz: no files matching 'gone?[2J.kwz'\n"), std::string::npos) << shown->out;
  EXPECT_NE(shown->out.find("dump_kwz: no channel '?]0;k?' in evil?]0;pwned???.kwz (channels: K?)\n"),
            std::string::npos)
      << shown->out;
  const result exact = run_tool_exe({"-d", "--channels=\x1b]0;k\x07", name_, "gone\x1b[2J.kwz"}, dir_.path());
  EXPECT_NE(exact.err.find("dump_kwz: no files matching 'gone\x1b[2J.kwz'\n"), std::string::npos);
}

TEST_F(Terminal, RawKeepsTheBytesOnATerminal) {
  const std::optional<result> shown = run_tool_in_terminal({"--raw", "-v", "-h", "-d", "-a", "-n", name_}, dir_.path());
  if (!shown) GTEST_SKIP() << "the system gives no pseudo-terminal (posix_openpt failed)";
  const result exact = run_tool_exe({"-v", "-h", "-d", "-a", "-n", name_}, dir_.path());
  EXPECT_EQ(shown->out, exact.out);
}

TEST_F(Terminal, TheOtherFormsOnATerminal) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--summary"}, {"--summary", "--json"}, {"--json", "-v"}, {"--csv", "-d"},
        {"--csv", "-a"}, {"--csv=spreadsheet", "-a"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(name_);
    const std::optional<result> shown = run_tool_in_terminal(arguments, dir_.path());
    if (!shown) GTEST_SKIP() << "the system gives no pseudo-terminal (posix_openpt failed)";
    // The CSV ends its lines with CRLF; that CR is the tool's.
    std::string text = shown->out;
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    EXPECT_EQ(first_control(text), "") << options[0];
  }
  // The JSON's values stay the same: a C1 character comes as its escape instead of its UTF-8.
  const std::optional<result> shown = run_tool_in_terminal({"--json", "-v", name_}, dir_.path());
  if (!shown) GTEST_SKIP() << "the system gives no pseudo-terminal (posix_openpt failed)";
  std::string exact = run_tool_exe({"--json", "-v", name_}, dir_.path()).out;
  for (const auto& [c1, escape] : {std::pair<std::string, std::string>{"\xc2\x9b", "\\u009b"}, {"\xc2\x85", "\\u0085"}}) {
    for (std::size_t at; (at = exact.find(c1)) != std::string::npos;) exact.replace(at, 2, escape);
  }
  EXPECT_EQ(shown->out, exact);
}

// RFC 4180 rows: fields quoted or not, a doubled quote inside quotes.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        rows.back().back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += c;
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

bool formula_lead(const std::string& cell) {
  return !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos;
}

const std::string bom = "\xef\xbb\xbf";

TEST_F(Terminal, ASpreadsheetTableIsThePlainOneWithFormulasDefused) {
  for (const char* table : {"-a", "-d"}) {
    const result plain = run_tool_exe({"--csv", table, name_}, dir_.path());
    const result sheet = run_tool_exe({"--csv=spreadsheet", table, name_}, dir_.path());
    ASSERT_EQ(sheet.out.substr(0, bom.size()), bom) << table;
    EXPECT_EQ(sheet.err, plain.err);
    const auto plain_rows = csv_rows(plain.out), sheet_rows = csv_rows(sheet.out.substr(bom.size()));
    ASSERT_EQ(sheet_rows.size(), plain_rows.size()) << table;
    int defused = 0;
    for (std::size_t r = 0; r < plain_rows.size(); ++r) {
      ASSERT_EQ(sheet_rows[r].size(), plain_rows[r].size()) << table << " row " << r;
      for (std::size_t c = 0; c < plain_rows[r].size(); ++c) {
        const std::string& p = plain_rows[r][c];
        const std::string& s = sheet_rows[r][c];
        EXPECT_FALSE(formula_lead(s)) << table << " row " << r << ": " << s;
        EXPECT_EQ(s, formula_lead(p) ? "'" + p : p) << table << " row " << r;
        defused += formula_lead(p) ? 1 : 0;
      }
    }
    if (std::string(table) == "-a") {
      EXPECT_EQ(defused, static_cast<int>(std::size(formula_texts)));
    }
  }
}

// The UTF-8 of bytes taken as Latin-1: a text as the JSON has it.
std::string latin1_text(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xc0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return text;
}

TEST_F(Terminal, ASpreadsheetGivesEveryTextBack) {
  if (!program_on_path("ssconvert")) {
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << "ssconvert (gnumeric) is not installed; CI runs this test";
    GTEST_SKIP() << "ssconvert (gnumeric) is not installed";
  }
  const result sheet = run_tool_exe({"--csv=spreadsheet", "-a", name_}, dir_.path(), "> sheet.csv");
  ASSERT_EQ(sheet.status, 0);
  // Read as CSV (the guess of the format balks at control bytes), written back with every cell
  // quoted.
  const result back = run_tool_under(
      {"/bin/sh", "-c",
       "ssconvert -I Gnumeric_stf:stf_csvtab -T Gnumeric_stf:stf_assistant -O 'quoting-mode=always eol=unix' "
       "sheet.csv back.txt >/dev/null 2>&1 && cat back.txt",
       "ssconvert"},
      {}, dir_.path());
  const auto rows = csv_rows(back.out);
  std::vector<std::string> texts = {latin1_text("a" + osc_title + "\x9b\x7f")};
  for (const std::string& t : formula_texts) texts.push_back(latin1_text(t));
  ASSERT_EQ(rows.size(), texts.size() + 1) << back.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "time", "alarm", "transition", "text"}));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(rows[i + 1].size(), 5u);
    EXPECT_EQ(rows[i + 1][0], "evil" + osc_title + "\xc2\x9b\n.kwz");
    EXPECT_EQ(rows[i + 1][4], texts[i]) << i;
  }
  // The plain table, for data tools, is what a spreadsheet would run.
  const result plain = run_tool_exe({"--csv", "-a", name_}, dir_.path(), "> plain.csv");
  const result run = run_tool_under({"/bin/sh", "-c",
                                     "ssconvert -I Gnumeric_stf:stf_csvtab -T Gnumeric_stf:stf_assistant "
                                     "-O 'quoting-mode=always eol=unix' plain.csv run.txt >/dev/null 2>&1 && cat run.txt",
                                     "ssconvert"},
                                    {}, dir_.path());
  EXPECT_EQ(csv_rows(run.out).at(2).at(4), "2");
}

#endif

}  // namespace
}  // namespace kwz::test
