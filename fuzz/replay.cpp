// The fuzz corpus replayed: every input dumped as the fuzz target dumps it (fuzz_input.cpp), with
// one worker and with three, under every value of its option bytes, one line per input and
// options with a digest of what the run with one worker wrote. Two builds' lines compared
// (fuzz/replay_compare.sh) show every input and options whose output changed.
//
//   dump_kwz_replay [--jobs=N] [--budget=BYTES] [--domain=all|first|own] PATH...
//     PATH: an input, or a folder of them (the corpus); each input once, in the order of their
//     names. For each input and options a line:
//       NAME OO SS DIGEST LENGTH AGREEMENT
//     OO: the option byte's low seven bits (bit 7, which announces the harness, stays the
//     input's); SS: the second option byte, or -- for none. DIGEST and LENGTH: 64-bit FNV-1a and
//     byte count of both streams as the run with one worker wrote them (standard error's writes
//     marked). AGREEMENT: "same" when the run with three workers wrote the same, "cut" when both
//     spent standard output's budget and agree as far as both got, "DIFFERENT" otherwise.
//     --domain: all (default): OO 0-127, each with no second byte and with SS 1-127 (SS 0 is no
//     second byte's options; bit 7 announces a third byte, which means nothing yet); first: OO
//     0-127 with no second byte, what builds from before the second byte understand; own: each
//     input's own option bytes alone. --jobs: inputs replayed at once (default 8). --budget:
//     standard output's bytes per run (default 65536; the fuzz target's is 1 MiB).
//     The status is 1 when a run with three workers did not agree.
//
//   dump_kwz_replay --show=OO,SS FILE     (SS: hex, or -- for none)
//     Writes what the run with one worker wrote, both streams as they came, standard error's
//     writes marked "\x01[stderr]", for a look at one line's difference.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

namespace fz = kwz::fuzz;

struct settings {
  unsigned jobs = 8;
  std::size_t budget = 65536;
  enum class domain { all, first, own } over = domain::all;
  std::vector<std::filesystem::path> inputs;
};

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pools of one replaying thread, kept from run to run.
struct pools {
  kwz::work_pool one{0};
  kwz::work_pool three{3};
};

// Both runs of one input and options: the line's digest, length and agreement.
void replay_one(const std::vector<std::uint8_t>& bytes, const settings& s, pools& p, char* field, std::size_t size) {
  const fz::fuzz_input in = fz::parse(bytes.data(), bytes.size());
  const fz::run_output one = fz::dump(in, {1, 0}, s.budget, &p.one);
  const fz::run_output many = fz::dump(in, fz::many_workers(in), s.budget, &p.three);
  const char* agreement = !fz::same_run(one, many) ? "DIFFERENT" : one.failed ? "cut" : "same";
  std::snprintf(field, size, "%016llx %zu %s", static_cast<unsigned long long>(fnv1a(one.joined)), one.joined.size(),
                agreement);
}

// The lines of one input, in the order of the options.
std::string replay_input(const std::filesystem::path& path, const settings& s, pools& p, bool& disagreed) {
  const std::string text = read_all(path);
  std::string lines;
  if (text.empty()) return lines;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::string name = path.filename().string();
  const auto add = [&](std::uint8_t options, int second) {
    const std::vector<std::uint8_t> bytes = fz::with_options(data, text.size(), options, second);
    char head[16];
    if (second < 0) {
      std::snprintf(head, sizeof head, " %02x -- ", options);
    } else {
      std::snprintf(head, sizeof head, " %02x %02x ", options, static_cast<unsigned>(second));
    }
    char field[64];
    replay_one(bytes, s, p, field, sizeof field);
    if (std::string_view(field).ends_with("DIFFERENT")) disagreed = true;
    lines.append(name).append(head).append(field).append("\n");
  };
  if (s.over == settings::domain::own) {
    const fz::fuzz_input in = fz::parse(data, text.size());
    add(static_cast<std::uint8_t>(data[0] & 0x7f), in.has_second ? in.second : -1);
    return lines;
  }
  for (unsigned options = 0; options < 0x80; ++options) {
    add(static_cast<std::uint8_t>(options), -1);
    if (s.over == settings::domain::first) continue;
    for (int second = 1; second < 0x80; ++second) add(static_cast<std::uint8_t>(options), second);
  }
  return lines;
}

// Replays the inputs on s.jobs threads and writes their lines in the inputs' order as they come.
bool replay_all(const settings& s) {
  const std::size_t n = s.inputs.size();
  std::vector<std::optional<std::string>> done(n);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> disagreed{false};
  std::vector<std::thread> threads;
  const unsigned count = std::max(1u, std::min<unsigned>(s.jobs, static_cast<unsigned>(n)));
  for (unsigned t = 0; t < count; ++t) {
    threads.emplace_back([&] {
      pools p;
      for (std::size_t i; (i = next.fetch_add(1)) < n;) {
        bool differs = false;
        std::string lines = replay_input(s.inputs[i], s, p, differs);
        if (differs) disagreed = true;
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = std::move(lines);
        ready.notify_one();
      }
    });
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return done[i].has_value(); });
    const std::string lines = std::move(*done[i]);
    done[i].reset();
    lock.unlock();
    std::fwrite(lines.data(), 1, lines.size(), stdout);
  }
  for (std::thread& t : threads) t.join();
  std::fflush(stdout);
  return !disagreed;
}

int usage() {
  std::cerr << "usage: dump_kwz_replay [--jobs=N] [--budget=BYTES] [--domain=all|first|own] PATH...\n"
               "       dump_kwz_replay --show=OO,SS FILE\n";
  return 2;
}

int show(const std::string& spec, const std::filesystem::path& path, std::size_t budget) {
  const std::size_t comma = spec.find(',');
  if (comma == std::string::npos) return usage();
  const auto options = static_cast<std::uint8_t>(std::stoul(spec.substr(0, comma), nullptr, 16));
  const std::string second_text = spec.substr(comma + 1);
  const int second = second_text == "--" ? -1 : static_cast<int>(std::stoul(second_text, nullptr, 16));
  const std::string text = read_all(path);
  if (text.empty()) return usage();
  const std::vector<std::uint8_t> bytes =
      fz::with_options(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), options, second);
  const fz::fuzz_input in = fz::parse(bytes.data(), bytes.size());
  const fz::run_output one = fz::dump(in, {1, 0}, budget);
  std::fwrite(one.joined.data(), 1, one.joined.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  std::string show_spec;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a.starts_with("--jobs=")) {
        s.jobs = static_cast<unsigned>(std::stoul(a.substr(7)));
      } else if (a.starts_with("--budget=")) {
        s.budget = std::stoul(a.substr(9));
      } else if (a == "--domain=all" || a == "--domain=first" || a == "--domain=own") {
        s.over = a == "--domain=all" ? settings::domain::all
                 : a == "--domain=first" ? settings::domain::first
                                         : settings::domain::own;
      } else if (a.starts_with("--show=")) {
        show_spec = a.substr(7);
      } else if (a.starts_with("--")) {
        return usage();
      } else if (std::filesystem::is_directory(a)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(a)) {
          if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        s.inputs.insert(s.inputs.end(), files.begin(), files.end());
      } else {
        s.inputs.emplace_back(a);
      }
    }
    if (!show_spec.empty()) return s.inputs.size() == 1 ? show(show_spec, s.inputs[0], s.budget) : usage();
  } catch (const std::exception& e) {
    std::cerr << "dump_kwz_replay: " << e.what() << "\n";
    return 2;
  }
  if (s.inputs.empty()) return usage();
  return replay_all(s) ? 0 : 1;
}
