/*
 * Generates the benchmark's input files: float, full-precision, wide and mixed rings, and folders
 * holding many files. Each writer works out its section lengths first, because the headers precede
 * the records, then streams the records through a buffered writer and checks the final byte count
 * against the announced length. Random values come from a generator with a fixed seed per writer,
 * so one build repeats its inputs from run to run. Files are synced before they are handed on, and
 * the writers for folders and whole input sets build on the single-file ones.
 */
#include "input_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.h"
#include "builder/log_builder.h"

namespace kwz::bench {

using namespace kwz::test;

namespace {

// Random numbers: splitmix64 with a fixed seed, the same sequence on every platform.
struct rng {
  // The whole state: two generators with equal state give equal sequences, and each draw moves it
  // on. Adding, removing or reordering draws in a writer therefore changes all the values after
  // that point.
  std::uint64_t state;
  std::uint64_t next() {
    // The state advances by a fixed odd constant, wrapping modulo 2^64; the shifts and
    // multiplications below only scramble the copy that is returned.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double's significand holds, and scales by 2^-53: the
  // largest result is 1 - 2^-53, so 1 itself never comes out.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  // The result lies in 0 to n - 1; n must not be 0, as it is the divisor.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

// A float over a wide range of magnitudes: mantissa in [1, 10), decimal exponent -30..+30, one
// value in four negative.
float wide_float(rng& r) {
  const double mantissa = 1.0 + 9.0 * r.unit();
  // below(61) gives 0 to 60, hence -30 to +30. Magnitudes stay between 1e-30 and about 1e31,
  // inside a float's normal range, so the narrowing at the end yields neither infinity nor a
  // subnormal.
  const int exponent = static_cast<int>(r.below(61)) - 30;
  double v = mantissa * std::pow(10.0, exponent);
  if (r.below(4) == 0) v = -v;
  return static_cast<float>(v);
}

// A file written through a 1 MiB buffer; counts the bytes it was given.
class file_writer {
 public:
  // Creates the file or empties an existing one; a failure throws, so a constructed writer has an
  // open descriptor.
  explicit file_writer(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail_errno("cannot create " + path);
    buffer_.reserve(capacity);
  }
  // Closes the descriptor without flushing: bytes still in the buffer are dropped. It serves the
  // path where an exception ends the writing; a complete file needs close().
  ~file_writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close the same one a second time.
  file_writer(const file_writer&) = delete;
  file_writer& operator=(const file_writer&) = delete;

  // The blob is appended whole before the size is tested, so the buffer can pass 1 MiB by up to
  // one blob. The count includes bytes that are still buffered.
  void put(const blob& b) {
    buffer_.insert(buffer_.end(), b.begin(), b.end());
    written_ += b.size();
    if (buffer_.size() >= capacity) flush();
  }
  // Flushes and syncs, so that the kernel's write-back of the file does not run during the timings.
  void close() {
    // The buffer must reach the kernel before the sync, or the last part of the file would not be
    // covered by it.
    flush();
    if (::fdatasync(fd_) != 0) fail_errno("cannot sync " + path_);
    if (::close(fd_) != 0) {
      // Cleared before the throw, so that the destructor does not close the descriptor again.
      fd_ = -1;
      fail_errno("cannot close " + path_);
    }
    fd_ = -1;
  }
  std::uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 20;
  // Writes out the whole buffer and empties it; with nothing buffered the loop is skipped.
  void flush() {
    const std::uint8_t* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      // write may take fewer bytes than offered, so the loop moves on by what was accepted; a call
      // interrupted by a signal before writing anything is repeated.
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_errno("cannot write " + path_);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // clear() keeps the allocated memory, so later puts refill the buffer without growing it
    // again.
    buffer_.clear();
  }

  std::string path_;
  // -1 means no open descriptor: the destructor then has nothing to do.
  int fd_ = -1;
  blob buffer_;
  std::uint64_t written_ = 0;
};

// Narrows the length that follows the container's tag, throwing rather than wrapping. With 58-byte
// records, 30,000,000 of them take 1.74e9 bytes and fit; 75,000,000 take 4.35e9 and are refused
// before the file is created.
std::uint32_t container_length(std::uint64_t body) {
  if (body > UINT32_MAX) throw std::runtime_error("file too large for a 32-bit container length");
  return static_cast<std::uint32_t>(body);
}

// The headers have announced the record size by the time records are built, so a record of another
// length would shift everything after it. A mismatch is an error in the program, hence
// logic_error.
void check_size(const blob& b, std::size_t expected, const char* what) {
  if (b.size() != expected) {
    throw std::logic_error(std::string(what) + ": built " + std::to_string(b.size()) + " bytes, expected " +
                           std::to_string(expected));
  }
}

// Reports each full million, and only for files of at least 4,000,000 records; smaller ones finish
// without a word. It goes to stderr, apart from the results on stdout.
void progress(const char* what, std::uint64_t done, std::uint64_t total) {
  if (total >= 4000000 && done % 1000000 == 0) {
    std::fprintf(stderr, "  %s: %llu / %llu records\n", what, static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
  }
}

// A float of random bits with a biased exponent within 127 +- 60 (magnitudes from about 1e-18
// to 1e18), so that most need 8 or 9 significant digits to read back; one in two negative.
float random_bits_float(rng& r) {
  const auto bits = static_cast<std::uint32_t>(r.next());
  // below(121) gives 0 to 120, so the biased exponent runs from 67 to 187. It never reaches 0 or
  // 255, which rules out zeros, subnormals, infinities and NaNs.
  const std::uint32_t biased = 67 + r.below(121);
  // The mask keeps the random sign and the 23 mantissa bits and clears the exponent field, which
  // the shifted value then fills.
  return std::bit_cast<float>((bits & 0x807fffffu) | biased << 23);
}

// Kind-8 records of 8 float channels with the given format specs (one per channel, repeated),
// their values from `value`, a second apart from 2025-01-01.
template <typename Value>
input_file write_floats(const std::string& path, std::uint32_t records, const char* job_name,
                        std::span<const char* const> formats, std::uint64_t seed, Value value) {
  // Also guards the newest position, records - 1, which would wrap to 4,294,967,295 for an empty
  // file.
  if (records == 0) throw std::invalid_argument("a file needs at least one record");
  static const char* const names[8] = {"Temp", "Pressure", "Flow", "Level", "Current", "Voltage", "Power", "Energy"};
  static const char* const units[8] = {"degC", "bar", "l/min", "m", "A", "V", "kW", "kWh"};
  std::vector<channel> channels;
  for (std::size_t j = 0; j < 8; ++j) {
    // The modulo repeats a short list of formats: seven specs give the eighth channel the first
    // one again, and a single spec serves all eight.
    channels.push_back({.name = names[j], .identifier = "CH" + std::to_string(j + 1), .units = units[j],
                        .format = formats[j % formats.size()], .prefix = 0x0411});
  }
  // 10 bytes plus, for each channel, 2 and a 4-byte float: 10 + 8 * 6 = 58. data_record is given
  // this size and check_size holds it to it.
  const std::uint32_t record_size = 10 + 8 * (2 + 4);
  const blob job = job_header({.name = job_name, .schedule_text = "every 1 s"});
  // The oldest record sits at 0 and the newest at the end, so the ring is full but its start has
  // not moved, and file order is time order.
  const blob dhdr = data_header({record_size, 0, records - 1}, channels, -1, 16 + 80 * channels.size());
  // Widened before multiplying: a 32-bit product would wrap silently and get past the length
  // check.
  const std::uint64_t area_length = std::uint64_t{records} * record_size;
  const blob eof = section("EOF!", {});
  // The bytes after the container's own header; the 8 is the DATA section's header, whose content
  // is counted separately as the area.
  const std::uint32_t body = container_length(job.size() + dhdr.size() + 8 + area_length + eof.size());

  file_writer w(path);
  w.put(section_header("QZQZ", body));
  w.put(job);
  w.put(dhdr);
  // The cast loses nothing: the area is part of the body, which container_length has already held
  // to 32 bits.
  w.put(section_header("DATA", static_cast<std::uint32_t>(area_length)));
  rng r{seed};
  const std::uint64_t start = at_time(2025, 1, 1);
  std::vector<datapoint> points(channels.size());
  for (std::uint32_t i = 0; i < records; ++i) {
    for (datapoint& p : points) p = float_point(value(r));
    // Record i falls somewhere within second i after the start, since the random part stays under
    // 1,000,000 us. The times therefore rise from record to record though their spacing varies.
    const std::uint64_t t = start + std::uint64_t{i} * 1000000u + r.below(1000000);
    const blob record = data_record(8, t, points, record_size);
    check_size(record, record_size, "float record");
    w.put(record);
    progress(path.c_str(), i + 1ull, records);
  }
  w.put(eof);
  w.close();
  // The 8 is the container's header, which its own length leaves out. This catches a part that was
  // counted but not written, or the reverse.
  if (w.written() != 8ull + body) throw std::logic_error("float file: length mismatch");
  return {path, w.written(), records, 0};
}

}  // namespace

// Values of very different magnitudes meet a mix of format specs, so the formatting code sees
// fixed, scientific and unformatted output side by side.
input_file write_float_file(const std::string& path, std::uint32_t records) {
  // The format specs loggers use; the eighth channel has none again.
  static const char* const formats[] = {"", "F2", "E3", ".1f", "M4", ".2E", ".4G"};
  return write_floats(path, records, "BENCH-FLOATS", formats, 0x5eed0001, wide_float);
}

// No channel has a format spec and the values have random mantissas, which puts the weight on
// printing floats with all the digits they need.
input_file write_digits_file(const std::string& path, std::uint32_t records) {
  static const char* const formats[] = {""};
  return write_floats(path, records, "BENCH-DIGITS", formats, 0x5eed0003, random_bits_float);
}

input_file write_wide_file(const std::string& path, std::uint32_t records, std::uint32_t channel_count) {
  if (records == 0 || channel_count == 0) throw std::invalid_argument("a file needs a record and a channel");
  std::vector<channel> channels;
  for (std::uint32_t j = 0; j < channel_count; ++j) {
    channels.push_back({.name = "Sensor " + std::to_string(j + 1), .identifier = "CH" + std::to_string(j + 1),
                        .units = j % 2 == 0 ? "degC" : "bar", .format = j % 3 == 0 ? "F2" : "", .prefix = 0x0411});
  }
  // With 64 channels a record takes 10 + 64 * 6 = 394 bytes, with 720 channels 4,330.
  const std::uint32_t record_size = 10 + channel_count * (2 + 4);
  const blob job = job_header({.name = "BENCH-WIDE", .schedule_text = "every 10 s"});
  const blob dhdr = data_header({record_size, 0, records - 1}, channels, -1, 16 + 80 * channels.size());
  const std::uint64_t area_length = std::uint64_t{records} * record_size;
  if (area_length > UINT32_MAX) throw std::invalid_argument("a wide file's area must fit a 32-bit length");
  const blob eof = section("EOF!", {});
  const std::uint32_t body = container_length(job.size() + dhdr.size() + 8 + area_length + eof.size());

  file_writer w(path);
  w.put(section_header("QZQZ", body));
  w.put(job);
  w.put(dhdr);
  w.put(section_header("DATA", static_cast<std::uint32_t>(area_length)));
  rng r{0x5eed0004};
  const std::uint64_t start = at_time(2025, 3, 1);
  std::vector<double> level(channel_count);
  // Each channel starts at its own level in [0, 100) and keeps it between records, unlike the
  // float file's independent values.
  for (double& v : level) v = 100.0 * r.unit();
  std::vector<datapoint> points(channel_count);
  for (std::uint32_t i = 0; i < records; ++i) {
    for (std::uint32_t j = 0; j < channel_count; ++j) {
      // A random walk: each record moves the level by -0.5 up to just under +0.5, so neighbouring
      // records resemble each other as real readings do.
      level[j] += r.unit() - 0.5;
      // Drawn for each channel even where the first branch ignores it, so the number of draws per
      // record does not depend on the branch taken.
      const std::uint32_t roll = r.below(500);
      // Now and then a status: a sensor out of its range, or not read yet at the start.
      if (i < 3 && j % 16 == 0) {
        // Applies to channels 1, 17, 33 and so on in the first three records.
        points[j] = float_point(0.0f, 2);
      } else if (roll == 0) {
        // About one value in 500. The level has still moved, so the walk goes on beneath the gap.
        points[j] = float_point(0.0f, 3);
      } else {
        points[j] = float_point(static_cast<float>(level[j]));
      }
    }
    const std::uint64_t t = start + std::uint64_t{i} * 10000000u + r.below(1000000);
    const blob record = data_record(8, t, points, record_size);
    check_size(record, record_size, "wide record");
    w.put(record);
    progress(path.c_str(), i + 1ull, records);
  }
  w.put(eof);
  w.close();
  if (w.written() != 8ull + body) throw std::logic_error("wide file: length mismatch");
  return {path, w.written(), records, 0};
}

input_file write_mixed_file(const std::string& path, std::uint32_t records, std::uint32_t alarms) {
  if (records == 0 || alarms == 0) throw std::invalid_argument("a file needs at least one record");
  // Kind-6 payloads carry the 4-byte time offset: 8 for 32-bit values, 12 for the 8-byte text
  // and the 64-bit times.
  const std::vector<channel> channels = {
      {.name = "Vibration", .identifier = "CH1", .units = "mm/s", .prefix = 0x0811},
      {.name = "Temp", .identifier = "CH2", .units = "degC", .format = "F1", .prefix = 0x0811},
      {.name = "Pressure", .identifier = "CH3", .units = "bar", .format = "E3", .prefix = 0x0811},
      {.name = "Speed", .identifier = "CH4", .units = "rpm", .prefix = 0x0821},
      {.name = "State", .identifier = "CH5", .prefix = 0x0c31},
      {.name = "Last", .identifier = "CH6", .extension = "Service", .prefix = 0x0c41},
      {.name = "Run", .identifier = "CH7", .units = "h", .extension = "time", .prefix = 0x0c51},
  };
  // Three floats and the integer take 2 + 8 each, the text, the timestamp and the duration 2 + 12
  // each: 10 + 30 + 10 + 42 = 92.
  const std::uint32_t record_size = 10 + 3 * (2 + 8) + (2 + 8) + 3 * (2 + 12);  // 92
  const std::uint32_t alarm_size = 40;
  // Starts the ring a third of the way in, so that a reader must wrap: 10 records give oldest 3
  // and newest 2. With fewer than 3 records oldest is 0 and newest is the last slot, where oldest
  // - 1 would wrap below zero.
  const std::uint32_t oldest = records / 3, newest = oldest == 0 ? records - 1 : oldest - 1;
  // The alarm ring wraps at a quarter, independently of the data ring: 8 alarms give oldest 2 and
  // newest 1.
  const std::uint32_t alarm_oldest = alarms / 4, alarm_newest = alarm_oldest == 0 ? alarms - 1 : alarm_oldest - 1;

  const blob job = job_header({.name = "BENCH-MIXED", .timezone = 60, .schedule_text = "every 100 ms"});
  const blob dhdr = data_header({record_size, oldest, newest}, channels, -1, 16 + 80 * channels.size());
  const blob ahdr = alarm_header({alarm_size, alarm_oldest, alarm_newest});
  const std::uint64_t data_length = std::uint64_t{records} * record_size;
  const std::uint64_t alarm_length = std::uint64_t{alarms} * alarm_size;
  const blob eof = section("EOF!", {});
  // The two eights are the section headers of DATA and ALRM; the parts are summed in the order
  // they are written below.
  const std::uint32_t body =
      container_length(job.size() + dhdr.size() + ahdr.size() + 8 + data_length + 8 + alarm_length + eof.size());

  // Chosen to reach the edges of text output: a text that fills all 8 bytes, one with a tab, one
  // with a byte outside ASCII and an empty one. A longer text would not fit the 8-byte payload.
  static const char* const states[] = {"RUN", "STOP", "FLUSH", "IDLE", "RUN LOW", "STARTING", "ALARM\t1", "SERVICE",
                                       "RUN\xb0HI", ""};
  // Used as printf formats with a single unsigned argument, so an added text must hold exactly one
  // %u and no other conversion.
  static const char* const alarm_texts[] = {"High temp zone %u",  "Low pressure pump %u", "Door %u open",
                                            "Flow sensor %u fault", "Power fail\tfeed %u", "Level high tank %u",
                                            "Comm lost RTU %u",   "Overcurrent motor %u"};

  file_writer w(path);
  w.put(section_header("QZQZ", body));
  w.put(job);
  w.put(dhdr);
  w.put(ahdr);
  rng r{0x5eed0002};
  const std::uint64_t start = at_time(2025, 6, 1, 6, 0, 0);
  const std::uint64_t service_base = at_time(2024, 1, 1);

  w.put(section_header("DATA", static_cast<std::uint32_t>(data_length)));
  std::vector<datapoint> points(channels.size());
  for (std::uint32_t slot = 0; slot < records; ++slot) {
    // With 10 records and oldest 3, slot 3 gets k = 0, slot 9 gets 6, slot 0 gets 7 and slot 2
    // gets 9. Adding records before subtracting keeps the sum from going below zero.
    const std::uint64_t k = (std::uint64_t{slot} + records - oldest) % records;  // age order
    auto offset = [&r] { return r.below(10000000); };
    points[0] = with_offset(float_point(wide_float(r)), offset());
    points[1] = with_offset(float_point(static_cast<float>(-40.0 + 120.0 * r.unit())), offset());
    points[2] = with_offset(float_point(wide_float(r)), offset());
    // Half the speeds are plausible, 0 to 5999; the other half are arbitrary 32-bit patterns,
    // negative ones included, which exercise the full width of the integer output.
    const std::int32_t speed = r.below(2) == 0 ? static_cast<std::int32_t>(r.below(6000))
                                               : static_cast<std::int32_t>(static_cast<std::uint32_t>(r.next()));
    points[3] = with_offset(int_point(speed), offset());
    points[4] = with_offset(text_point(states[r.below(std::size(states))], 8), offset());
    // A whole second within 365 days of the base plus a fraction in microseconds. The seconds are
    // widened first, as their product with 1,000,000 exceeds 32 bits.
    points[5] = with_offset(timestamp_point(service_base + std::uint64_t{r.below(365 * 86400)} * 1000000u +
                                            r.below(1000000)),
                            offset());
    // Durations lie below 100,000 hours, which is 3.6e14 us and needs the 64-bit arithmetic.
    points[6] = with_offset(duration_point(r.next() % (100000ull * 3600 * 1000000)), offset());
    // Time follows the age k, not the slot, so it drops back once in the file, where the newest
    // record meets the oldest. Records are 100 ms apart with a random part below that.
    const std::uint64_t t = start + k * 100000u + r.below(100000);
    const blob record = data_record(6, t, points, record_size, 0x06);
    check_size(record, record_size, "mixed record");
    w.put(record);
    progress(path.c_str(), slot + 1ull, records);
  }

  w.put(section_header("ALRM", static_cast<std::uint32_t>(alarm_length)));
  char text[64];
  for (std::uint32_t slot = 0; slot < alarms; ++slot) {
    const std::uint64_t k = (std::uint64_t{slot} + alarms - alarm_oldest) % alarms;
    // The number has at most three digits, so the longest text stays far below the 64 bytes of the
    // buffer.
    std::snprintf(text, sizeof text, alarm_texts[r.below(std::size(alarm_texts))], r.below(1000));
    // The same age order as the data, one alarm per second with a random part under a second.
    const std::uint64_t t = start + k * 1000000u + r.below(1000000);
    const blob record = alarm_record(alarm_size, t, static_cast<std::uint8_t>(r.below(256)),
                                     static_cast<std::uint8_t>(r.below(2)), text);
    check_size(record, alarm_size, "alarm record");
    w.put(record);
  }
  w.put(eof);
  w.close();
  if (w.written() != 8ull + body) throw std::logic_error("mixed file: length mismatch");
  return {path, w.written(), records, alarms};
}

// Each file is generated in full from the same seed, so they hold the same records under different
// names. The folder should hold no other .kwz files: the pattern would match those too, while the
// count and the bytes cover just the ones written here.
fleet write_fleet(const std::string& dir, std::uint32_t files, std::uint32_t records) {
  std::filesystem::create_directories(dir);
  fleet f{dir + "/*.kwz", files, records, 0};
  for (std::uint32_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%05u.kwz", i);
    f.bytes += write_float_file(dir + name, records).bytes;
  }
  return f;
}

std::string fleet::name() const {
  const std::size_t slash = pattern.rfind('/');
  const std::size_t folder = slash == std::string::npos || slash == 0 ? 0 : pattern.rfind('/', slash - 1) + 1;
  return pattern.substr(folder);
}

namespace {

// The first file written with `write_first`, the others copies of it.
template <typename Write>
fleet copies_of(const std::string& dir, std::uint32_t files, std::uint32_t records, std::uint32_t channels,
                Write write_first) {
  std::filesystem::create_directories(dir);
  fleet f{dir + "/*.kwz", files, records, 0, channels};
  std::string first;
  for (std::uint32_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/d%03u.kwz", i + 1);
    const std::string path = dir + name;
    // The first file is generated, and synced by its writer's close(); copying it is cheaper than
    // generating the same records again.
    if (i == 0) {
      first = path;
      f.bytes += write_first(path).bytes;
    } else {
      // Overwriting lets a folder left from an earlier run be filled again instead of failing.
      std::filesystem::copy_file(first, path, std::filesystem::copy_options::overwrite_existing);
      // Written out now rather than by the kernel's write-back during the timings.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) fail_errno("open " + path);
      // The result is held until the descriptor is closed, so a failed sync does not leak it.
      const int rc = ::fdatasync(fd);
      ::close(fd);
      if (rc != 0) fail_errno("cannot sync " + path);
      f.bytes += std::filesystem::file_size(path);
      // Checked after each copy, as a large archive takes long to write.
      stop_if_interrupted();
    }
  }
  return f;
}

}  // namespace

// The 8 is the fixed channel count of the float files, recorded in the fleet for its description.
fleet write_archive(const std::string& dir, std::uint32_t files, std::uint32_t records) {
  return copies_of(dir, files, records, 8, [&](const std::string& path) { return write_float_file(path, records); });
}

fleet write_wide_archive(const std::string& dir, std::uint32_t files, std::uint32_t records, std::uint32_t channels) {
  return copies_of(dir, files, records, channels,
                   [&](const std::string& path) { return write_wide_file(path, records, channels); });
}

// The first archive alone comes to about 2.1 GB: 365 files of 100,000 records at 58 bytes each.
// The folder needs room for all three at once.
std::vector<fleet> write_archives(const std::string& dir) {
  std::printf("writing the archives: 365 files of 100,000 records, 40 of 64 channels, 1 of 720...\n");
  std::fflush(stdout);
  std::vector<fleet> all;
  all.push_back(write_archive(dir + "/archive-365", 365, 100000));
  all.push_back(write_wide_archive(dir + "/wide-40", 40, 20000, 64));
  all.push_back(write_wide_archive(dir + "/wide-1", 1, 10000, 720));
  // An archive of one file makes no copy and so passes no check in copies_of; this one catches a
  // signal that came during the last write.
  stop_if_interrupted();
  return all;
}

inputs write_inputs(const input_sizes& sizes, const std::string& dir) {
  using clock_type = std::chrono::steady_clock;
  // Wraps one writer with its messages and its time, which includes the sync to disk. The check
  // for an interruption comes after the file is complete, so the next input is not begun once a
  // signal has come.
  auto timed = [](const char* what, auto&& write) {
    const clock_type::time_point t0 = clock_type::now();
    std::printf("writing %s...\n", what);
    std::fflush(stdout);
    input_file f = write();
    std::printf("  %s: %llu bytes in %.1f s\n", f.path.c_str(), static_cast<unsigned long long>(f.bytes),
                std::chrono::duration<double>(clock_type::now() - t0).count());
    std::fflush(stdout);
    stop_if_interrupted();
    return f;
  };
  // Inputs that the sizes leave out keep their initial state.
  inputs in;
  in.a = timed("(a)", [&] { return write_float_file(dir + "/a.kwz", sizes.records); });
  in.b = timed("(b)", [&] { return write_mixed_file(dir + "/b.kwz", sizes.records, sizes.alarms); });
  in.d = timed("(d)", [&] { return write_digits_file(dir + "/d.kwz", sizes.records); });
  if (sizes.big) in.c = timed("(c)", [&] { return write_float_file(dir + "/c.kwz", sizes.big_records); });
  if (sizes.fleets) {
    std::printf("writing the fleets of 500 and 2,000 files...\n");
    std::fflush(stdout);
    // The two fleets differ in balance: 500 files of 5,000 records are mostly data, while 2,000
    // files of 100 records put the weight on opening files and reading headers.
    in.many = write_fleet(dir + "/fleet-500", 500, 5000);
    in.tiny = write_fleet(dir + "/fleet-2000", 2000, 100);
    stop_if_interrupted();
  }
  if (sizes.archive) in.archives = write_archives(dir);
  return in;
}

}  // namespace kwz::bench
