#include "cli/follow_run.h"

#include <memory>
#include <optional>

#include "logfile/byte_order.h"
#include "logfile/follow.h"
#include "logfile/walk.h"
#include "platform/error_text.h"
#include "platform/file_watch.h"

namespace kwz {

namespace {

std::string area_name(area_kind kind) { return kind == area_kind::data ? "DATA" : "ALRM"; }

// The words of what a look saw, on standard error.
std::string note_line(const std::string& name, const follow_note& n) {
  std::string line = "dump_kwz: " + name + ": ";
  switch (n.what) {
    case follow_note::kind::overwritten:
      if (n.count == 1) {
        line += "1 record was overwritten before it could be read";
      } else {
        line += std::to_string(n.count) + " records were overwritten before they could be read";
      }
      break;
    case follow_note::kind::geometry_changed:
      line += "the " + area_name(n.area) + " ring changed its record size or place; following it from its oldest record";
      break;
    case follow_note::kind::area_gone:
      line += "the " + area_name(n.area) + " area is gone from the file";
      break;
    case follow_note::kind::not_a_log_file:
      line += "not a log file (any more); waiting for it to become one";
      break;
  }
  return line + "\n";
}

// The follow after the dump: one look at a time, each after a wait.
class follower {
 public:
  follower(const std::string& name, const walk_options& walk, const run_plan& plan, printer& p, output& out,
           const follow_hooks& hooks)
      : name_(name), walk_(walk), plan_(plan), printer_(p), out_(out), hooks_(hooks), rings_(walk.chosen) {}

  // False when the file cannot be followed or its dump failed to read.
  bool run();

 private:
  bool open_and_dump(const file_probe& probe);
  bool done() const {
    return stop_requested() || out_.failed() || (hooks_.done && hooks_.done());
  }
  void say(const std::string& text) { out_.error_text(text); }
  void look();
  void wait() {
    if (hooks_.wait) {
      hooks_.wait();
    } else {
      watch_->wait(plan_.interval_us);
    }
  }

  const std::string& name_;
  const walk_options& walk_;
  const run_plan& plan_;
  printer& printer_;
  output& out_;
  const follow_hooks& hooks_;
  ring_follower rings_;
  std::unique_ptr<change_watch> watch_;
  opened_file file_;
  file_identity identity_;
  std::uint64_t size_ = 0;
  bool gone_ = false;           // the name stands for no file: said once
  bool unreadable_ = false;     // not a log file now: said once
  bool reached_end_ = false;    // a record reached --to
};

bool follower::open_and_dump(const file_probe& probe) {
  file_ = open_file_source(name_);
  if (!file_.source) {
    say("dump_kwz: cannot open '" + name_ + "': " + error_text(file_.error) + "\n");
    printer_.cannot_open(name_);
    return false;
  }
  identity_ = probe.identity;
  std::uint8_t tag[4] = {};
  int error = 0;
  if (file_.source->read_at(tag, sizeof tag, 0, error) != 4 || load_be32(tag) != tag_qzqz) {
    say("dump_kwz: cannot follow '" + name_ + "': not a log file\n");
    return false;
  }
  printer_.file_begin(name_);
  if (file_.source->size(size_)) printer_.file_size(size_);
  follow_tap tap(printer_, walk_.chosen);
  walk_outcome outcome;
  // In order, on this thread: the tap sees every record, and holds back a newest one that is
  // still being written.
  outcome = walk_file(*file_.source, walk_.chosen, tap);
  tap.note_newest(*file_.source);
  printer_.file_end();
  out_.flush();
  rings_.start_from(tap.areas());
  reached_end_ = tap.reached_end();
  return !outcome.read_error;
}

void follower::look() {
  const file_probe now = probe_file(name_);
  if (now.what == file_probe::kind::missing) {
    if (!gone_) say("dump_kwz: " + name_ + ": the file is gone; waiting for it to come back\n");
    gone_ = true;
    return;
  }
  if (now.what != file_probe::kind::regular) return;
  if (gone_ || !(now.identity == identity_)) {
    // Replaced (or back after it went): the file of that name now, from its first record.
    opened_file fresh = open_file_source(name_);
    if (!fresh.source) return;
    say("dump_kwz: " + name_ + ": the file was replaced; following the new one from its first record\n");
    file_ = std::move(fresh);
    identity_ = now.identity;
    gone_ = false;
    unreadable_ = false;
    rings_.forget();
    if (watch_) watch_->rearm();
    size_ = 0;
  }
  if (now.size < size_) {
    say("dump_kwz: " + name_ + ": the file shrank from " + std::to_string(size_) + " to " + std::to_string(now.size) +
        " bytes\n");
  }
  size_ = now.size;
  const look_result result = rings_.look(
      *file_.source, printer_, [this](const follow_note& n) { say(note_line(name_, n)); },
      [this](const data_header& h) { printer_.take_data_header(h); }, [this] { return done(); });
  if (!result.readable) {
    if (!unreadable_) say(note_line(name_, {follow_note::kind::not_a_log_file, area_kind::data, 0}));
    unreadable_ = true;
  } else {
    unreadable_ = false;
  }
  if (result.reached_end) reached_end_ = true;
  out_.flush();
}

bool follower::run() {
  const file_probe probe = probe_file(name_);
  if (probe.what == file_probe::kind::other) {
    say("dump_kwz: cannot follow '" + name_ + "': not a file on disk (--follow reads a file the logger writes)\n");
    return false;
  }
  // Caught before the dump, so that a stop during it still ends the run in order.
  if (!hooks_.wait) catch_stop_signals();
  if (!open_and_dump(probe)) return false;
  if (!hooks_.wait) watch_ = watch_file(name_, !plan_.poll_only, true);
  while (!reached_end_ && !done()) {
    wait();
    // A closed pipe ends the follow as a failed write would, quietly, even with nothing to write.
    if (!hooks_.wait && standard_output_gone()) return false;
    if (done()) break;
    look();
  }
  out_.flush();
  return true;
}

}  // namespace

bool follow_file(const std::string& name, const walk_options& walk, const run_plan& plan, printer& p, output& out,
                 const follow_hooks& hooks) {
  p.run_begin(name);
  follower f(name, walk, plan, p, out, hooks);
  return f.run();
}

}  // namespace kwz
