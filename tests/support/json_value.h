// A JSON document as a tree, read with the program's JSON reader: for tests that compare
// against expected-content files.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/json.h"

namespace tv::test {

// Holds one JSON value of any kind and builds the whole tree by recursive descent over a
// JsonReader. parse_json_value starts the read, and read_json_value picks the kind from the next
// character and calls itself for nested values. Tests then walk the result through accessors that
// return nullptr when the value is of another kind.
struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  // A default value is null, the first alternative. Arrays and objects sit behind shared pointers,
  // so copies of a value share their children.
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> v;

  bool is_null() const { return v.index() == 0; }
  const double* number() const { return std::get_if<double>(&v); }
  const bool* boolean() const { return std::get_if<bool>(&v); }
  const std::string* string() const { return std::get_if<std::string>(&v); }
  const Array* array() const {
    auto p = std::get_if<std::shared_ptr<Array>>(&v);
    return p ? p->get() : nullptr;
  }
  const Object* object() const {
    auto p = std::get_if<std::shared_ptr<Object>>(&v);
    return p ? p->get() : nullptr;
  }
  // The member of that name in an object, or nullptr.
  const JsonValue* get(std::string_view key) const {
    // Members keep document order, so of two with the same name the first is returned.
    if (const Object* o = object())
      for (const auto& [k, val] : *o)
        if (k == key) return &val;
    return nullptr;
  }
};

inline bool read_json_value(JsonReader& r, JsonValue& out) {
  const int c = r.peek();
  if (c == '{') {
    auto obj = std::make_shared<JsonValue::Object>();
    out.v = obj;
    return json_each_member(r, [&](const std::string& key) {
      // The reference to the new member stays valid during the recursion, which appends only to
      // the child's own containers.
      obj->emplace_back(key, JsonValue{});
      return read_json_value(r, obj->back().second);
    });
  }
  if (c == '[') {
    auto arr = std::make_shared<JsonValue::Array>();
    out.v = arr;
    return json_each_element(r, [&] {
      arr->emplace_back();
      return read_json_value(r, arr->back());
    });
  }
  if (c == '"') {
    std::string s;
    if (!r.read_string(s)) return false;
    out.v = std::move(s);
    return true;
  }
  if (c == 't' || c == 'f') {
    bool b = false;
    if (!r.read_bool(b)) return false;
    out.v = b;
    return true;
  }
  if (c == 'n') {
    bool is_null = false;
    if (!r.read_null(is_null)) return false;
    out.v = std::monostate{};
    return true;
  }
  // Any other character is tried as a number, so read_f64 decides whether it fails. Integers
  // beyond 2^53 may be rounded.
  double d = 0;
  if (!r.read_f64(d)) return false;
  out.v = d;
  return true;
}

inline std::optional<JsonValue> parse_json_value(std::string_view text) {
  JsonReader r(text);
  JsonValue v;
  // A failure midway leaves v partly filled, and it is dropped here.
  if (!read_json_value(r, v) || !r.finish()) return std::nullopt;
  return v;
}

}  // namespace tv::test
