// Channel keys by the names users see: the table of tests/channel_keys.tsv, in the reading layer's
// choice of channels and in the real executable (on Windows its arguments come as UTF-16).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "logfile/column_names.h"
#include "logfile/headers.h"
#include "logfile/selection.h"
#include "render/json_text.h"
#include "render/utf8.h"
#include "support/harness.h"
#include "support/key_cases.h"

namespace kwz::test {
namespace {

const key_cases& table_of_keys() {
  static const key_cases cases = read_key_cases(std::string(DUMP_KWZ_SOURCE_DIR) + "/tests/channel_keys.tsv");
  return cases;
}

kwz::data_header header_of(const key_table& t) {
  const std::vector<channel> channels = key_table_channels(t);
  return decode_data_header(data_header_body({static_cast<std::uint32_t>(10 + 6 * channels.size()), 0, 0}, channels));
}

bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
    } else if (const std::size_t length = utf8_sequence(p + i, s.size() - i); length > 0) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
}

std::string joined(const std::vector<std::string>& texts, const std::string& between, const std::string& after = "") {
  std::string s;
  for (const std::string& t : texts) s.append(s.empty() ? "" : between).append(t).append(after);
  return s;
}

// What a JSON string reads back as, for the forms write_json_latin1 writes: bytes as they are,
// two-byte escapes, and \u00XX.
std::string json_string_value(std::string_view json) {
  std::string value;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') {
      value += json[i];
    } else if (json[++i] == 'u') {
      const unsigned code = std::stoul(std::string(json.substr(i + 1, 4)), nullptr, 16);
      if (code < 0x80) {
        value += static_cast<char>(code);
      } else {
        value += static_cast<char>(0xc0 | (code >> 6));
        value += static_cast<char>(0x80 | (code & 0x3f));
      }
      i += 4;
    } else {
      const std::string_view from = "bfnrt\"\\", to = "\b\f\n\r\t\"\\";
      value += to[from.find(json[i])];
    }
  }
  return value;
}

// The text of a key, which the reading layer matches given keys against and the "no channel"
// line lists, is what the JSON's string of the key reads back as: for every pair of bytes (the
// valid two-byte UTF-8 forms among them, which are Latin-1 bytes too).
TEST(ChannelKeyText, IsWhatTheJsonWrites) {
  for (int pair = 0; pair < 0x10000; ++pair) {
    std::string key = "k";
    key += static_cast<char>(pair >> 8);
    key += static_cast<char>(pair & 0xff);
    char json[json_string_max(3)];
    const char* end = write_json_latin1(json, key);
    ASSERT_EQ(key_text(key), json_string_value({json, static_cast<std::size_t>(end - json)})) << pair;
  }
}

// The files of the tables, written once for the tests below.
class ChannelKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new temp_dir("dump_kwz_keys");
    for (const key_table& t : table_of_keys().tables) dir_->write(t.name + ".kwz", key_table_file(t));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static temp_dir* dir_;
};
temp_dir* ChannelKeys::dir_ = nullptr;

// Every key of a table is named in the CSV header by its text, as the JSON names it.
TEST_F(ChannelKeys, TheCsvHeaderNamesEachKeyByItsText) {
  for (const key_table& t : table_of_keys().tables) {
    if (t.name == "collide") continue;  // its columns' names are the table's (below)
    const result r = run_tool_exe({"--csv", "-d", t.name + ".kwz"}, dir_->path());
    std::vector<std::string> values;
    for (std::uint32_t j = 0; j < t.texts.size(); ++j) values.push_back(std::to_string(key_case_value(j)));
    EXPECT_EQ(r.out, "file,time," + joined(t.texts, ",") + "," + joined(t.texts, ",", "_status") + "\r\n" + t.name +
                         ".kwz," + key_case_time + "," + joined(values, ",") + std::string(t.texts.size(), ',') + "\r\n")
        << t.name;
    EXPECT_EQ(r.err, "") << t.name;
  }
}

