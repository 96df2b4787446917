// The HTML page: the text writers and the exact sum beneath it, then pages of built files read
// back by their tables and data blocks. Every page is made in process, with one worker and with
// four splitting the areas into runs of a few records (the harness compares the bytes), so each
// test here also checks that the figures do not depend on how the records were grouped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "builder/sample_file.h"
#include "cli/options.h"
#include "cli/printers.h"
#include "cli/run.h"
#include "logfile/byte_source.h"
#include "output/output.h"
#include "render/html_text.h"
#include "render/json_text.h"
#include "page/html_printer.h"
#include "page/page_summary.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

// ---- reading a page back

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The cells of the table row after the first `row_start` that follows `anchor`, as text.
std::vector<std::string> row_after(const std::string& page, const std::string& anchor, const std::string& row_start) {
  std::vector<std::string> cells;
  const std::size_t a = page.find(anchor);
  if (a == std::string::npos) return {"(no " + anchor + ")"};
  std::size_t at = page.find(row_start, a);
  if (at == std::string::npos) return {"(no row)"};
  const std::size_t end = page.find("</tr>", at);
  while (true) {
    const std::size_t open = page.find("<td", at);
    if (open == std::string::npos || open > end) break;
    const std::size_t content = page.find('>', open) + 1;
    const std::size_t close = page.find("</td>", content);
    cells.push_back(page.substr(content, close - content));
    at = close;
  }
  return cells;
}

// A channel's line of figures: values, minimum, maximum, mean, first, last, statuses.
std::vector<std::string> figures_of(const std::string& page, const std::string& key) {
  return row_after(page, "<span class=\"key\">" + key + "</span>", "<tr><td class=\"num\">");
}

// The items of a JSON array of numbers (or null) named `name` after `anchor`.
std::vector<std::string> array_after(const std::string& page, const std::string& anchor, const std::string& name) {
  const std::size_t a = page.find(anchor);
  if (a == std::string::npos) return {"(no " + anchor + ")"};
  const std::size_t open = page.find("\"" + name + "\":[", a);
  if (open == std::string::npos) return {"(no " + name + ")"};
  const std::size_t from = page.find('[', open) + 1;
  const std::string list = page.substr(from, page.find(']', from) - from);
  std::vector<std::string> items;
  for (std::size_t at = 0; at <= list.size() && !list.empty();) {
    const std::size_t comma = list.find(',', at);
    items.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return items;
}

// Whether the page holds the pieces one after another.
::testing::AssertionResult in_order(const std::string& page, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    at = page.find(piece, at);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no " << piece << " after the pieces before it";
    at += piece.size();
  }
  return ::testing::AssertionSuccess();
}

// The rows (pairs of cells) of the first table of distinct values after `anchor`.
std::vector<std::pair<std::string, std::string>> distinct_after(const std::string& page, const std::string& anchor) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::size_t a = page.find(anchor);
  std::size_t at = page.find("<table class=\"values\">", a);
  if (a == std::string::npos || at == std::string::npos) return rows;
  const std::size_t end = page.find("</table>", at);
  for (;;) {
    const std::size_t row = page.find("<tr><td", at);
    if (row == std::string::npos || row > end) break;
    const std::vector<std::string> cells = row_after(page.substr(row, end - row), "<tr>", "<tr>");
    if (cells.size() == 2) rows.emplace_back(cells[0], cells[1]);
    at = page.find("</tr>", row) + 5;
  }
  return rows;
}

