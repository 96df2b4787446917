// Checks the float writer against the C library over every 32-bit pattern: for each form, the
// text of write_float equals snprintf's (its exponent widened to three digits, as the tool
// writes it), for all 2^32 floats, NaN payloads and both zeros included. It runs outside the
// suite (it takes minutes on many threads); the suite's exactness tests cover a sample.
//
//   ./build/float_proof [--threads N] [--forms g7,f2,E3,f1,G4,E2 | --all-forms] [--step S]
//
// Forms are a conversion letter and a precision; the default set is the one the format specs
// loggers use give (none: %.7g, F2, E3, .1f, M4 and .4G: %.4G, .2E). --all-forms checks every form
// a format spec can name (%.7g, and f, E, G at 0 to 9). --step S checks every S-th pattern
// only, for a quick run. Prints the count checked, the mismatches (the first few), the time.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "render/number_format.h"

namespace {

using kwz::float_form;

// printf's text of the form, with the exponent widened to three digits and a NaN's sign shown.
std::size_t reference(char* buf, std::size_t room, float value, float_form form) {
  const char fmt[] = {'%', '.', '*', form.conversion, '\0'};
  int n = std::snprintf(buf, room, fmt, form.precision, static_cast<double>(value));
  if (n < 0) return 0;
  std::size_t len = static_cast<std::size_t>(n);
  if (std::isnan(value) && std::signbit(value) && buf[0] != '-') {
    std::memmove(buf + 1, buf, len);
    buf[0] = '-';
    ++len;
  }
  char* e = static_cast<char*>(std::memchr(buf, form.conversion == 'f' ? '\0' : (form.conversion == 'g' ? 'e' : 'E'), len));
  if (form.conversion != 'f' && e != nullptr && e + 1 < buf + len && (e[1] == '+' || e[1] == '-')) {
    const std::size_t digits = static_cast<std::size_t>(buf + len - (e + 2));
    if (digits < 3) {
      const std::size_t extra = 3 - digits;
      std::memmove(e + 2 + extra, e + 2, digits);
      std::memset(e + 2, '0', extra);
      len += extra;
    }
  }
  return len;
}

bool parse_forms(std::string_view list, std::vector<float_form>& forms) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (item.size() != 2 || std::strchr("gfEG", item[0]) == nullptr || item[1] < '0' || item[1] > '9') return false;
    forms.push_back({item[0], item[1] - '0'});
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return !forms.empty();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::thread::hardware_concurrency();
  std::uint64_t step = 1;
  std::vector<float_form> forms;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--step" && i + 1 < argc) {
      step = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--forms" && i + 1 < argc) {
      if (!parse_forms(argv[++i], forms)) {
        std::fprintf(stderr, "float_proof: forms are a letter of g f E G and a digit, by commas\n");
        return 2;
      }
    } else if (a == "--all-forms") {
      forms.push_back({'g', 7});
      for (const char c : {'f', 'E', 'G'})
        for (int d = 0; d <= 9; ++d) forms.push_back({c, d});
    } else {
      std::fprintf(stderr, "usage: float_proof [--threads N] [--forms g7,f2,...] [--all-forms] [--step S]\n");
      return 2;
    }
  }
  if (forms.empty()) forms = {{'g', 7}, {'f', 2}, {'E', 3}, {'f', 1}, {'G', 4}, {'E', 2}};
  if (threads == 0) threads = 1;
  if (step == 0) step = 1;

  const auto start = std::chrono::steady_clock::now();
  constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
  std::atomic<std::uint64_t> next{0}, checked{0}, mismatches{0};
  std::mutex report;
  constexpr std::uint64_t chunk = std::uint64_t{1} << 20;
  auto work = [&] {
    char got[kwz::float_text_max + 8];
    char want[128];
    std::uint64_t local_checked = 0, local_bad = 0;
    for (;;) {
      const std::uint64_t begin = next.fetch_add(chunk);
      if (begin >= patterns) break;
      for (std::uint64_t bits = begin; bits < begin + chunk; ++bits) {
        if (bits % step != 0) continue;
        float value = 0;
        const auto b32 = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &b32, 4);
        for (const float_form form : forms) {
          const std::size_t got_len = static_cast<std::size_t>(kwz::write_float(got, value, form) - got);
          const std::size_t want_len = reference(want, sizeof want, value, form);
          ++local_checked;
          if (got_len != want_len || std::memcmp(got, want, got_len) != 0) {
            if (++local_bad <= 3) {
              const std::lock_guard<std::mutex> lock(report);
              std::printf("mismatch %08" PRIx32 " %%.%d%c: got %.*s, printf %.*s\n", b32, form.precision, form.conversion,
                          static_cast<int>(got_len), got, static_cast<int>(want_len), want);
            }
          }
        }
      }
    }
    checked += local_checked;
    mismatches += local_bad;
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string names;
  for (const float_form f : forms) names += " %." + std::to_string(f.precision) + f.conversion;
  std::printf("forms:%s\n", names.c_str());
  std::printf("checked %" PRIu64 " texts (%" PRIu64 " patterns x %zu forms), mismatches %" PRIu64
              ", %.1f s on %u threads\n",
              checked.load(), (patterns + step - 1) / step, forms.size(), mismatches.load(), seconds, threads);
  return mismatches == 0 ? 0 : 1;
}
