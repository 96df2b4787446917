#include "report/printer.h"

#include <vector>

#include "logfile/selection.h"
#include "report/messages.h"

namespace kwz {

shown_parts shown_of(const print_options& o) {
  shown_parts s;
  s.structure = o.show_headers;
  // Needs both -h and -v: with -h alone the other sections are shown and the EOF ones dropped.
  s.eof_sections = o.show_headers && o.verbose;
  s.record_detail = o.verbose;
  s.counts = o.verbose;
  s.end_marker = o.verbose;
  s.headings = o.show_names;
  s.formats = !o.ignore_format;
  return s;
}

void printer::container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  if (shown_.structure) show_container(number, start, length);
}

void printer::section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  if (shown_.structure && (tag != tag_eof || shown_.eof_sections)) show_section(tag, start, length);
}

void printer::job(const job_header& h) {
  if (shown_.structure) show_job(h);
}

void printer::data_header_read(const data_header& h) {
  use_data_header(h);
  if (shown_.structure) show_data_header(h);
}

void printer::alarm_header_read(const record_geometry& g) {
  if (shown_.structure) show_alarm_header(g);
}

// "dump_kwz: no channel 'X' in NAME (channels: A, B, C)" on standard error, whatever the form: the
// key as given, the file's keys as text, as the JSON names them.
void printer::channel_missing(std::string_view key, std::span<const std::string> file_keys) {
  std::vector<std::string> texts;
  texts.reserve(file_keys.size());
  for (const std::string& k : file_keys) texts.push_back(key_text(k));
  out_.error_text("dump_kwz: " + no_channel_text(key, file_name_, texts) + "\n");
}

// "dump_kwz: NAME: no time zone in its job header; its times stay in the logger's clock" on
// standard error, whatever the form; with a zoned --from or --to, none of its records are shown.
void printer::zone_unknown(timezone_state state, bool hidden) {
  std::string line = "dump_kwz: " + file_name_ + ": ";
  line += state == timezone_state::bad ? "a bad time zone in its job header" : "no time zone in its job header";
  line += hidden ? "; none of its records are shown, as --from or --to names a zone (see --zone)\n"
                 : "; its times stay in the logger's clock\n";
  out_.error_text(line);
}

void printer::diagnostic(const problem& p) {
  // A problem goes to one place only: kinds meant for standard error never reach show_problem.
  if (form_of(p.kind).place == message_place::standard_error) return out_.error_text(standard_error_line(p));
  show_problem(p);
}

}  // namespace kwz
