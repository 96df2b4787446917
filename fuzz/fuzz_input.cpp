#include "fuzz/fuzz_input.h"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/csv_columns.h"
#include "cli/file_run.h"
#include "cli/run.h"
#include "logfile/time_text.h"

// A tree from before the plan of the run (cli/plan.h) makes its printer and walk of the options;
// one from before the run's steps (KWZ_FILE_RUN_STEPS, cli/file_run.h) dumps its items with
// dump_items.
#if __has_include("cli/plan.h")
#define KWZ_FUZZ_HAS_PLAN 1
#else
#define KWZ_FUZZ_HAS_PLAN 0
#endif

namespace kwz::fuzz {

namespace {

constexpr std::array<std::uint32_t, 8> run_bytes_of = {40, 1, 16, 24, 48, 64, 100, 4096};

constexpr std::size_t files_max = 8;
constexpr std::string_view file_separator = "KWZ|";
// What the recordings of the files on workers hold between them before a file waits for room or
// its turn: small, so that the fuzzer meets files that wait and files that write on straight
// into the run's output.
constexpr std::size_t recording_limit = 300;

// The options of the first byte: one flag per bit, as the command line would give them.
void apply_first(std::uint8_t bits, run_options& opt) {
  opt.verbose = (bits & 0x01) != 0;
  opt.show_headers = (bits & 0x02) != 0;
  opt.show_data = (bits & 0x04) != 0;
  opt.show_alarms = (bits & 0x08) != 0;
  opt.show_names = (bits & 0x10) != 0;
  opt.ignore_format = (bits & 0x20) != 0;
  opt.json = (bits & 0x40) != 0;
  opt.html = (bits & 0x60) == 0x60;  // -i changes nothing in JSON: with it, the page
}

// The channels and windows of the second byte. Most files of the corpus have a channel CH1; CH2
// is missing from many, and #0 with CH1 names one channel twice there.
constexpr std::array<std::string_view, 4> channel_lists = {"", "CH1", "#1,#0", "CH2,#0,CH1"};
struct window_texts {
  std::string_view from, to;
};
// Records of the small rings lie a second apart from 1989-01-01; the sample's from 2026-12-01 08:00.
constexpr std::array<window_texts, 4> windows = {{{"", ""},
                                                  {"1989-01-01T00:00:01", ""},
                                                  {"", "2026-12-01T08:30:00"},
                                                  {"1989-01-01T00:00:02", "1989-01-01T00:00:04"}}};

void apply_second(std::uint8_t bits, run_options& opt) {
  opt.csv = (bits & 0x01) != 0;
  opt.summary = (bits & 0x02) != 0;
  opt.html = opt.html || (bits & 0x04) != 0;
  const std::string_view list = channel_lists[(bits >> 3) & 0x03u];
  opt.channels.clear();
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t comma = list.find(',', at);
    const std::size_t end = comma == std::string_view::npos ? list.size() : comma;
    opt.channels.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  const window_texts& w = windows[(bits >> 5) & 0x03u];
  opt.window = {};
  if (!w.from.empty()) opt.window.from = parse_time(w.from).value_or(0);
  if (!w.to.empty()) {
    opt.window.has_to = true;
    opt.window.to = parse_time(w.to).value_or(0);
  }
}

std::vector<std::pair<const std::uint8_t*, std::size_t>> split_files(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<const std::uint8_t*, std::size_t>> files;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  while (files.size() + 1 < files_max) {
    const std::size_t at = all.find(file_separator, from);
    if (at == std::string_view::npos) break;
    files.emplace_back(data + from, at - from);
    from = at + file_separator.size();
  }
  files.emplace_back(data + from, size - from);
  return files;
}

// Standard output (with its byte budget) and standard error of one run.
struct streams {
  class stream final : public sink {
   public:
    stream(run_output& run, bool is_error, std::size_t limit) : run_(run), is_error_(is_error), limit_(limit) {}
    int write(const char* data, std::size_t size) override {
      if (is_error_) run_.joined += "\x01[stderr]";
      const bool fits = size <= limit_ - used_;
      const std::size_t taken = fits ? size : limit_ - used_;
      run_.joined.append(data, taken);
      if (!is_error_) run_.standard_output.append(data, taken);
      used_ += taken;
      return fits ? 0 : ENOSPC;
    }

