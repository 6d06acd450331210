// Command-line reading shared by the subcommands: options as "--name value"
// or "--name=value", strict number parsing, and one error type that the
// subcommands turn into a message and exit status 2.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trevanix::tool {

// A usage mistake: bad option, bad value, missing argument. Caught at the top
// of a subcommand, printed, and turned into exit status 2.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks argv[1..argc-1] (argv[0] is the subcommand's name).
class arg_cursor {
 public:
  arg_cursor(int argc, char **argv);

  bool done() const { return index_ >= argc_; }
  std::string_view current() const;

  // Consumes the current argument when it is exactly the flag `name`.
  bool flag(std::string_view name);
  // Consumes "--name value" or "--name=value" and stores the value. A missing
  // value is a usage_error.
  bool option(std::string_view name, std::string_view &value);
  // Consumes the current argument when it is not an option ("-" counts as
  // a positional argument: standard input or output).
  bool positional(std::string_view &value);
  // Throws the usage_error for an argument nothing above consumed.
  [[noreturn]] void reject() const;

 private:
  int argc_;
  char **argv_;
  int index_ = 1;
  bool after_double_dash_ = false;
};

// Whole-string parsers; nullopt for anything else (signs, spaces, trailing
// characters, out of range).
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t min, uint64_t max);
std::optional<double> parse_finite(std::string_view text);

// Option values checked and converted, throwing usage_error with the option's
// name in the message.
uint64_t unsigned_option(std::string_view name, std::string_view text, uint64_t min, uint64_t max);
double number_option(std::string_view name, std::string_view text, double min, double max);

// "12", "20" or "24" (MS/s) to samples per chip: 6, 10 or 12.
std::optional<unsigned> chip_samples_for_rate(std::string_view text);
unsigned rate_option(std::string_view text);

}  // namespace trevanix::tool
