#include "cli/options.h"

#include <algorithm>
#include <optional>

#include "logfile/time_text.h"

#ifndef DUMP_KWZ_VERSION
#define DUMP_KWZ_VERSION "unknown"
#endif

namespace kwz {

namespace {

// The value of --jobs=N: N from 1 to jobs_max in plain decimal; false for anything else.
bool parse_jobs(std::string_view value, unsigned& jobs) {
  if (value.empty() || value.size() > 2) return false;
  unsigned n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > jobs_max) return false;
  jobs = n;
  return true;
}

void invalid_value(parsed_command_line& c, std::string_view option, std::string_view value) {
  c.error = "dump_kwz: invalid --" + std::string(option) + " value '" + std::string(value) + "'\n";
}

void apply_jobs(parsed_command_line& c, std::string_view value) {
  if (!parse_jobs(value, c.options.jobs)) invalid_value(c, "jobs", value);
}

// Keys separated by commas, none of them empty; a key given again counts once, at its first place.
void apply_channels(parsed_command_line& c, std::string_view value) {
  std::vector<std::string> keys;
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    const std::string_view key = value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (key.empty()) return invalid_value(c, "channels", value);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  c.options.channels = std::move(keys);
}

// --csv alone is the table for data tools; --csv=spreadsheet the one a spreadsheet opens safely.
void apply_csv(parsed_command_line& c, std::string_view value) {
  if (!value.empty() && value != "spreadsheet") return invalid_value(c, "csv", value);
  c.options.csv = true;
  c.options.spreadsheet = value == "spreadsheet";
}

void apply_from(parsed_command_line& c, std::string_view value) {
  const std::optional<typed_time> t = parse_typed_time(value);
  if (!t) return invalid_value(c, "from", value);
  c.options.window.from = t->us;
  c.options.bounds.from = t;
  c.from_text = value;
}

void apply_to(parsed_command_line& c, std::string_view value) {
  const std::optional<typed_time> t = parse_typed_time(value);
  if (!t) return invalid_value(c, "to", value);
  c.options.window.has_to = true;
  c.options.window.to = t->us;
  c.options.bounds.to = t;
  c.to_text = value;
}

// --gap=DURATION: a duration of the time table's grammar, more than zero.
void apply_gap(parsed_command_line& c, std::string_view value) {
  std::string why;
  const std::optional<std::uint64_t> d = parse_duration(value, &why);
  if (!d || *d == 0) {
    invalid_value(c, "gap", value);
    c.error.pop_back();
    c.error.append(": ").append(d ? "is not more than zero" : why).append("\n");
    return;
  }
  c.options.gap_us = *d;
}

void apply_time(parsed_command_line& c, std::string_view value) {
  if (value == "logger") {
    c.options.clock = time_clock::logger;
  } else if (value == "offset") {
    c.options.clock = time_clock::offset;
  } else if (value == "utc") {
    c.options.clock = time_clock::utc;
  } else {
    invalid_value(c, "time", value);
    c.error.insert(c.error.size() - 1, " (logger, offset or utc)");
  }
}

void apply_zone(parsed_command_line& c, std::string_view value) {
  c.options.zone = parse_zone(value);
  if (!c.options.zone) {
    invalid_value(c, "zone", value);
    c.error.insert(c.error.size() - 1, " (+HH:MM, -HH:MM or Z)");
  }
}

// --interval: from 1 ms to a day.
void apply_interval(parsed_command_line& c, std::string_view value) {
  std::string why;
  const std::optional<std::uint64_t> us = parse_duration(value, &why);
  if (!us || *us < 1000 || *us > 86400000000) {
    invalid_value(c, "interval", value);
    c.error.pop_back();
    c.error += ": " + (!us ? why : std::string("the interval lies from 1ms to 1d")) + "\n";
    return;
  }
  c.options.interval_us = *us;
  c.options.interval_given = true;
}

// A long option: "--name", or for a row that names its value "--name=value" or "--name value".
struct long_option {
  std::string_view name;
  std::string_view value_name;  // empty: the option takes no value
  void (*apply)(parsed_command_line& command, std::string_view value);
  std::string_view help;  // its line in the help text
  bool value_optional = false;  // the value only after '=' ("--csv", "--csv=spreadsheet")
};

constexpr long_option long_options[] = {
    {"json", "", [](parsed_command_line& c, std::string_view) { c.options.json = true; },
     "one JSON object per line instead of the text (see the man page)"},
    {"csv", "spreadsheet", apply_csv,
     "one CSV table of the data records (with -a alone: of the alarms); --csv=spreadsheet to open in a spreadsheet",
     true},
    {"summary", "", [](parsed_command_line& c, std::string_view) { c.options.summary = true; },
     "a line per file and record area: records, first and last time, channels"},
    {"html", "", [](parsed_command_line& c, std::string_view) { c.options.html = true; },
     "one self-contained HTML page of all the files, with a chart of every channel"},
    {"channels", "K1,K2", apply_channels, "only these channels (keys as --json names them, or #index), in this order"},
    {"from", "TIME", apply_from, "only records from TIME on (2026-12-01T08:00:00[.ffffff][Z|+HH:MM], or a date)"},
    {"to", "TIME", apply_to, "only records before TIME"},
    {"history", "", [](parsed_command_line& c, std::string_view) { c.options.history = true; },
     "each logger's records once, in time order, from all the files (by the serial number)"},
    {"coverage", "", [](parsed_command_line& c, std::string_view) { c.options.coverage = true; },
     "only a report of each logger's files: gaps, clock steps, changes, conflicts"},
    {"gap", "DURATION", apply_gap, "with --coverage: a gap is records further apart than this (250ms, 10s, 5min, 2h, 1d)"},
    {"time", "CLOCK", apply_time, "times as stored (logger, the default), with the logger's offset (offset), or in UTC (utc)"},
    {"zone", "+HH:MM", apply_zone, "the offset of files whose job header has none, for --time and zoned TIMEs"},
    {"follow", "", [](parsed_command_line& c, std::string_view) { c.options.follow = true; },
     "dump the one file, then write its new records as the logger adds them, until Ctrl+C"},
    {"interval", "DUR", apply_interval, "with --follow: look at least this often (250ms, 2s, 1min; default 250ms)"},
    {"poll", "", [](parsed_command_line& c, std::string_view) { c.options.poll = true; },
     "with --follow: look every --interval, without the system's change notices"},
    {"jobs", "N", apply_jobs, "format records on N threads, 1 to 64 (default: the usable cores, at most 8)"},
    {"progress", "", [](parsed_command_line& c, std::string_view) { c.options.progress = progress_choice::always; },
     "show how far the run is on standard error, also to a file or pipe"},
    {"no-progress", "", [](parsed_command_line& c, std::string_view) { c.options.progress = progress_choice::never; },
     "never show it (default: where standard error is a terminal, after a second)"},
    {"raw", "", [](parsed_command_line& c, std::string_view) { c.options.raw = true; },
     "a file's texts and names as their bytes on a terminal too (no stand-ins for control bytes)"},
    {"help", "", [](parsed_command_line& c, std::string_view) { c.action = run_action::help; },
     "show this text and exit"},
    {"version", "", [](parsed_command_line& c, std::string_view) { c.action = run_action::version; },
     "show the version and exit"},
};

std::string unknown_option_line(std::string_view argument) {
  return "dump_kwz: ignoring unknown option '" + std::string(argument) + "'\n";
}

// The long option at arguments[i] (it starts with "--" and has a name): applies its row, or notes
// it as unknown. A row that names a value takes it after '=' or as the next argument, whatever
// that holds. Returns the index of the last argument it took.
std::size_t apply_long_option(const std::vector<std::string>& arguments, std::size_t i, parsed_command_line& command) {
  const std::string& argument = arguments[i];
  const std::string_view body = std::string_view(argument).substr(2);
  const std::size_t eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  const bool has_value = eq != std::string_view::npos;
  for (const long_option& o : long_options) {
    if (o.name != name) continue;
    if (has_value) {
      if (o.value_name.empty()) break;  // a value for an option that takes none: unknown
      if (o.value_optional && eq + 1 == body.size()) {
        invalid_value(command, name, {});
      } else {
        o.apply(command, body.substr(eq + 1));
      }
    } else if (o.value_name.empty() || o.value_optional) {
      o.apply(command, {});
    } else if (i + 1 < arguments.size()) {
      o.apply(command, arguments[++i]);
    } else {
      const std::string shown = "--" + std::string(name);
      std::string& e = command.error;
      e.append("dump_kwz: option '").append(shown).append("' needs a value (").append(shown).append("=");
      e.append(o.value_name).append(" or ").append(shown).append(" ").append(o.value_name).append(")\n");
    }
    return i;
  }
  command.warnings.push_back(unknown_option_line(argument));
  return i;
}

// Sets the flag of a short option's letter; false for a letter that is none.
bool apply_short_letter(char letter, run_options& opt) {
  switch (letter) {
    case 'a': opt.show_alarms = true; break;
    case 'd': opt.show_data = true; break;
    case 'h': opt.show_headers = true; break;
    case 'i': opt.ignore_format = true; break;
    case 'n': opt.show_names = true; break;
    case 'v': opt.verbose = true; break;
    default: return false;
  }
  return true;
}

// A short option counts by its second character only. A lone "-" or "--" is ignored without a
// word; an unknown letter is ignored and named, and characters after a known one are named.
void apply_short_option(const std::string& argument, parsed_command_line& command) {
  if (argument.size() < 2 || argument == "--") return;
  const char letter = argument[1];
  if (!apply_short_letter(letter, command.options)) {
    command.warnings.push_back(unknown_option_line(argument));
  } else if (argument.size() > 2) {
    command.warnings.push_back("dump_kwz: '" + argument + "' counts as '-" + std::string(1, letter) +
                               "'; give each option on its own\n");
  }
}

}  // namespace

