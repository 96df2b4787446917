// The output layer: buffering, the order of standard output and standard error, write errors.
#include "output/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kwz {
namespace {

TEST(Output, StandardErrorFollowsTheBufferedOutputBeforeIt) {
  // Both streams on one sink, as when a terminal or `2>&1` joins them.
  string_sink joined;
  {
    output out(joined, joined);
    out.write("a");
    out.error_text("b");
    out.write("c");
  }
  EXPECT_EQ(joined.text(), "abc");
}

TEST(Output, LongWritesAndReservationsArriveWhole) {
  string_sink out_sink, err_sink;
  std::string expected;
  {
    output out(out_sink, err_sink, 1);  // the smallest buffer it allows
    const std::string long_text(3 * output::reserve_max + 17, 'x');
    out.write(long_text);
    char* p = out.reserve(output::reserve_max);
    for (std::size_t i = 0; i < output::reserve_max; ++i) *p++ = 'y';
    out.commit(p);
    out.put('z');
    expected = long_text + std::string(output::reserve_max, 'y') + "z";
  }
  EXPECT_EQ(out_sink.text(), expected);
  EXPECT_EQ(err_sink.text(), "");
}

TEST(Output, FirstWriteErrorIsKeptAndLaterOutputDropped) {
  string_sink full(10), err_sink;
  output out(full, err_sink, 1);
  out.write(std::string(3 * output::reserve_max, 'x'));
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_code(), ENOSPC);
  out.write("more");
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(full.text(), std::string(10, 'x'));
}

// On a terminal: standard error's lines show a control byte as '?' but the line's own end;
// standard output turns DEL into a space and, for JSON, writes a C1 character as its escape, also
// where a flush falls between its two bytes. To a file or a pipe every byte goes through.
TEST(Output, OnATerminalControlBytesShowAsStandIns) {
  const std::string json = "{\"t\":\"a\xc2\x9b\xc2\xb0\x7f\xc2\x85\"}\n";
  for (const bool terminal : {false, true}) {
    for (std::size_t split = 0; split <= json.size(); ++split) {
      string_sink out_sink, err_sink;
      {
        output out(out_sink, err_sink, 0);
        out.show_on_terminals(terminal, terminal);
        out.escape_c1_for_json();
        out.write(json.substr(0, split));
        out.flush();
        out.write(json.substr(split));
        out.error_text("dump_kwz: no files matching 'a\x1b]0;t\x07\n\xc2\x9b'\n");
        out.error_lines("\nusage\n");
      }
      EXPECT_EQ(out_sink.text(), terminal ? "{\"t\":\"a\\u009b\xc2\xb0 \\u0085\"}\n" : json) << split;
      EXPECT_EQ(err_sink.text(), terminal ? "dump_kwz: no files matching 'a?]0;t??" "?'\n\nusage\n"
                                          : "dump_kwz: no files matching 'a\x1b]0;t\x07\n\xc2\x9b'\n\nusage\n")
          << split;
    }
  }
}

}  // namespace
}  // namespace kwz