// The columns of the table's files in the CSV header and the page (the package's frames are its
// own tests'): the keys keep their names, and no two columns share one.
TEST_F(ChannelKeys, FurtherColumnsNeverTakeAKeysName) {
  for (const column_case& c : table_of_keys().columns) {
    const std::string where = "channel_keys.tsv:" + std::to_string(c.line);
    const std::string file = c.table + ".kwz";
    std::vector<std::string> names;
    if (c.form == "csv") {
      const result r = run_tool_exe({"--csv", "-d", file}, dir_->path());
      const std::string header = r.out.substr(0, r.out.find("\r\n"));
      for (std::size_t start = 0;;) {
        const std::size_t comma = header.find(',', start);
        names.push_back(header.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (c.form == "page") {
      const result r = run_tool_exe({"--html", file}, dir_->path());
      const std::string open = "<span class=\"key\">", close = "</span>";
      for (std::size_t at = r.out.find(open); at != std::string::npos; at = r.out.find(open, at)) {
        at += open.size();
        names.push_back(r.out.substr(at, r.out.find(close, at) - at));
      }
    } else {
      continue;
    }
    EXPECT_EQ(names, c.names) << where;
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size()) << where;
    for (const std::string& key : table_of_keys().table(c.table).texts) EXPECT_TRUE(distinct.contains(key)) << where;
  }
}

// The rule itself: keys first, then each further name in the order asked.
TEST(ColumnNames, AFurtherColumnGetsUnderscoresUntilItIsFree) {
  const struct {
    std::vector<std::string> keys, wanted, names;
  } cases[] = {
      {{"CH1"}, {"file", "time", "CH1_status"}, {"file", "time", "CH1_status"}},
      {{"time", "time_"}, {"time"}, {"time__"}},
      {{"A", "A_status"}, {"A_status", "A_status_status"}, {"A_status_", "A_status_status"}},
      {{}, {"Temp", "Temp", "Temp_", "Temp"}, {"Temp", "Temp_", "Temp__", "Temp___"}},  // labels from names
      {{""}, {""}, {"_"}},
  };
  for (const auto& c : cases) EXPECT_EQ(free_column_names(c.keys, c.wanted), c.names) << c.wanted.front();
}

TEST_F(ChannelKeys, AGivenKeyNamesItsChannel) {
  for (const key_case& c : table_of_keys().cases) {
    const key_table& t = table_of_keys().table(c.table);
    const std::string where = "channel_keys.tsv:" + std::to_string(c.line);
    // The reading layer's choice, as the walk and the package make it.
    const channel_choice choice = choose_channels(header_of(t), {c.given});
    EXPECT_EQ(choice.channels, c.channel ? std::vector<std::uint32_t>{*c.channel} : std::vector<std::uint32_t>{})
        << where;
    EXPECT_EQ(choice.missing, c.channel ? std::vector<std::size_t>{} : std::vector<std::size_t>{0}) << where;

    // The tool: a column named by the key as given, holding the channel's value; or the line that
    // names the key with the file's keys as the JSON writes them, and status 1.
    if (on_windows && !valid_utf8(c.given)) continue;  // not an argument Windows can pass
    const std::string file = t.name + ".kwz";
    const result r = run_tool_exe({"--csv", "-d", "--channels=" + c.given, file}, dir_->path());
    const std::string value = c.channel ? std::to_string(key_case_value(*c.channel)) : "";
    EXPECT_EQ(r.out, "file,time," + c.header + "," + c.header + "_status\r\n" + file + "," + key_case_time + "," +
                         value + ",\r\n")
        << where;
    EXPECT_EQ(r.err, c.channel ? "" : "dump_kwz: no channel '" + c.given + "' in " + file + " (channels: " +
                                          joined(t.texts, ", ") + ")\n")
        << where;
    EXPECT_EQ(r.status, c.channel ? 0 : 1) << where;
  }
}

}  // namespace
}  // namespace kwz::test