std::string page_of(const blob& file, std::vector<std::string> options = {}) {
  options.insert(options.begin(), "--html");
  const result r = dump(file, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

// ---- building files

const channel level{.name = "Level", .identifier = "CH1", .units = "m", .prefix = 0x0411};
constexpr std::uint32_t level_record = 16;  // 10 + a datapoint of 2 + 4
const std::uint64_t t0 = at_time(2026, 12, 1, 8, 0, 0);

// A DATA area of one float channel, a record per datapoint at the given times (microseconds
// after t0, default one second apart).
blob level_file(const std::vector<datapoint>& points, const std::vector<std::uint64_t>& offsets = {},
                std::vector<blob> extra_sections = {}) {
  std::vector<blob> records;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint64_t t = t0 + (i < offsets.size() ? offsets[i] : i * 1000000);
    records.push_back(data_record(8, t, {points[i]}, level_record));
  }
  const auto n = static_cast<std::uint32_t>(points.size());
  std::vector<blob> sections = {data_header({level_record, 0, n - 1}, {level}),
                                area("DATA", records, level_record * points.size())};
  for (blob& s : extra_sections) sections.push_back(std::move(s));
  return container(sections);
}

std::vector<datapoint> floats(const std::vector<float>& values) {
  std::vector<datapoint> points;
  for (const float v : values) points.push_back(float_point(v));
  return points;
}

blob alarm_area(const std::vector<blob>& alarms, std::uint32_t size = 48) {
  const auto n = static_cast<std::uint32_t>(alarms.size());
  return cat({alarm_header({size, 0, n - 1}), area("ALRM", alarms, size * alarms.size())});
}

// ---- the text writers

std::string html_latin1(std::string_view bytes) {
  std::string s(html_text_max(bytes.size()), '\0');
  s.resize(static_cast<std::size_t>(write_html_latin1(s.data(), bytes) - s.data()));
  return s;
}

std::string html_name(std::string_view bytes) {
  std::string s(html_text_max(bytes.size()), '\0');
  s.resize(static_cast<std::size_t>(write_html_name(s.data(), bytes) - s.data()));
  return s;
}

TEST(HtmlText, MarkupCharactersBecomeReferencesAndControlBytesVisibleSymbols) {
  const struct {
    std::string in, latin1, name;
  } cases[] = {
      {"<svg onload=alert(1)>", "&lt;svg onload=alert(1)&gt;", "&lt;svg onload=alert(1)&gt;"},
      {"a&b\"c'd", "a&amp;b&quot;c&#39;d", "a&amp;b&quot;c&#39;d"},
      {"</script>", "&lt;/script&gt;", "&lt;/script&gt;"},
      {"RUN\tLOW\r\x7f", "RUN\xe2\x90\x89LOW\xe2\x90\x8d\xe2\x90\xa1", "RUN\xe2\x90\x89LOW\xe2\x90\x8d\xe2\x90\xa1"},
      {std::string("\x01\x1f", 2), "\xe2\x90\x81\xe2\x90\x9f", "\xe2\x90\x81\xe2\x90\x9f"},
      // Latin-1 for a file's texts; a name keeps valid UTF-8 and takes other bytes as Latin-1.
      {"caf\xc3\xa9", "caf\xc3\x83\xc2\xa9", "caf\xc3\xa9"},
      {"\xe9\xff", "\xc3\xa9\xc3\xbf", "\xc3\xa9\xc3\xbf"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate is no UTF-8
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_latin1(c.in), c.latin1) << c.in;
    EXPECT_EQ(html_name(c.in), c.name) << c.in;
  }
  // The room stated holds the worst case.
  const std::string quotes(100, '"');
  EXPECT_EQ(html_latin1(quotes).size(), html_text_max(quotes.size()));
}

TEST(HtmlText, DataBlocksHoldNoLessThanSign) {
  const std::string json = R"({"t":"</script><img src=x onerror=alert(2)>","c":"<!--"})";
  std::string s(script_json_max(json.size()), '\0');
  s.resize(static_cast<std::size_t>(write_script_json(s.data(), json) - s.data()));
  EXPECT_EQ(s, R"({"t":"\u003c/script>\u003cimg src=x onerror=alert(2)>","c":"\u003c!--"})");
}

TEST(HtmlText, ShortestNumbersOfDoubles) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {static_cast<double>(0.1f), "0.1"},  // a float's own digits
      {0.1, "0.1"},
      {4443900.00005, "4443900.00005"},
      {1e300, "1e+300"},
      {-2.5, "-2.5"},
      {static_cast<double>(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& c : cases) {
    char text[json_number_max];
    EXPECT_EQ(std::string(text, write_json_number(text, c.v)), c.text);
  }
}

// ---- the exact sum

TEST(ExactSum, MeansAreExactWhereDoublesLoseDigits) {
  const auto mean = [](const std::vector<float>& values) {
    exact_sum s;
    for (const float v : values) s.add(v);
    return s.divided_by(values.size());
  };
  // A double sum loses the 1 beside 1e30 in either order.
  EXPECT_EQ(mean({1e30f, 1.0f, -1e30f}), 1.0 / 3.0);
  EXPECT_EQ(mean({-1e30f, 1e30f, 1.0f}), 1.0 / 3.0);
  // The smallest subnormal, the largest floats, negative sums, zero.
  const float tiny = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(mean({tiny, tiny}), static_cast<double>(tiny));
  const float big = std::numeric_limits<float>::max();
  EXPECT_EQ(mean({big, big, big, big}), static_cast<double>(big));
  EXPECT_EQ(mean({-big, -big}), -static_cast<double>(big));
  EXPECT_EQ(mean({-1.5f, -2.5f}), -2.0);
  EXPECT_EQ(mean({0.0f, -0.0f}), 0.0);
  EXPECT_EQ(mean({16777216.0f, 1.0f, 1.0f, 1.0f, 1.0f}), 16777220.0 / 5);

  // Integers next to floats, and sums merged.
  exact_sum a, b;
  a.add(std::int64_t{-2147483648LL});
  a.add(0.25f);
  b.add(std::int64_t{2147483647LL});
  b.add(0.5f);
  a.add(b);
  EXPECT_EQ(a.divided_by(2), (-1 + 0.75) / 2);
}

// ---- pages

TEST(HtmlPage, SampleFiguresTablesAndAlarms) {
  const std::string page = page_of(sample_file());
  // Floats, with a status among them; a kind-6 area's own charts.
  EXPECT_EQ(figures_of(page, "CH1"), (std::vector<std::string>{"6", "21.5", "22.75", "22.125", "2026/12/01 08:00:00.0003",
                                                                "2026/12/01 08:50:00.0003", "none"}));
  EXPECT_EQ(figures_of(page, "CH2"), (std::vector<std::string>{"5", "101325", "101387.5", "101357.5",
                                                                "2026/12/01 08:00:00.0003", "2026/12/01 08:50:00.0003",
                                                                "Overrange 1"}));
  // Integers, an unlisted status; durations in seconds.
  EXPECT_EQ(figures_of(page, "CH4"), (std::vector<std::string>{"5", "-1500", "2500", "500", "2026/12/01 08:00:00.0003",
                                                                "2026/12/01 08:40:00.0003", "other 1"}));
  EXPECT_EQ(figures_of(page, "CH7")[1], "4442400.00005");
  EXPECT_EQ(figures_of(page, "CH9"), (std::vector<std::string>{"3", "1480", "1482", "1481", "2026/12/01 08:00:00.0000",
                                                                "2026/12/01 08:00:02.0000", "none"}));
  // Texts and timestamps: their distinct values; a tab shows as its symbol.
  EXPECT_EQ(distinct_after(page, "<span class=\"key\">CH5</span>"),
            (std::vector<std::pair<std::string, std::string>>{{"RUN", "4"}, {"STOP", "1"}, {"RUN\xe2\x90\x89LOW", "1"}}));
  EXPECT_EQ(distinct_after(page, "<span class=\"key\">CH6</span>"),
            (std::vector<std::pair<std::string, std::string>>{{"2026/11/14 09:30:00.0000", "6"}}));
  // A chart for each numeric channel, none for texts and timestamps.
  EXPECT_EQ(count_of(page, "<div class=\"chart\""), 7u);
  EXPECT_EQ(page.find("id=\"chart-1-4\""), std::string::npos);
  // The bucket with the status is a gap.
  EXPECT_EQ(array_after(page, "{\"c\":1,", "max"),
            (std::vector<std::string>{"101325", "101337.5", "null", "101362.5", "101375", "101387.5"}));
  EXPECT_EQ(array_after(page, "{\"c\":1,", "Overrange"), (std::vector<std::string>{"0", "0", "1", "0", "0", "0"}));
  // The alarms, in the walk's order, and their markers as seconds since 1970 (no zone).
  EXPECT_EQ(row_after(page, "<table class=\"alarms\">", "<tr><td>"),
            (std::vector<std::string>{"2026/12/01 08:10:00.0000", "ALARM1", "1", "Door\xe2\x90\x8dopen"}));
  EXPECT_NE(page.find(R"(id="alarms-1">[[1796112600,1,1,"Door\ropen"],[1796113200,1,0,"Door closed"],)"),
            std::string::npos);
  // With -h shown by default: the headers as tables.
  EXPECT_NE(page.find("<tr><th>Job</th><td>PUMP-STATION-7</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>QZQZ #2</td><td class=\"num\">0x574</td><td class=\"num\">0x122</td></tr>"),
            std::string::npos);
}

TEST(HtmlPage, OnePageWithFixedScriptsAllowedByTheirHashesAlone) {
  // The whole page, of two files: through the real executable, which ends the run.
  temp_dir dir;
  dir.write("a.kwz", sample_file());
  dir.write("b.kwz", level_file(floats({1, 2})));
  const result run = run_tool_exe({"--html", "a.kwz", "b.kwz"}, dir.path());
  ASSERT_EQ(run.status, 0);
  const std::string& page = run.out;
  EXPECT_EQ(count_of(page, "<section class=\"file\""), 2u);
  EXPECT_LT(page.find("<h2>a.kwz</h2>"), page.find("<h2>b.kwz</h2>"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  const std::size_t csp = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-");
  ASSERT_NE(csp, std::string::npos);
  const std::string policy = page.substr(csp, page.find('>', csp) - csp);
  EXPECT_EQ(count_of(policy, "'sha256-"), 4u);  // two scripts, two styles
  EXPECT_EQ(count_of(policy, "unsafe"), 0u);
  // Two scripts of code, the rest data blocks; nothing is loaded.
  EXPECT_EQ(count_of(page, "<script>"), 2u);
  EXPECT_EQ(count_of(page, "<script"), 2u + count_of(page, "<script type=\"application/json\""));
  EXPECT_EQ(count_of(page, " src="), 0u);
  EXPECT_EQ(count_of(page, "<link"), 0u);
  EXPECT_EQ(page.find("--End--"), std::string::npos);
  // -v ends the page with the text's end marker.
  const result verbose = run_tool_exe({"--html", "-v", "b.kwz"}, dir.path());
  EXPECT_NE(verbose.out.find("<footer>--End--</footer>\n<script>"), std::string::npos);
}

TEST(HtmlPage, TextsFromTheFileAreTextNotMarkup) {
  // A channel name of 16 bytes and an extension of 8 that together read as an element, units
  // and an alarm text that would close the data block.
  const channel hostile{.name = "<svg onload=aler", .identifier = "\"><b>", .units = "<i>u</i>",
                        .extension = "t(1)>", .prefix = 0x0411};
  const blob file = container({
      job_header({.name = "<script>x</s>"}),
      data_header({level_record, 0, 1}, {hostile}),
      area("DATA", {data_record(8, t0, {float_point(1)}, level_record), data_record(8, t0 + 1, {float_point(2)}, level_record)},
           2 * level_record),
      alarm_area({alarm_record(64, t0, 2, 1, "</script><img src=x onerror=alert(2)>")}, 64),
  });
  const std::string page = page_of(file);
  EXPECT_NE(page.find("<h4>&lt;svg onload=alert(1)&gt; <span class=\"units\">(&lt;i&gt;u&lt;/i&gt;)</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find(R"("\u003c/script>\u003cimg src=x onerror=alert(2)>")"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;script&gt;x&lt;/s&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"key\">&quot;&gt;&lt;b&gt;</span>"), std::string::npos);
  for (const char* raw : {"<svg", "<img", "<i>", "<b>", "<script>x"}) EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  // Every script element ends where it should: as many ends as starts.
  EXPECT_EQ(count_of(page, "</script>"), count_of(page, "<script"));
}

TEST(HtmlPage, FileNamesAreTextInTheTitleAndTheHeadings) {
  const struct {
    std::string name, html;
  } names[] = {
      {"a<b&c.kwz", "a&lt;b&amp;c.kwz"},
      {"<script>x</script>.kwz", "&lt;script&gt;x&lt;/script&gt;.kwz"},
      {"q\"u'o.kwz", "q&quot;u&#39;o.kwz"},
      {"&amp;.kwz", "&amp;amp;.kwz"},
  };
  const blob file = level_file(floats({1, 2}));
  for (const auto& n : names) {
    const result r = dump(file, {"--html"}, n.name);
    EXPECT_NE(r.out.find("<title>dump_kwz: " + n.html + "</title>"), std::string::npos) << n.name;
    EXPECT_NE(r.out.find("<h2>" + n.html + "</h2>"), std::string::npos) << n.name;
    EXPECT_EQ(r.out.find(n.name), std::string::npos) << n.name;
  }
  // A file that cannot be opened (a dangling link): its heading and its line (not on Windows,
  // whose names cannot hold '<').
  if (on_windows) return;
  temp_dir dir;
  dir.write("b.kwz", file);
  std::filesystem::create_symlink(fs_path(dir.path() + "/nowhere"), fs_path(dir.path() + "/a<b&c.kwz"));
  const result run = run_tool_exe({"--html", "b.kwz", "a<b&c.kwz"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("<h2>a&lt;b&amp;c.kwz</h2>\n<p class=\"problem\">Cannot open a&lt;b&amp;c.kwz for read</p>"),
            std::string::npos);
  EXPECT_EQ(run.out.find("a<b"), std::string::npos);
}

TEST(HtmlPage, BucketsKeepEveryExtremeAndEveryRecordWhateverTheClockDoes) {
  // 6,000 records a second apart: more than the grid holds, so buckets join records; one
  // spike, one dip; then the clock steps back by an hour for the last 500 records.
  const std::size_t n = 6000;
  std::vector<datapoint> points;
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < n; ++i) {
    float v = static_cast<float>(i % 7);
    if (i == 4321) v = 1e6f;
    if (i == 777) v = -3.5f;
    points.push_back(float_point(v));
    offsets.push_back(i < n - 500 ? 3600000000ull + i * 1000000ull : (i - (n - 500)) * 1000000ull);
  }
  const std::string page = page_of(level_file(points, offsets));
  const std::vector<std::string> x = array_after(page, "class=\"area-data\"", "x");
  const std::vector<std::string> counts = array_after(page, "{\"c\":0,", "n");
  const std::vector<std::string> max = array_after(page, "{\"c\":0,", "max");
  const std::vector<std::string> min = array_after(page, "{\"c\":0,", "min");
  ASSERT_EQ(counts.size(), x.size());
  EXPECT_LE(x.size(), std::size_t{chart_buckets_max});
  // The records fill 6,000 of the 9,100 seconds the area spans: as many of the chart's buckets.
  EXPECT_GT(x.size(), std::size_t{chart_buckets_max} * 6000 / 9100 - 10);
  std::uint64_t total = 0;
  for (const std::string& c : counts) total += std::stoull(c);
  EXPECT_EQ(total, n);
  EXPECT_EQ(std::count(max.begin(), max.end(), "1000000"), 1);
  EXPECT_EQ(std::count(min.begin(), min.end(), "-3.5"), 1);
  // The times ascend, the stepped-back records first.
  for (std::size_t j = 1; j < x.size(); ++j) EXPECT_LT(std::stod(x[j - 1]), std::stod(x[j])) << j;
  EXPECT_EQ(figures_of(page, "CH1")[0], "6000");
  EXPECT_EQ(figures_of(page, "CH1")[1], "-3.5");
  EXPECT_EQ(figures_of(page, "CH1")[2], "1000000");
  EXPECT_EQ(figures_of(page, "CH1")[4], "2026/12/01 09:00:00.0000");  // the first record walked
  EXPECT_EQ(figures_of(page, "CH1")[5], "2026/12/01 08:08:19.0000");  // and the last
}

TEST(HtmlPage, ChartBucketsJoinedFromTheGridKeepEachExtreme) {
  // 8,000 records a second apart: a grid of more than 7,000 buckets, joined by runs of three or
  // four into the chart's at most 2,000. A spike every 397 records and a dip between them fall
  // at each place within their runs; each stays its chart bucket's maximum or minimum.
  const std::size_t n = 8000;
  std::vector<float> values(n);
  std::vector<std::string> spikes, dips;
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i % 7);
  for (std::size_t j = 0; j < 20; ++j) {
    values[150 + 397 * j] = static_cast<float>(1000 + j);
    spikes.push_back(std::to_string(1000 + j));
    values[350 + 397 * j] = -1.0f - static_cast<float>(j);
    dips.push_back(std::to_string(-1 - static_cast<int>(j)));
  }
  const std::string page = page_of(level_file(floats(values)));
  const std::vector<std::string> x = array_after(page, "class=\"area-data\"", "x");
  ASSERT_LE(x.size(), std::size_t{chart_buckets_max});
  ASSERT_GT(x.size(), std::size_t{chart_buckets_max} - 10);
  std::vector<std::string> high, low;
  for (const std::string& v : array_after(page, "{\"c\":0,", "max")) {
    if (v != "null" && std::stod(v) >= 1000) high.push_back(v);
  }
  for (const std::string& v : array_after(page, "{\"c\":0,", "min")) {
    if (v != "null" && std::stod(v) < 0) low.push_back(v);
  }
  EXPECT_EQ(high, spikes);
  EXPECT_EQ(low, dips);
}

TEST(HtmlPage, ChartTimesAreExactToTheMicrosecond) {
  // Seconds since 1970 with the fraction's leading zeros kept: the alarms' markers, and the
  // buckets of an area spanning under 2,000 microseconds (a chart bucket per microsecond).
  const struct {
    std::uint64_t offset;  // microseconds after 2026/12/01 08:00:00
    const char* seconds;
  } times[] = {
      {0, "1796112000"},
      {1, "1796112000.000001"},
      {10, "1796112000.00001"},
      {50, "1796112000.00005"},
      {1200, "1796112000.0012"},
      {8000, "1796112000.008"},
      {50000, "1796112000.05"},
      {120000, "1796112000.12"},
      {123456, "1796112000.123456"},
      {500000, "1796112000.5"},
      {1000001, "1796112001.000001"},
  };
  std::vector<blob> alarms;
  std::vector<datapoint> points;
  std::vector<std::uint64_t> offsets;
  std::vector<std::string> markers, buckets;
  for (const auto& t : times) {
    alarms.push_back(alarm_record(16, t0 + t.offset, 1, 1, "a"));
    markers.push_back(std::string("[") + t.seconds + ",1,1,\"a\"]");
    if (t.offset < 2000) {
      points.push_back(float_point(1));
      offsets.push_back(t.offset);
      buckets.push_back(t.seconds);
    }
  }
  const std::string page = page_of(level_file(points, offsets, {alarm_area(alarms, 16)}));
  EXPECT_EQ(array_after(page, "class=\"area-data\"", "x"), buckets);
  std::string expected = "id=\"alarms-1\">[";
  for (std::size_t i = 0; i < markers.size(); ++i) expected += (i > 0 ? "," : "") + markers[i];
  const std::size_t block = std::min(page.find("id=\"alarms-1\""), page.size());
  EXPECT_EQ(page.substr(block, expected.size() + 10), expected + "]</script>");
}

TEST(HtmlPage, TimesPastTheCalendarExactInTheChartsAsInTheText) {
  // Record times that no calendar date holds, up to 2^64 - 1 microseconds: the tables show them
  // as the text does, the charts' data holds them exact, with no 64-bit sign in the way.
  const std::uint64_t half = std::uint64_t{1} << 63;
  const blob file = container({data_header({level_record, 0, 1}, {level}),
                               area("DATA", {data_record(8, half - 1, {float_point(1)}, level_record),
                                             data_record(8, half, {float_point(2)}, level_record)},
                                    2 * level_record),
                               alarm_area({alarm_record(16, half - 1, 1, 1, "a"), alarm_record(16, half, 2, 0, "b"),
                                           alarm_record(16, ~std::uint64_t{0}, 3, 1, "c")},
                                          16)});
  const std::string page = page_of(file);
  const std::vector<std::string> figures = figures_of(page, "CH1");
  ASSERT_EQ(figures.size(), 7u);
  EXPECT_EQ(figures[4], "?TS:7fffffff-ffffffff");
  EXPECT_EQ(figures[5], "?TS:80000000-00000000");
  EXPECT_EQ(array_after(page, "class=\"area-data\"", "x"),
            (std::vector<std::string>{"9223971652854.775807", "9223971652854.775808"}));
  EXPECT_NE(page.find("id=\"alarms-1\">[[9223971652854.775807,1,1,\"a\"],[9223971652854.775808,2,0,\"b\"],"
                      "[18447343689709.551615,3,1,\"c\"]]"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>?TS:80000000-00000000</td><td>ALARM2</td>"), std::string::npos);
}

TEST(HtmlPage, EveryStatusCountedByItsName) {
  // Each status a different number of times, so that none can pass for another: the line of
  // figures and the chart's counts per bucket name each.
  const struct {
    std::uint8_t type, status;
    std::size_t count;
    const char* name;
  } statuses[] = {
      {1, 2, 1, "NotYetSet"}, {1, 3, 2, "Overrange"},      {1, 4, 3, "Underrange"},
      {1, 7, 4, "RefError"},  {1, 11, 5, "Discontinuity"}, {1, 5, 2, "other"},
      {1, 15, 2, "other"},    {9, 1, 2, "other"},  // an unlisted status, and an unlisted type
  };
  std::vector<datapoint> points = {float_point(1)};
  std::map<std::string, std::size_t> counts;
  for (const auto& s : statuses) {
    for (std::size_t i = 0; i < s.count; ++i) points.push_back(datapoint{4, s.type, s.status, be32(0)});
    counts[s.name] += s.count;
  }
  points.push_back(float_point(std::numeric_limits<float>::quiet_NaN()));
  counts["non-finite"] = 1;
  const std::string page = page_of(level_file(points));
  EXPECT_EQ(figures_of(page, "CH1")[6],
            "NotYetSet 1, Overrange 2, Underrange 3, RefError 4, Discontinuity 5, other 6, non-finite 1");
  for (const auto& [name, count] : counts) {
    std::uint64_t total = 0;
    for (const std::string& c : array_after(page, "{\"c\":0,", name)) total += std::stoull(c);
    EXPECT_EQ(total, count) << name;
  }
}

TEST(HtmlPage, MeanIsExactAndNonFiniteValuesAreCountedApart) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string page = page_of(level_file(floats({1e30f, 1.0f, nan, -1e30f, -inf, -0.0f, inf})));
  // Four finite values: 1e30 + 1 - 1e30 + 0 = 1, mean 0.25; -0.0 counts as 0 in the minimum.
  EXPECT_EQ(figures_of(page, "CH1"), (std::vector<std::string>{"4", "-1e+30", "1e+30", "0.25", "2026/12/01 08:00:00.0000",
                                                                "2026/12/01 08:00:05.0000", "non-finite 3"}));
  EXPECT_EQ(array_after(page, "{\"c\":0,", "non-finite"), (std::vector<std::string>{"0", "0", "1", "0", "1", "0", "1"}));
  EXPECT_EQ(array_after(page, "{\"c\":0,", "min"),
            (std::vector<std::string>{"1e+30", "1", "null", "-1e+30", "null", "0", "null"}));
}

TEST(HtmlPage, FirstHundredDistinctValuesInTheOrderMet) {
  // Texts that come back after the list is full, runs of one value, values first met late:
  // the list, its counts and the others as one walk in order sees them.
  const channel state{.name = "State", .identifier = "CH1", .prefix = 0x0831};
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) {
    std::string t = "v";
    t += std::to_string(i % 3 == 0 ? 0 : (i * 7) % 150);
    texts.push_back(t);
  }
  std::vector<blob> records;
  for (std::size_t i = 0; i < texts.size(); ++i) records.push_back(data_record(8, t0 + i, {text_point(texts[i], 8)}, 20));
  const blob file = container({data_header({20, 0, 399}, {state}), area("DATA", records, 20 * 400)});
  std::vector<std::pair<std::string, std::string>> expected;
  std::map<std::string, std::size_t> at;
  std::uint64_t others = 0;
  std::vector<std::uint64_t> counts;
  for (const std::string& t : texts) {
    if (const auto found = at.find(t); found != at.end()) {
      ++counts[found->second];
    } else if (counts.size() < distinct_limit) {
      at[t] = counts.size();
      expected.emplace_back(t, "");
      counts.push_back(1);
    } else {
      ++others;
    }
  }
  ASSERT_GT(others, 0u);
  for (std::size_t j = 0; j < expected.size(); ++j) expected[j].second = std::to_string(counts[j]);
  expected.emplace_back("other values", std::to_string(others));
  EXPECT_EQ(distinct_after(page_of(file), "CH1"), expected);
}

TEST(HtmlPage, AlarmsAndDiagnosticsStopAtTheirLimitsAndSayHowManyMore) {
  std::vector<blob> alarms;
  for (std::size_t i = 0; i < alarm_rows_max + 50; ++i) {
    alarms.push_back(alarm_record(16, t0 + i * 1000, static_cast<std::uint8_t>(i % 5), i % 2, "a"));
  }
  // Records with bad prefixes, more than the diagnostics list holds.
  std::vector<blob> records(problem_rows_max + 7, blob(level_record, 0x55));
  records[3] = data_record(8, t0, {float_point(4)}, level_record);
  const auto n = static_cast<std::uint32_t>(records.size());
  const blob file = container({data_header({level_record, 0, n - 1}, {level}), area("DATA", records, level_record * n),
                               alarm_area(alarms, 16)});
  const std::string page = page_of(file, {"-d", "-a"});
  EXPECT_EQ(count_of(page, "<tr><td>2026/12/01"), alarm_rows_max);
  EXPECT_NE(page.find("<tr><td colspan=\"4\" class=\"more\">and 50 more</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<caption>10050 alarms</caption>"), std::string::npos);
  const std::size_t markers = page.find("class=\"alarm-data\"");
  EXPECT_EQ(count_of(page.substr(markers), "[") - 1, alarm_rows_max);
  EXPECT_EQ(count_of(page, "<tr><td>Bad record prefix</td>"), problem_rows_max);
  EXPECT_NE(page.find("<caption>10006 diagnostics</caption>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td colspan=\"3\" class=\"more\">and 6 more</td></tr>"), std::string::npos);
  EXPECT_EQ(figures_of(page, "CH1")[0], "1");
}

TEST(HtmlPage, DiagnosticsComeFirstWithTheWordsValueAndPositionOfTheText) {
  // A bad time zone, a bad record prefix, a datapoint cut off, a ring past its capacity, a file
  // cut short.
  std::vector<blob> records = {data_record(8, t0, {float_point(1)}, level_record), blob(level_record, 0x25),
                               data_record(8, t0 + 2, {datapoint{4, 1, 1, be32(0)}}, level_record)};
  records[2][10] = 0x09;  // the datapoint's payload length no longer matches the channel's
  const blob whole = container({job_header({.timezone = 5000}), data_header({level_record, 0, 2}, {level}),
                                area("DATA", records, 3 * level_record), alarm_header({12, 0, 5}),
                                area("ALRM", {}, 24)});
  const blob cut(whole.begin(), whole.end() - 4);
  const std::string page = page_of(cut, {"-v"});
  const std::string text = dump(cut, {"-v"}).out;
  EXPECT_NE(text.find("    1: ?2525 Bad record prefix (at 0xd8)"), std::string::npos) << text;
  EXPECT_NE(text.find("    2: 0880,2026/12/01 08:00:00.0000?0911 Bad datapoint prefix"), std::string::npos) << text;
  EXPECT_EQ(row_after(page, "<table class=\"problems\">", "<tr><td>Bad record"),
            (std::vector<std::string>{"Bad record prefix", "2525", "0xd8 (record 1)"}));
  EXPECT_NE(page.find("<tr><td>Bad datapoint prefix</td><td class=\"num\">0911</td><td class=\"num\">0xe8 (record 2)</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>ALRM record indexes 0x0..0x5 not within capacity 0x2</td>"), std::string::npos);
  EXPECT_NE(text.find("Timezone:    ?00001388 Bad timezone"), std::string::npos) << text;
  EXPECT_NE(page.find("<tr><td>Bad timezone</td><td class=\"num\">00001388</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>Timezone</th><td>?00001388 Bad timezone</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>File ends before the end of QZQZ #1</td><td class=\"num\"></td><td class=\"num\">0x"),
            std::string::npos);
  EXPECT_LT(page.find("class=\"problems\""), page.find("class=\"headers\""));
  EXPECT_EQ(figures_of(page, "CH1")[0], "1");
}

TEST(HtmlPage, SelectionNarrowsThePageAsItNarrowsTheText) {
  const blob file = sample_file();
  const std::string all = page_of(file);
  const std::string data = page_of(file, {"-d"});
  const std::string alarms = page_of(file, {"-a"});
  const std::string headers = page_of(file, {"-h"});
  // -d: charts, no alarms, no headers; -a: alarms, no area of data; -h: headers alone.
  EXPECT_NE(data.find("class=\"area-data\""), std::string::npos);
  EXPECT_EQ(data.find("class=\"alarms\""), std::string::npos);
  EXPECT_EQ(data.find("<caption>Job header</caption>"), std::string::npos);
  EXPECT_EQ(alarms.find("class=\"area\""), std::string::npos);
  EXPECT_NE(alarms.find("class=\"alarms\""), std::string::npos);
  EXPECT_NE(headers.find("<caption>Channel map</caption>"), std::string::npos);
  EXPECT_EQ(headers.find("class=\"area\""), std::string::npos);
  EXPECT_EQ(headers.find("class=\"alarms\""), std::string::npos);
  for (const std::string* p : {&all, &data, &alarms, &headers}) EXPECT_NE(p->find("<h2>t.kwz</h2>"), std::string::npos);
  // -v: record counts, EOF! sections, the end; -n and -i change nothing.
  const std::string verbose = page_of(file, {"-v"});
  EXPECT_NE(verbose.find("<h3>DATA at 0x2bc: 6 records</h3>"), std::string::npos);
  EXPECT_NE(verbose.find("<tr><td>EOF!</td>"), std::string::npos);
  EXPECT_EQ(all.find("<tr><td>EOF!</td>"), std::string::npos);
  EXPECT_EQ(page_of(file, {"-n", "-i"}), all);
  // Channels and a window of time.
  const std::string chosen = page_of(file, {"--channels=CH4,CH1", "--from=2026-12-01T08:10:00", "--to=2026-12-01T08:40:00"});
  EXPECT_EQ(count_of(chosen, "<div class=\"channel\">"), 2u);
  EXPECT_LT(chosen.find("<span class=\"key\">CH4</span>"), chosen.find("<span class=\"key\">CH1</span>"));
  EXPECT_EQ(figures_of(chosen, "CH1"), (std::vector<std::string>{"3", "21.75", "22.25", "22", "2026/12/01 08:10:00.0003",
                                                                  "2026/12/01 08:30:00.0003", "none"}));
  EXPECT_EQ(row_after(chosen, "<table class=\"alarms\">", "<tr><td>")[0], "2026/12/01 08:10:00.0000");
  EXPECT_EQ(count_of(chosen, "<tr><td>2026/12/01"), 2u);
}

TEST(HtmlPage, StandardErrorAndStatusAsWithTheText) {
  // A read error in a record, and a channel no file has.
  const blob file = level_file(floats({1, 2, 3, 4}));
  const std::uint64_t bad = file.size() - 2 * level_record;  // in the third record
  const read_fault fault{bad, bad + 1, 1};
  const result text = dump(file, {"--channels=CH1,XX"}, "t.kwz", fault);
  const result page = dump(file, {"--html", "--channels=CH1,XX"}, "t.kwz", fault);
  EXPECT_EQ(page.err, text.err);
  EXPECT_EQ(page.status, text.status);
  EXPECT_NE(page.err.find("? Error reading file: "), std::string::npos);
  EXPECT_EQ(figures_of(page.out, "CH1")[0], "3");
  // Through the real executable: a file that cannot be opened (a dangling link) has its line.
  if (on_windows) return;
  temp_dir dir;
  dir.write("a.kwz", file);
  std::filesystem::create_symlink(fs_path(dir.path() + "/nowhere"), fs_path(dir.path() + "/gone.kwz"));
  const result run = run_tool_exe({"--html", "a.kwz", "gone.kwz"}, dir.path());
  const result run_text = run_tool_exe({"a.kwz", "gone.kwz"}, dir.path());
  EXPECT_EQ(run.status, run_text.status);
  EXPECT_EQ(run.err, run_text.err);
  EXPECT_NE(run.out.find("<p class=\"problem\">Cannot open gone.kwz for read</p>"), std::string::npos);
  EXPECT_NE(run.out.find("<h2>a.kwz</h2>\n<p class=\"size\">"), std::string::npos);
}

TEST(HtmlPage, SeveralFilesOnWorkersAsWithOneWorker) {
  // Files dumped whole on the workers each write their part of the page: the ids that tie a
  // file's charts to its alarms are numbered in the run's order, and the page, standard error
  // and status are those of one worker. A file that cannot be opened (a dangling link, not on
  // Windows) takes a number too; a pattern that matches nothing takes none.
  temp_dir dir;
  dir.write("a.kwz", sample_file());
  dir.write("b.kwz", level_file(floats({1, 2, 3}), {}, {alarm_area({alarm_record(48, t0 + 1000000, 1, 1, "b")})}));
  std::vector<blob> bad = {data_record(8, t0, {float_point(4)}, level_record), blob(level_record, 0x25)};
  dir.write("c.kwz", container({data_header({level_record, 0, 1}, {level}), area("DATA", bad, 2 * level_record)}));
  dir.write("e.kwz", level_file(floats({5, 6}), {}, {alarm_area({alarm_record(48, t0, 2, 0, "e")})}));
  std::vector<std::string> names = {"a.kwz", "b.kwz", "c.kwz", "nothing*.kwz", "e.kwz", "a.kwz"};
  if (!on_windows) {
    std::filesystem::create_symlink(fs_path(dir.path() + "/nowhere"), fs_path(dir.path() + "/d.kwz"));
    names.insert(names.begin() + 3, "d.kwz");
  }
  const std::size_t files = names.size() - 1;
  const std::string e = std::to_string(files - 1);  // e.kwz's number
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{"--html"}, {"--html", "-v", "-d"}}) {
    std::vector<std::string> args = {"--jobs=1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    const result one = run_tool_exe(args, dir.path());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(count_of(one.out, "<section class=\"file\""), files);
    for (std::size_t f = 1; f <= files; ++f) {
      EXPECT_EQ(count_of(one.out, "<section class=\"file\" id=\"file-" + std::to_string(f) + "\">"), 1u) << f;
    }
    // e.kwz's part: its section, its area, the area's data block naming the file, its alarms.
    std::vector<std::string> part = {"id=\"file-" + e + "\">\n<h2>e.kwz</h2>", "id=\"area-" + e + "-1\"",
                                     "\"id\":\"" + e + "-1\",\"file\":" + e + ","};
    if (options.size() == 1) part.push_back("id=\"alarms-" + e + "\"");
    EXPECT_TRUE(in_order(one.out, part));
    for (const char* jobs : {"--jobs=2", "--jobs=3", "--jobs=8"}) {
      args[0] = jobs;
      const result many = run_tool_exe(args, dir.path());
      EXPECT_TRUE(same_text(many.out, one.out)) << jobs << " " << options.size();
      EXPECT_EQ(many.err, one.err) << jobs;
      EXPECT_EQ(many.status, one.status) << jobs;
    }
  }
}

