#include "output/progress.h"

#include <chrono>

namespace kwz {

namespace {

class steady_clock_source final : public progress_clock {
 public:
  std::uint64_t now_us() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
};

void append_number(std::string& s, std::uint64_t n) { s += std::to_string(n); }

// Seconds as m:ss, or h:mm:ss from an hour on.
void append_duration(std::string& s, std::uint64_t seconds) {
  const std::uint64_t h = seconds / 3600;
  const std::uint64_t m = seconds / 60 % 60;
  const std::uint64_t sec = seconds % 60;
  if (h > 0) {
    append_number(s, h);
    s += ':';
    if (m < 10) s += '0';
  }
  append_number(s, m);
  s += ':';
  if (sec < 10) s += '0';
  append_number(s, sec);
}

// Bytes per second as MB/s with one decimal (MB of 10^6 bytes).
void append_rate(std::string& s, std::uint64_t bytes, std::uint64_t elapsed_us) {
  if (elapsed_us == 0) {
    s += "? MB/s";
    return;
  }
  // Tenths of MB/s: bytes * 10 / (elapsed_us / 10^6) / 10^6 = bytes * 10 / elapsed_us.
  const long double tenths = static_cast<long double>(bytes) * 10.0L / static_cast<long double>(elapsed_us);
  const auto t = static_cast<std::uint64_t>(tenths + 0.5L);
  append_number(s, t / 10);
  s += '.';
  s += static_cast<char>('0' + t % 10);
  s += " MB/s";
}

}  // namespace

progress_clock& steady_progress_clock() {
  static steady_clock_source clock;
  return clock;
}

progress_timing timing_of(progress_style style) {
  progress_timing t;
  t.every_us = style == progress_style::rewritten ? 250'000 : 5'000'000;
  return t;
}

progress_meter::progress_meter(sink& err, progress_clock& clock, progress_style style, bool output_on_terminal)
    : progress_meter(err, clock, style, timing_of(style), output_on_terminal) {}

progress_meter::progress_meter(sink& err, progress_clock& clock, progress_style style, progress_timing timing,
                               bool output_on_terminal)
    : err_(err), clock_(clock), style_(style), timing_(timing), output_on_terminal_(output_on_terminal) {}

void progress_meter::begin(std::uint64_t files) {
  files_all_ = files;
  started_ = clock_.now_us();
  next_ = started_ + timing_.first_us;
  begun_ = true;
}

void progress_meter::tick() {
  if (!begun_ || ended_) return;
  // On the terminal of standard output the line waits while the data's last line is unfinished:
  // drawn there it would cover it.
  if (output_mid_line_) return;
  const std::uint64_t now = clock_.now_us();
  if (now < next_) return;
  draw(now);
  next_ = now + timing_.every_us;
}

void progress_meter::end() {
  if (!begun_ || ended_) return;
  if (style_ == progress_style::rewritten) {
    erase();
  } else {
    std::string text = line(clock_.now_us(), true);
    text += '\n';
    err_.write(text.data(), text.size());
  }
  ended_ = true;
}

std::string progress_meter::line(std::uint64_t now_us, bool last) const {
  const std::uint64_t elapsed = now_us > started_ ? now_us - started_ : 0;
  const std::uint64_t files = tally_.files.load(std::memory_order_relaxed);
  const std::uint64_t bytes = tally_.bytes.load(std::memory_order_relaxed);
  std::string s = "dump_kwz: ";
  append_number(s, files);
  s += '/';
  append_number(s, files_all_);
  s += " files, ";
  append_number(s, tally_.records.load(std::memory_order_relaxed));
  s += " records, ";
  append_rate(s, bytes, elapsed);
  s += ", ";
  if (last) {
    s += "done in ";
    append_duration(s, (elapsed + 500'000) / 1'000'000);
    return s;
  }
  // What is left, at the pace so far: by the bytes, those of the files not yet opened taken as
  // many as the opened ones' on average; by the files where no size is known.
  long double left_us = -1;
  const std::uint64_t sized_files = tally_.sized_files.load(std::memory_order_relaxed);
  if (sized_files > 0 && bytes > 0) {
    const auto sized_bytes = static_cast<long double>(tally_.sized_bytes.load(std::memory_order_relaxed));
    const std::uint64_t begun = sized_files > files ? sized_files : files;
    const std::uint64_t unopened = files_all_ > begun ? files_all_ - begun : 0;
    const long double all = sized_bytes + static_cast<long double>(unopened) * sized_bytes / sized_files;
    const long double rest = all > bytes ? all - static_cast<long double>(bytes) : 0;
    left_us = static_cast<long double>(elapsed) * rest / static_cast<long double>(bytes);
  } else if (files > 0) {
    const std::uint64_t rest = files < files_all_ ? files_all_ - files : 0;
    left_us = static_cast<long double>(elapsed) * static_cast<long double>(rest) / static_cast<long double>(files);
  }
  if (left_us < 0) {
    s += "? left";
  } else {
    append_duration(s, static_cast<std::uint64_t>(left_us / 1e6L + 0.5L));
    s += " left";
  }
  return s;
}

void progress_meter::draw(std::uint64_t now) {
  std::string text = line(now, false);
  std::string out;
  if (style_ == progress_style::rewritten) {
    if (timing_.columns > 1 && text.size() > timing_.columns - 1) text.resize(timing_.columns - 1);
    // Back to the line's start, the new text, and spaces over what is left of the old one; the
    // cursor stays at the line's end, so that nothing else lands inside it.
    out = '\r';
    out += text;
    if (shown_ > text.size()) out.append(shown_ - text.size(), ' ');
    shown_ = text.size();
  } else {
    out = text;
    out += '\n';
  }
  err_.write(out.data(), out.size());
}

void progress_meter::erase() {
  if (shown_ == 0) return;
  std::string out = "\r";
  out.append(shown_, ' ');
  out += '\r';
  err_.write(out.data(), out.size());
  shown_ = 0;
}

// On a terminal the line steps aside for a diagnostic, which then prints whole from the line's
// start, and is drawn again after it; plain lines need nothing (each is whole).
void progress_meter::before_error_text() {
  was_shown_ = shown_ > 0;
  erase();
}

void progress_meter::after_error_text() {
  if (was_shown_ && !ended_) draw(clock_.now_us());
  was_shown_ = false;
}

void progress_meter::before_output() {
  if (!output_on_terminal_) return;
  was_shown_ = shown_ > 0;
  erase();
}

void progress_meter::after_output(char last) {
  if (output_on_terminal_) output_mid_line_ = last != '\n';
  if (output_on_terminal_ && was_shown_ && !ended_) {
    was_shown_ = false;
    next_ = clock_.now_us() + timing_.every_us;  // the data's lines show for a while before the line comes back
    return;
  }
  tick();
}

}  // namespace kwz
