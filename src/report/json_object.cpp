/*
 * Turns a diagnostic into JSON, either as a complete line or as a member of an object already
 * open, with one routine writing the contents of both.
 */
#include "report/json_object.h"

#include "report/messages.h"

namespace kwz {

namespace {

// A diagnostic's message, then its members as the table of messages lists them.
void problem_members(json_object& object, const problem& p) {
  char words[message_words_max];
  object.text("message", {words, static_cast<std::size_t>(write_words(words, p) - words)});
  for_each_member(p, [&](std::string_view name, std::uint64_t value) { object.number(name, value); });
}

}  // namespace

std::string json_name(std::string_view name) {
  std::string file(json_string_max(name.size()), '\0');
  // The string starts at the longest size the JSON can need; the end pointer returned by the
  // writer gives the length kept.
  file.resize(static_cast<std::size_t>(write_json_name(file.data(), name) - file.data()));
  return file;
}

void problem_object(output& out, std::string_view file, const problem& p) {
  json_object object(out, "problem", file);
  problem_members(object, p);
  object.end();
}

void problem_member(output& out, const problem& p) {
  out.write(",\"problem\":");
  json_object object(out);
  problem_members(object, p);
  object.end();
}

}  // namespace kwz