TEST(HtmlPage, SizeGrowsWithChannelsNotRecords) {
  std::vector<float> few(3000), many(24000);
  for (std::size_t i = 0; i < many.size(); ++i) {
    if (i < few.size()) few[i] = static_cast<float>(i % 13);
    many[i] = static_cast<float>(i % 13);
  }
  const std::size_t small = page_of(level_file(floats(few))).size();
  const std::size_t large = page_of(level_file(floats(many))).size();
  EXPECT_LT(large, small + small / 2);
}

// ---- what the page's figures hold

struct page_run {
  std::string page;
  std::size_t figure_bytes = 0;  // the most the figures held at once
};

// The page of one file made in process, its areas split among `parallel.workers` workers.
page_run page_with(const blob& file, const parallel_options& parallel) {
  const parsed_command_line command = parse_options({"dump_kwz", "--html", "t.kwz"});
  string_sink out, err;
  page_run run;
  {
    output text(out, err);
    const std::unique_ptr<printer> p = make_printer(command.plan, text);
    memory_source source(file.data(), file.size());
    walk_options walk = walk_options_of(command.plan);
    walk.parallel = parallel;
    EXPECT_TRUE(walk_source(source, "t.kwz", walk, *p));
    run.figure_bytes = dynamic_cast<const html_printer&>(*p).figure_bytes_peak();
  }
  EXPECT_EQ(err.text(), "");
  run.page = out.text();
  return run;
}

