/*
 * One line of text is parsed as a JSON object into a map from member names to values, which the
 * get functions then read by name and kind. The reader moves a single cursor forward and does not
 * back up; its parsing methods return false on failure, and the first reason recorded is the one
 * reported. Nested objects and arrays are checked but their contents are dropped, leaving only the
 * kind. Numbers stay as text until a getter converts them, so large integers lose no digits in a
 * double.
 */
#include "score/json_fields.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace trevanix::score {

namespace {

// Holds only a view, so the text must outlive the reader.
class reader {
 public:
  explicit reader(std::string_view text) : s_(text) {}

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool at_end() const { return i_ >= s_.size(); }
  // Leading white space is consumed even when the character does not match, which is harmless
  // between tokens but means it must not be used inside a string.
  bool take(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  char peek() {
    skip_space();
    // At the end of the text '\0' matches no case in value, which then falls through to number and
    // fails there on empty input.
    return i_ < s_.size() ? s_[i_] : '\0';
  }

  bool string(std::string &out) {
    if (!take('"')) return fail("expected a string");
    out.clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
      // as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // Leaves the loop, so a text that ends in a backslash is reported as unterminated; the
      // breaks inside the switch leave only the switch.
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Only ASCII is expected in these files; anything else becomes '?'.
          if (i_ + 4 > s_.size()) return fail("short \\u escape");
          unsigned code = 0;
          const auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, code, 16);
          // from_chars stops at the first character that is not a hex digit, so the end pointer
          // shows whether all four were used.
          if (r.ptr != s_.data() + i_ + 4) return fail("bad \\u escape");
          i_ += 4;
          out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
          break;
        }
        default: return fail("bad escape in a string");
      }
    }
    return fail("unterminated string");
  }

  bool number(std::string &out) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    // Collects any run of number characters and leaves the judgement to strtod, which must use all
    // of it: 1-2 is collected whole but strtod stops after the 1, so it fails.
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                              s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    out.assign(s_.substr(start, i_ - start));
    char *end = nullptr;
    const std::string copy(out);
    std::strtod(copy.c_str(), &end);
    // The empty test is needed because strtod then leaves end at the start, which is also the end
    // of an empty text.
    if (copy.empty() || end != copy.c_str() + copy.size()) return fail("bad number");
    return true;
  }

  bool word(std::string_view w) {
    // substr shortens at the end of the text, so a cut-off word compares unequal. Letters after a
    // match are left for the caller, which finds neither a comma nor a closing bracket.
    if (s_.substr(i_, w.size()) != w) return fail("unexpected token");
    i_ += w.size();
    return true;
  }

  bool value(json_value &v, int depth) {
    const char c = peek();
    if (c == '"') {
      v.kind = json_value::type::string;
      return string(v.text);
    }
    if (c == '{' || c == '[') {
      // Bounds the recursion between value and nested. Members of the outer object start at depth
      // 0, so 33 levels below it are accepted.
      if (depth > 32) return fail("nested too deeply");
      v.kind = json_value::type::nested;
      return nested(depth + 1);
    }
    if (c == 't' || c == 'f') {
      v.kind = json_value::type::boolean;
      v.truth = c == 't';
      return word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = json_value::type::null;
      return word("null");
    }
    v.kind = json_value::type::number;
    return number(v.text);
  }

  bool nested(int depth) {
    // The cursor is already on the bracket, because value has just peeked at it.
    const char open = s_[i_++];
    const char close = open == '{' ? '}' : ']';
    if (take(close)) return true;
    do {
      json_value ignored;
      if (open == '{') {
        std::string key;
        if (!string(key) || !take(':')) return fail("expected a key");
      }
      // No reason is added here, since value has already recorded one. After a comma another value
      // is required, so [1,] fails at the bracket.
      if (!value(ignored, depth)) return false;
    } while (take(','));
    return take(close) || fail("unclosed object or array");
  }

  bool fail(const char *why) {
    // Later reasons are ignored, so an outer "expected a key" does not hide the inner cause. The
    // column counts from 1 at the cursor, which may already be past the offending character.
    if (error_.empty()) error_ = std::string(why) + " at column " + std::to_string(i_ + 1);
    return false;
  }
  const std::string &error() const { return error_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::string error_;
};

}  // namespace

std::optional<json_object> parse_json_object(std::string_view line, std::string &error) {
  reader r(line);
  json_object o;
  bool ok = r.take('{') || r.fail("expected '{'");
  // Handles {} here, as the loop below demands at least one member.
  if (ok && !r.take('}')) {
    do {
      std::string key;
      json_value v;
      ok = r.string(key) && (r.take(':') || r.fail("expected ':'")) && r.value(v, 0);
      // A repeated name overwrites the earlier value, so the last one wins.
      if (ok) o[key] = std::move(v);
    } while (ok && r.take(','));
    ok = ok && (r.take('}') || r.fail("expected ',' or '}'"));
  }
  r.skip_space();
  if (ok && !r.at_end()) ok = r.fail("text after the object");
  if (!ok) {
    error = r.error();
    return std::nullopt;
  }
  return o;
}

std::optional<uint64_t> get_unsigned(const json_object &o, std::string_view name) {
  const auto it = o.find(name);
  if (it == o.end() || it->second.kind != json_value::type::number) return std::nullopt;
  const std::string &t = it->second.text;
  uint64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be a plain integer: 5.0, 1e3 and -1 stop early or fail, and values above
  // 2^64 - 1 are out of range. Like a missing name, all of them give nullopt.
  if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> get_number(const json_object &o, std::string_view name) {
  const auto it = o.find(name);
  if (it == o.end() || it->second.kind != json_value::type::number) return std::nullopt;
  // Needs no check of its own because number has already run strtod over this text; a value too
  // large for a double, such as 1e999, comes back as infinity.
  return std::strtod(it->second.text.c_str(), nullptr);
}

std::optional<std::string> get_string(const json_object &o, std::string_view name) {
  const auto it = o.find(name);
  if (it == o.end() || it->second.kind != json_value::type::string) return std::nullopt;
  return it->second.text;
}

std::optional<bool> get_bool(const json_object &o, std::string_view name) {
  const auto it = o.find(name);
  if (it == o.end() || it->second.kind != json_value::type::boolean) return std::nullopt;
  return it->second.truth;
}

}  // namespace trevanix::score
