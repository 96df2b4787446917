/*
 * Writes a diagnostic as JSON, either as an object of its own that names its file or as a
 * "problem" member inside an object the caller has open. Both ways share problem_members, so they
 * list the same members in the same order.
 */
#include "report/json_object.h"

#include "report/messages.h"

namespace kwz {

namespace {

// A diagnostic's members after its message, as its row in the table of messages lists them.
void problem_members(json_object& object, const problem& p) {
  // The form of the kind decides which members appear, so one that does not apply is left out
  // instead of being written as zero.
  const message_form& form = form_of(p.kind);
  char words[message_words_max];
  object.text("message", {words, static_cast<std::size_t>(write_words(words, p) - words)});
  if (form.value_digits > 0) object.number("value", p.value);
  if (form.shows(member::at)) object.number("at", p.at);
  if (form.shows(member::read)) object.number("read", p.read);
  if (form.shows(member::expected)) object.number("expected", p.expected);
  if (form.shows(member::container)) object.number("container", p.container);
  if (form.shows(member::missing)) object.number("missing", p.missing);
  if (form.shows(member::slot)) object.number("slot", p.slot);
  if (form.shows(member::oldest)) object.number("oldest", p.oldest);
  if (form.shows(member::newest)) object.number("newest", p.newest);
  if (form.shows(member::capacity)) object.number("capacity", p.capacity);
}

}  // namespace

std::string json_name(std::string_view name) {
  std::string file(json_string_max(name.size()), '\0');
  file.resize(static_cast<std::size_t>(write_json_name(file.data(), name) - file.data()));
  return file;
}

void problem_object(output& out, std::string_view file, const problem& p) {
  json_object object(out, "problem", file);
  problem_members(object, p);
  object.end();
}

void problem_member(output& out, const problem& p) {
  // The leading comma means that the caller's object must already have a member.
  out.write(",\"problem\":");
  json_object object(out);
  problem_members(object, p);
  object.end();
}

}  // namespace kwz