std::string sensor_key(std::uint32_t c) {
  std::string key = "S";
  return key.append(std::to_string(c));
}

TEST(HtmlPage, FiguresHeldStayNearTheGridWhateverTheWorkers) {
  // 64 channels of 4,096 records a second apart, now and then an Overrange in each: the grid of
  // the area has 4,096 buckets per channel, and the chart 2,000. A batch of a worker (runs of 16
  // records, 8 in flight) keeps the buckets of its records, not a grid of the area, and the
  // chart is gathered a channel at a time, so that what the figures hold at once stays near the
  // grid alone; their bytes are counted as the page takes and gives back memory. The page of
  // a megabyte is whole, and the same with one worker and with four.
  constexpr std::uint32_t channels = 64, records = 4096, size = 10 + channels * 6;
  std::vector<channel> table;
  for (std::uint32_t c = 0; c < channels; ++c) {
    table.push_back({.name = "Sensor", .identifier = sensor_key(c), .prefix = 0x0411});
  }
  std::vector<blob> data;
  for (std::uint32_t i = 0; i < records; ++i) {
    std::vector<datapoint> points;
    for (std::uint32_t c = 0; c < channels; ++c) {
      points.push_back((i + c) % 97 == 0 ? float_point(0, 3) : float_point(static_cast<float>(c + i % 10)));
    }
    data.push_back(data_record(8, t0 + i * 1000000ull, points, size));
  }
  const blob file =
      container({data_header({size, 0, records - 1}, table), area("DATA", data, std::size_t{size} * records)});
  const std::size_t cells = std::size_t{bucket_limit_for(channels)} * channels;
  const std::size_t grid = cells * (2 * sizeof(float) + 2 * sizeof(std::uint32_t));  // and one kind of status
  const page_run one = page_with(file, {1});
  const page_run four = page_with(file, {4, 2, 16 * size});
  EXPECT_TRUE(same_text(four.page, one.page));
  for (const page_run* run : {&one, &four}) {
    EXPECT_GT(run->figure_bytes, grid);
    EXPECT_LT(run->figure_bytes, grid + grid / 2) << "one worker: " << (run == &one);
  }
  const std::size_t x = array_after(one.page, "class=\"area-data\"", "x").size();
  EXPECT_EQ(x, std::size_t{chart_buckets_max});
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::string anchor = "{\"c\":";
    anchor.append(std::to_string(c)).append(",");
    const std::vector<std::string> n = array_after(one.page, anchor, "n");
    const std::vector<std::string> overrange = array_after(one.page, anchor, "Overrange");
    ASSERT_EQ(n.size(), x) << c;
    ASSERT_EQ(overrange.size(), x) << c;
    std::uint64_t values = 0, statuses = 0;
    for (std::size_t g = 0; g < x; ++g) {
      values += std::stoull(n[g]);
      statuses += std::stoull(overrange[g]);
    }
    EXPECT_EQ(std::to_string(values), figures_of(one.page, sensor_key(c))[0]) << c;
    EXPECT_EQ(values + statuses, records) << c;
  }
}

}  // namespace
}  // namespace kwz::test