parsed_command_line parse_options(const std::vector<std::string>& arguments) {
  parsed_command_line result;
  std::size_t i = 1;
  // Every argument that starts with '-' is an option, known or not, and one that takes a value
  // may take the next argument along; the first other argument is the first pattern, and so are
  // all after it.
  for (; i < arguments.size() && !arguments[i].empty() && arguments[i][0] == '-'; ++i) {
    const std::string& a = arguments[i];
    if (a.size() > 2 && a[1] == '-') {
      i = apply_long_option(arguments, i, result);
      if (result.action != run_action::dump || !result.error.empty()) return result;
    } else {
      apply_short_option(a, result);
    }
  }
  if (i >= arguments.size()) {
    result.usage_error = true;
    return result;
  }
  // The window must hold some time: from before to, whichever came first.
  const time_window& w = result.options.window;
  const clock_bounds& b = result.options.bounds;
  const bool alike = !b.from || !b.to || b.from->zone_minutes.has_value() == b.to->zone_minutes.has_value();
  const bool before = !b.from || !b.to || !b.from->zone_minutes ? w.from < w.to : b.from->utc_us() < b.to->utc_us();
  if (w.has_to && alike && !before) {
    invalid_value(result, "to", result.to_text);
    return result;
  }
  result.first_pattern = i;
  planned_run planned = plan_run(result.options);
  result.plan = std::move(planned.plan);
  for (std::string& note : planned.notes) result.warnings.push_back(std::move(note));
  result.error = std::move(planned.error);
  return result;
}

std::string help_text() {
  std::size_t width = 0;
  for (const long_option& o : long_options) {
    // An optional value is named in the option's words, not in the column of names.
    const std::size_t w = o.name.size() + (o.value_name.empty() || o.value_optional ? 0 : o.value_name.size() + 1);
    if (w > width) width = w;
  }
  std::string text(usage_text);
  text += " Long options (a value as --option=V or --option V):\n";
  for (const long_option& o : long_options) {
    std::string shown = "--" + std::string(o.name);
    if (!o.value_name.empty() && !o.value_optional) shown.append("=").append(o.value_name);
    shown.resize(width + 4, ' ');
    text.append("           ").append(shown).append(o.help).append("\n");
  }
  return text;
}

std::string version_text() { return std::string("dump_kwz ") + DUMP_KWZ_VERSION + "\n"; }

}  // namespace kwz
