/*
 * Walks a subcommand's arguments from left to right and turns their text into checked values. The
 * caller tries flag, option and positional at the current position; the one that matches moves the
 * shared index on, and reject throws when none did. The parse functions report bad text as
 * nullopt, and the option functions built on them turn that into a usage_error.
 */
#include "common/cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trevanix::tool {

arg_cursor::arg_cursor(int argc, char **argv) : argc_(argc), argv_(argv) {}

std::string_view arg_cursor::current() const { return done() ? std::string_view{} : argv_[index_]; }

bool arg_cursor::flag(std::string_view name) {
  if (done() || after_double_dash_ || current() != name) return false;
  ++index_;
  return true;
}

// A bare name takes the next argument whatever it looks like, so "--format --quiet" yields the
// value "--quiet". "--format=" succeeds with an empty value, which the caller has to check. The
// value views argv and is not a copy.
bool arg_cursor::option(std::string_view name, std::string_view &value) {
  if (done() || after_double_dash_) return false;
  const std::string_view arg = current();
  if (arg == name) {
    if (index_ + 1 >= argc_) throw usage_error("option " + std::string(name) + " needs a value");
    value = argv_[index_ + 1];
    index_ += 2;
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    ++index_;
    return true;
  }
  return false;
}

bool arg_cursor::positional(std::string_view &value) {
  if (done()) return false;
  const std::string_view arg = current();
  // The first "--" is dropped, and from then on a leading '-' no longer marks an option. The
  // recursion goes one deep, since the flag is now set.
  if (!after_double_dash_ && arg == "--") {
    after_double_dash_ = true;
    ++index_;
    return positional(value);
  }
  if (!after_double_dash_ && arg.size() > 1 && arg[0] == '-') return false;
  value = arg;
  ++index_;
  return true;
}

void arg_cursor::reject() const {
  const std::string_view arg = current();
  if (arg.size() > 1 && arg[0] == '-') throw usage_error("unknown option '" + std::string(arg) + "'");
  throw usage_error("unexpected argument '" + std::string(arg) + "'");
}

std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t min, uint64_t max) {
  uint64_t value = 0;
  const char *end = text.data() + text.size();
  // The first-character test refuses signs and spaces. from_chars then reports overflow through
  // ec, and leftovers such as the x in "12x" through ptr.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> parse_finite(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // strtod wants a terminated string; from_chars for double is not in every
  // standard library this builds with.
  const std::string copy(text);
  if (copy[0] == ' ' || copy[0] == '\t' || copy[0] == '+') return std::nullopt;
  char *end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses all
  // three.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

uint64_t unsigned_option(std::string_view name, std::string_view text, uint64_t min, uint64_t max) {
  if (auto v = parse_unsigned(text, min, max)) return *v;
  throw usage_error("option " + std::string(name) + " wants a whole number from " + std::to_string(min) +
                    " to " + std::to_string(max) + ", not '" + std::string(text) + "'");
}

double number_option(std::string_view name, std::string_view text, double min, double max) {
  if (auto v = parse_finite(text); v && *v >= min && *v <= max) return *v;
  char range[96];
  // %g prints 0.1 as "0.1", where std::to_string would give "0.100000".
  std::snprintf(range, sizeof range, "%g to %g", min, max);
  throw usage_error("option " + std::string(name) + " wants a number from " + range + ", not '" +
                    std::string(text) + "'");
}

// The text must match exactly, so "12.0" is refused.
std::optional<unsigned> chip_samples_for_rate(std::string_view text) {
  if (text == "12") return 6u;
  if (text == "20") return 10u;
  if (text == "24") return 12u;
  return std::nullopt;
}

unsigned rate_option(std::string_view text) {
  if (auto s = chip_samples_for_rate(text)) return *s;
  throw usage_error("--rate must be 12, 20 or 24 (MS/s), not '" + std::string(text) + "'");
}

}  // namespace trevanix::tool
