// dump_kwz._core.Follower: a log file followed while its logger writes it (logfile/follow.h), each
// look's new records decoded into columns as a read's chunk; LogFile.follow (_follow.py) makes the
// frames. The waits and the looks run with the GIL released, the waits in slices after which
// Python's signals (Ctrl-C) and a close() from another thread are looked at.
#include "follow.h"

#include <atomic>
#include <algorithm>
#include <memory>
#include <string>

#include "columns/column_reader.h"
#include "conversions.h"
#include "logfile/byte_source.h"
#include "logfile/follow.h"
#include "platform/file_watch.h"

namespace kwz {

namespace {

using namespace pybind11::literals;

constexpr std::uint64_t slice_us = 50000;

std::string note_text(const follow_note& n) {
  const char* area = n.area == area_kind::data ? "DATA" : "ALRM";
  switch (n.what) {
    case follow_note::kind::overwritten:
      return n.count == 1 ? "1 record was overwritten before it could be read"
                          : std::to_string(n.count) + " records were overwritten before they could be read";
    case follow_note::kind::geometry_changed:
      return std::string("the ") + area + " ring changed its record size or place; following it from its oldest record";
    case follow_note::kind::area_gone:
      return std::string("the ") + area + " area is gone from the file";
    case follow_note::kind::not_a_log_file:
      return "not a log file (any more)";
  }
  return {};
}

class py_follower {
 public:
  py_follower(const py::bytes& name, std::uint64_t interval_us, bool new_only, const py::kwargs& keywords)
      : name_(name), interval_us_(interval_us), request_(file_request_of(keywords)), rings_(request_.chosen) {
    const py::gil_scoped_release unlocked;
    const file_probe probe = probe_file(name_);
    identity_ = probe.identity;
    opened_file opened = open_file_source(name_);
    if (!opened.source || probe.what != file_probe::kind::regular) {
      failed_errno_ = opened.source ? 0 : opened.error;
      return;
    }
    source_ = std::move(opened.source);
    watch_ = watch_file(name_, true);
    if (new_only) rings_.skip_existing(*source_);
    waits_ = new_only;
  }

  // Whether the file could not be followed from the start (errno, or 0 for not a file on disk).
  py::object failure() const {
    if (source_) return py::none();
    return py::int_(failed_errno_);
  }

  // Blocks until a look finds records: a dict of the chunk (data, alarms, problems, notes), or
  // None once the follow is over (close(), the file gone or replaced).
  py::object look() {
    if (!source_) return py::none();
    for (;;) {
      bool over = false;
      column_reader reader(request_.options);
      std::vector<std::string> notes;
      look_result result;
      {
        const py::gil_scoped_release unlocked;
        if (waits_) {
          watch_->wait(std::min(interval_us_, slice_us));
        }
        waits_ = true;
        const file_probe now = probe_file(name_);
        over = closed_.load() || now.what != file_probe::kind::regular || !(now.identity == identity_);
        if (!over) {
          if (const data_header* h = rings_.current_header(); h != nullptr) reader.data_header_read(*h);
          result = rings_.look(
              *source_, reader, [&](const follow_note& n) { notes.push_back(note_text(n)); },
              [&](const data_header& h) { reader.data_header_read(h); }, [&] { return closed_.load(); });
        }
      }
      if (over || closed_.load()) return py::none();
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      column_chunk& chunk = reader.rest();
      if (result.records == 0 && notes.empty() && chunk.problems.empty()) continue;
      py::dict d;
      d["data"] = data_dict(std::move(chunk.data));
      d["alarms"] = alarm_dict(std::move(chunk.alarms));
      d["problems"] = problem_list(chunk.problems);
      d["problems_dropped"] = chunk.problems_dropped;
      py::list said;
      for (const std::string& n : notes) said.append(py::str(n));
      d["notes"] = said;
      d["end"] = result.reached_end;
      return d;
    }
  }

  void close() { closed_.store(true); }

 private:
  std::string name_;
  std::uint64_t interval_us_;
  column_request request_;
  ring_follower rings_;
  std::unique_ptr<byte_source> source_;
  std::unique_ptr<change_watch> watch_;
  file_identity identity_;
  int failed_errno_ = 0;
  bool waits_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace

void bind_follow(py::module_& m) {
  py::class_<py_follower>(m, "Follower")
      .def(py::init<const py::bytes&, std::uint64_t, bool, const py::kwargs&>(), "name"_a, "interval_us"_a,
           "new_only"_a)
      .def("failure", &py_follower::failure, "errno where the file could not be followed (0: not a file on disk)")
      .def("look", &py_follower::look, "The next look's records as a chunk dict, or None once the follow is over.")
      .def("close", &py_follower::close, "Ends the follow soon, from any thread.");
}

}  // namespace kwz
