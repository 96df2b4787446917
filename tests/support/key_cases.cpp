/*
 * Parses a tab-separated text into channel tables and the cases that refer to them, and builds
 * from a table a log file with a known value in each channel. read_key_cases passes over the text
 * once: fields_of splits a line, its first field chooses the kind, and bytes_of decodes the fields
 * that may hold arbitrary bytes. Key and columns lines look up their table as they are read, so a
 * table's line must come before them. key_table_file takes its channels from key_table_channels,
 * so a test's channel list and the file agree.
 */
#include "support/key_cases.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kwz::test {

namespace {

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
  throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field's bytes: \xNN for the byte NN, every other byte itself.
std::string bytes_of(const std::string& field, const std::string& path, int line) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // The length is tested first, so the three indexes after it stay within the field. A backslash
    // itself has to be written \x5c.
    if (field.size() - i < 4 || field[i + 1] != 'x' || hex_digit(field[i + 2]) < 0 || hex_digit(field[i + 3]) < 0) {
      fail(path, line, "a backslash not followed by xNN in '" + field + "'");
    }
    // For \xe9 this is 14 * 16 + 9 = 233; i then skips three characters and the loop's own step
    // the fourth.
    out += static_cast<char>(hex_digit(field[i + 2]) * 16 + hex_digit(field[i + 3]));
    i += 3;
  }
  return out;
}

// Returns at least one field, even for an empty line, and keeps empty ones: two tabs in a row
// enclose an empty field, which counts towards the sizes checked by the caller.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

// The first table of that name wins; the reference holds only while tables is not changed.
const key_table& key_cases::table(const std::string& name) const {
  for (const key_table& t : tables) {
    if (t.name == name) return t;
  }
  throw std::runtime_error("no key table " + name);
}

key_cases read_key_cases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  key_cases cases;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    // Split before decoding, so that \x09 can put a tab inside a field.
    const std::vector<std::string> f = fields_of(text);
    if (f[0] == "table" && f.size() >= 3) {
      key_table t{f[1], {}, {}};
      for (std::size_t i = 2; i < f.size(); ++i) {
        // The first '=' divides, also before decoding: an identifier writes its own as \x3d, while
        // the key after it may hold one plainly.
        const std::size_t equals = f[i].find('=');
        if (equals == std::string::npos) fail(path, number, "a channel without '=' and its key");
        t.identifiers.push_back(bytes_of(f[i].substr(0, equals), path, number));
        t.texts.push_back(bytes_of(f[i].substr(equals + 1), path, number));
      }
      cases.tables.push_back(std::move(t));
    } else if (f[0] == "key" && f.size() == 5) {
      key_case c{f[1], bytes_of(f[2], path, number), std::nullopt, bytes_of(f[4], path, number), number};
      // A dash leaves channel empty: the key names none.
      if (f[3] != "-") c.channel = static_cast<std::uint32_t>(std::stoul(f[3]));
      (void)cases.table(c.table);
      cases.cases.push_back(std::move(c));
    } else if (f[0] == "columns" && f.size() >= 4) {
      column_case c{f[1], f[2], {}, number};
      for (std::size_t i = 3; i < f.size(); ++i) c.names.push_back(bytes_of(f[i], path, number));
      (void)cases.table(c.table);
      cases.columns.push_back(std::move(c));
    } else {
      fail(path, number, "neither a table, a key nor a columns line");
    }
  }
  return cases;
}

std::vector<channel> key_table_channels(const key_table& t) {
  std::vector<channel> channels;
  for (const std::string& identifier : t.identifiers) {
    channel c;
    c.name = "N";
    // The size before the push is the channel's own index, giving N0, N1 and so on.
    c.name += std::to_string(channels.size());
    c.identifier = identifier;
    c.prefix = 0x0421;  // an integer
    channels.push_back(c);
  }
  return channels;
}

blob key_table_file(const key_table& t) {
  const std::vector<channel> channels = key_table_channels(t);
  std::vector<datapoint> points;
  for (std::uint32_t j = 0; j < channels.size(); ++j) points.push_back(int_point(key_case_value(j)));
  // Ten bytes ahead of the values and six for each integer datapoint: three channels make 28. The
  // header, the record and the area must all be given this same size.
  const std::size_t size = 10 + 6 * channels.size();
  const auto record_size = static_cast<std::uint32_t>(size);
  return container({data_header({record_size, 0, 0}, channels),
                    area("DATA", {data_record(8, at_time(2026, 1, 2, 3, 4, 5), points, size)}, size)});
}

}  // namespace kwz::test
