// The pieces every JSON form of the output writes its lines with: one object, member after
// member, and the JSON of a diagnostic and of a file name.
#pragma once

#include <concepts>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "logfile/problem.h"
#include "output/output.h"
#include "render/json_text.h"
#include "render/number_format.h"

namespace kwz {

// One JSON object, member after member; a line of the output opens with its type and file:
//   json_object(out, "container", file).number("number", n).number("start", start).end();
// Member names are short constants; text values are at most a few hundred bytes.
class json_object {
 public:
  // A nested object: "{" and the members.
  explicit json_object(output& out) : out_(out) { out_.put('{'); }
  // An object on its own line.
  json_object(output& out, std::string_view type, std::string_view file) : out_(out), line_(true), first_(false) {
    out_.write("{\"type\":\"");
    out_.write(type);
    out_.write("\",\"file\":");
    out_.write(file);
  }
  json_object(const json_object&) = delete;
  json_object& operator=(const json_object&) = delete;

  template <std::integral T>
  json_object& number(std::string_view name, T v) {
    char* p = member(name, 24);
    if constexpr (std::is_signed_v<T>) {
      out_.commit(write_i64(p, v));
    } else {
      out_.commit(write_u64(p, v));
    }
    return *this;
  }
  // A text from the log file, its bytes taken as Latin-1.
  json_object& text(std::string_view name, std::string_view bytes) {
    const std::size_t room = json_string_max(bytes.size());
    if (room > output::reserve_max / 2) {
      std::string s(room, '\0');
      s.resize(static_cast<std::size_t>(write_json_latin1(s.data(), bytes) - s.data()));
      return json(name, s);
    }
    out_.commit(write_json_latin1(member(name, room), bytes));
    return *this;
  }
  // JSON text written as it is.
  json_object& json(std::string_view name, std::string_view json_text) {
    out_.commit(member(name, 0));
    out_.write(json_text);
    return *this;
  }
  json_object& null(std::string_view name) { return json(name, "null"); }
  // A member whose value the caller writes next.
  output& open(std::string_view name) {
    out_.commit(member(name, 0));
    return out_;
  }
  void end() { out_.write(line_ ? std::string_view("}\n") : std::string_view("}")); }

 private:
  // `"name":` after a comma unless it is the first member, with `room` bytes reserved after it.
  char* member(std::string_view name, std::size_t room) {
    char* p = out_.reserve(name.size() + 4 + room);
    if (!first_) *p++ = ',';
    first_ = false;
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    return p;
  }

  output& out_;
  bool line_ = false;
  bool first_ = true;
};

// A file name as the JSON string every object of the file names it with.
std::string json_name(std::string_view name);

// The "problem" object of a diagnostic, on its own line.
void problem_object(output& out, std::string_view file, const problem& p);

// The "problem" member, after the members so far, of an object whose line the text cuts off or
// fills with a diagnostic.
void problem_member(output& out, const problem& p);

}  // namespace kwz
