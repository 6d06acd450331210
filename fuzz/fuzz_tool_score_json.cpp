// The JSON reader of `score` on any line. Whatever it accepts, written back
// out by the format's rules and read again, gives the same object: keys,
// kinds, string contents (any bytes, escaped), numbers as written.
#include <cstdio>
#include <string>

#include "harness.h"
#include "score/json_fields.h"

namespace {

using trevanix::score::json_object;
using trevanix::score::json_value;

// Only the quote, the backslash and bytes below 0x20 are escaped. Bytes from 0x80 up go out raw,
// so even text that is not valid UTF-8 keeps its exact bytes.
void append_string(std::string &out, const std::string &s) {
  out.push_back('"');
  for (const char c : s) {
    // Where plain char is signed, byte 0xE9 is -23 and would pass the test for a control
    // character; as unsigned it is 233.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string write_object(const json_object &o) {
  std::string out = "{";
  for (const auto &[key, v] : o) {
    // The opening brace makes the size 1, so the first member gets no comma and later ones do.
    if (out.size() > 1) out.push_back(',');
    append_string(out, key);
    out.push_back(':');
    switch (v.kind) {
      case json_value::type::string: append_string(out, v.text); break;
      case json_value::type::number: out += v.text; break;
      case json_value::type::boolean: out += v.truth ? "true" : "false"; break;
      case json_value::type::null: out += "null"; break;
      case json_value::type::nested: out += "[]"; break;  // its contents are skipped, not kept
    }
  }
  return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size > 8192) return 0;
  using namespace trevanix::score;
  // Built with an explicit size, so a NUL byte inside the input stays part of the line.
  const std::string line(reinterpret_cast<const char *>(data), size);
  std::string error;
  const auto first = parse_json_object(line, error);
  if (!first) {
    FUZZ_CHECK(!error.empty());  // a refusal says why
    return 0;
  }
  // The typed reads never fail on what was accepted.
  for (const auto &[key, v] : *first) {
    (void)get_unsigned(*first, key);
    (void)get_number(*first, key);
    // A value comes back exactly when the kind matches; the two numeric reads above are only run,
    // their results dropped.
    FUZZ_CHECK(get_string(*first, key).has_value() == (v.kind == json_value::type::string));
    FUZZ_CHECK(get_bool(*first, key).has_value() == (v.kind == json_value::type::boolean));
  }
  const std::string again = write_object(*first);
  const auto second = parse_json_object(again, error);
  FUZZ_CHECK(second.has_value());
  // Equal sizes, with each key of the first found in the second, leave no room for an extra key.
  FUZZ_CHECK(second->size() == first->size());
  for (const auto &[key, v] : *first) {
    const auto it = second->find(key);
    FUZZ_CHECK(it != second->end());
    // Numbers compare by spelling: -1.5e-3 must not return as -0.0015.
    FUZZ_CHECK(it->second.kind == v.kind && it->second.text == v.text && it->second.truth == v.truth);
  }
  return 0;
}

fuzz_seed_list trevanix_fuzz_seeds() {
  auto text = [](const char *s) { return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s)); };
  return {
      {"decode-line", text("{\"timestamp\":1234,\"seconds\":0.0001234,\"df\":17,\"address\":\"4840D6\",\"level\":900,"
                           "\"level_dbfs\":-37.23,\"rssi\":-12.50,\"hex\":\"8D4840D6202CC371C32CE0576098\"}")},
      {"truth-line", text("{\"hex\":\"5D4840D6A1B2C3\",\"sent\":\"5D4840D6A1B2C2\",\"errors\":1,\"overlap\":false,"
                          "\"rate\":20,\"level_dbfs\":-20.5,\"timestamp\":99}")},
      {"escapes", text("{\"a\\\"b\":\"\\u00e9\\n\\\\\",\"n\":null,\"x\":{\"y\":[1,2,{\"z\":true}]},\"e\":-1.5e-3}")},
      {"broken", text("{\"a\":[1,2}")},
  };
}
