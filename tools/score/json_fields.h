// Reading one line of JSON lines output: a flat object whose values are
// strings, numbers, true, false or null. Nested objects and arrays are
// skipped over (they are not needed here) but must be well formed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trevanix::score {

struct json_value {
  enum class type : uint8_t { string, number, boolean, null, nested } kind = type::null;
  std::string text;  // the string's contents (unescaped), or the number as written
  bool truth = false;
};

using json_object = std::map<std::string, json_value, std::less<>>;

// nullopt, with a reason in `error`, when the line is not one such object.
std::optional<json_object> parse_json_object(std::string_view line, std::string &error);

// Typed reads of a field; nullopt when absent or of another type.
std::optional<uint64_t> get_unsigned(const json_object &o, std::string_view name);
std::optional<double> get_number(const json_object &o, std::string_view name);
std::optional<std::string> get_string(const json_object &o, std::string_view name);
std::optional<bool> get_bool(const json_object &o, std::string_view name);

}  // namespace trevanix::score