   private:
    run_output& run_;
    bool is_error_;
    std::size_t limit_;
    std::size_t used_ = 0;
  };
  explicit streams(std::size_t budget) : out(run, false, budget), err(run, true, SIZE_MAX) {}
  run_output run;
  stream out;
  stream err;
};

// The CSV's columns from the files' headers, as the tool reads them first (here without the
// input's faults, which belong to the run).
void add_keys_of_files(const fuzz_input& in, csv_table& table) {
  if (table.alarms || table.chosen_keys) return;  // the columns are not the files' keys
  for (const auto& [data, size] : in.files) {
    memory_source headers(data, size);
    add_file_keys(headers, table);
  }
}

}  // namespace

fuzz_input parse(const std::uint8_t* data, std::size_t size) {
  fuzz_input in;
  apply_first(data[0], in.options);
  std::size_t at = 1;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  struct fault_bytes {
    std::uint32_t position;
    std::uint8_t extent;
  };
  std::vector<fault_bytes> faults;
  if ((data[0] & 0x80) != 0) {
    const std::uint8_t harness = next();
    in.cannot_open_first = (harness & 0x10) != 0;
    in.run_bytes = run_bytes_of[harness >> 5];
    if ((harness & 0x08) != 0) {
      const std::size_t length = next() & 0x3fu;
      const std::size_t taken = length < size - at ? length : size - at;
      in.name.assign(reinterpret_cast<const char*>(data + at), taken);
      at += taken;
    }
    for (unsigned i = 0; i < (harness & 0x07u); ++i) {
      std::uint32_t position = 0;
      for (int b = 0; b < 4; ++b) position = (position << 8) | next();
      faults.push_back({position, next()});
    }
  }
  in.head_end = at;
  const std::string_view rest(reinterpret_cast<const char*>(data + at), size - at);
  if (rest.starts_with(second_options_mark)) {
    at += second_options_mark.size();
    in.has_second = true;
    in.second = next();
    apply_second(in.second, in.options);
    if ((in.second & 0x80) != 0) next();  // a third option byte: none of its bits means anything yet
  }
  in.files_at = at;
  in.files = split_files(data + at, size - at);
  const std::size_t first_size = in.files.front().second;
  for (const fault_bytes& f : faults) {
    if (first_size == 0) break;  // no byte to be bad
    const std::uint64_t from = f.position % first_size;
    const std::uint64_t length = f.extent & 0x7fu;
    in.faults.emplace_back(from, length == 0 ? UINT64_MAX : from + length, (f.extent & 0x80) != 0 ? 1 : UINT64_MAX);
  }
  return in;
}

std::vector<std::uint8_t> with_options(const std::uint8_t* data, std::size_t size, std::uint8_t options, int second) {
  const fuzz_input in = parse(data, size);
  std::vector<std::uint8_t> out(data, data + in.head_end);
  out[0] = static_cast<std::uint8_t>((data[0] & 0x80) | (options & 0x7f));
  if (second >= 0) {
    out.insert(out.end(), second_options_mark.begin(), second_options_mark.end());
    out.push_back(static_cast<std::uint8_t>(second));
    if ((second & 0x80) != 0) out.push_back(0);
  }
  out.insert(out.end(), data + in.files_at, data + size);
  return out;
}

namespace {

// The run as the tool makes it: the file that cannot be opened, if any, then the files (until
// standard output has failed), then the end of the run; the caller flushes.
void dump_into(const fuzz_input& in, const parallel_options& parallel, work_pool* pool, output& text) {
  csv_table table;
#if KWZ_FUZZ_HAS_PLAN
  const planned_run planned = plan_run(in.options);
  if (!planned.error.empty()) {
    text.error_text(planned.error);
    return;
  }
  const run_plan& plan = planned.plan;
  if (plan.form == output_form::csv) {
    table = csv_table_for(plan);
    add_keys_of_files(in, table);
  }
  const std::unique_ptr<printer> p = make_printer(plan, text, table);
  walk_options walk = walk_options_of(plan);
#else
  run_options options = in.options;
  options.apply_default_selection();
  if (options.csv && !options.summary) {
    table = csv_table_for(options);
    add_keys_of_files(in, table);
  }
  const std::unique_ptr<printer> p = make_printer(options, text, table);
  walk_options walk = walk_options_of(options);
#endif
  walk.parallel = parallel;
  std::vector<run_item> items;
  if (in.cannot_open_first) items.push_back({in.name + ".missing", false, std::nullopt});
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    items.push_back({i == 0 ? in.name : in.name + "." + std::to_string(i + 1), false, std::nullopt});
  }
  file_run_options run;
  run.recording_limit = recording_limit;
  run.open = [&](const std::string& name) {
    opened_file opened;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].name != name || name.ends_with(".missing")) continue;
      const std::size_t k = in.cannot_open_first ? i - 1 : i;
      opened.source = std::make_unique<memory_source>(in.files[k].first, in.files[k].second,
                                                      k == 0 ? in.faults : std::vector<read_fault>{});
      return opened;
    }
    opened.failed = opened_input::failure::cannot_open;
    opened.error = ENOENT;
    return opened;
  };
  {
    std::optional<work_pool> own;
    if (pool == nullptr) pool = &own.emplace(parallel.workers > 1 ? parallel.workers : 0);
#ifdef KWZ_FILE_RUN_STEPS
    file_run(walk, *p, text, *pool, run).dump(items);
#else
    std::vector<bool> channels_found(walk.chosen.channels.size(), false);
    dump_items(items, walk, *p, text, *pool, channels_found, run);
#endif
  }
  p->run_end();
}

}  // namespace

run_output dump(const fuzz_input& in, const parallel_options& parallel, std::size_t budget, work_pool* pool) {
  streams s(budget);
  {
    output text(s.out, s.err);
    dump_into(in, parallel, pool, text);
    s.run.failed = !text.flush();
  }
  return std::move(s.run);
}

bool same_run(const run_output& one, const run_output& many) {
  if (one.failed != many.failed) return false;
  if (!one.failed) return one.joined == many.joined;
  const std::string& a = one.standard_output;
  const std::string& b = many.standard_output;
  return a.compare(0, b.size(), b) == 0 || b.compare(0, a.size(), a) == 0;
}

}  // namespace kwz::fuzz
