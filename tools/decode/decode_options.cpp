/*
 * Builds the settings of one decode run from argv and supplies the help text. parse_decode_options
 * starts from the defaults in decode_options and loops over an arg_cursor, where a branch either
 * consumes its option and stores the converted value or leaves the argument to the next branch.
 * Checks that span several options, such as a missing rate or two servers on one address, wait
 * until the loop ends, so they hold whatever order the options came in. Mistakes leave as
 * usage_error.
 */
#include "decode/decode_options.h"

#include <string_view>

#include "common/cli_args.h"

namespace trevanix::tool {

namespace {

output_format format_option(std::string_view text) {
  if (text == "avr") return output_format::avr;
  if (text == "avr-mlat") return output_format::avr_mlat;
  if (text == "json") return output_format::json;
  if (text == "beast") return output_format::beast;
  if (text == "none") return output_format::none;
  throw usage_error("unknown format '" + std::string(text) + "' (avr, avr-mlat, json, beast or none)");
}

// "[ADDR:]PORT" with PORT 0..65535 (0: any free port, which the tool then
// prints). "[::1]:PORT" for IPv6.
bool parse_listen_endpoint(std::string_view text, endpoint &out) {
  std::string_view host = out.host;
  std::string_view port = text;
  // The split is at the last colon because an IPv6 host has colons of its own: "[::1]:30005" gives
  // host "::1" and port 30005. ":30005" fails below, as its host is empty.
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
  }
  const auto number = parse_unsigned(port, 0, 65535);
  if (!number) return false;
  // host may be a view of out.host itself, so its text is copied into a new string before the
  // assignment.
  out.host = std::string(host);
  out.port = static_cast<uint16_t>(*number);
  return true;
}

// Unlike a listen value, the host may not be left out. parse_listen_endpoint would accept a bare
// "30005" and keep the empty host of e, so the colon is tested first. Port 0 is refused because it
// names no port to connect to.
endpoint connect_endpoint(std::string_view name, std::string_view text) {
  endpoint e;
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !parse_listen_endpoint(text, e) || e.port == 0)
    throw usage_error("option " + std::string(name) + " wants HOST:PORT, not '" + std::string(text) + "'");
  return e;
}

// Empty text does not count as digits, so "capture:" is not taken for an endpoint.
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads as an attempt at [ADDR:]PORT: digits, or anything ending in ':'
// and digits. A file name rarely does.
bool looks_like_endpoint(std::string_view text) {
  // Only the part after the last colon is examined, and its range is not. "radio:70000" therefore
  // counts as an attempt and gets a range error instead of passing for a file name. A file called
  // "1090" right after a listen option is read as a port.
  const size_t colon = text.rfind(':');
  return all_digits(colon == std::string_view::npos ? text : text.substr(colon + 1));
}

[[noreturn]] void bad_listen_value(std::string_view name, std::string_view value) {
  // Picks the message: "70000" is all digits but above 65535, so it is reported as out of range,
  // while "host:abc" or an empty host gets the general form.
  const size_t colon = value.rfind(':');
  const std::string_view port = colon == std::string_view::npos ? value : value.substr(colon + 1);
  if (all_digits(port) && !parse_unsigned(port, 0, 65535))
    throw usage_error("option " + std::string(name) + ": port " + std::string(port) +
                      " is out of range (0..65535)");
  throw usage_error("option " + std::string(name) + " wants [ADDR:]PORT, not '" + std::string(value) + "'");
}

// Listen options take an optional value: the next argument is taken when it
// reads as [ADDR:]PORT. Each use adds one endpoint.
bool listen_option(arg_cursor &args, std::string_view name, const endpoint &fallback, std::vector<endpoint> &out) {
  // arg_cursor::option alone does not fit an optional value, since it would take whatever argument
  // comes next, even the input file. So the '=' form is handled first, where a value is required,
  // and the bare name goes through flag. "--avr-listen capture.bin" adds the fallback endpoint and
  // leaves capture.bin to become the input.
  const std::string_view arg = args.current();
  endpoint at = fallback;
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    std::string_view value;
    args.option(name, value);
    if (!parse_listen_endpoint(value, at)) bad_listen_value(name, value);
    out.push_back(at);
    return true;
  }
  if (!args.flag(name)) return false;
  if (!args.done() && looks_like_endpoint(args.current())) {
    const std::string value(args.current());
    if (!parse_listen_endpoint(value, at)) bad_listen_value(name, value);
    std::string_view ignored;
    // Moves past the value, or the main loop would take it for the input file.
    args.positional(ignored);
  }
  out.push_back(at);
  return true;
}

}  // namespace

decode_options parse_decode_options(int argc, char **argv) {
  decode_options o;
  arg_cursor args(argc, argv);
  bool have_input = false;
  std::string_view rate;
  while (!args.done()) {
    std::string_view v;
    // Help returns at once, before the check for --rate, so "decode --help" works on its own.
    if (args.flag("--help") || args.flag("-h")) {
      o.show_help = true;
      return o;
    }
    if (args.option("--rate", v)) {
      rate = v;
      o.chip_samples = rate_option(v);
      // A microsecond holds two chips, so 6 samples per chip is 12 MS/s.
      o.rate_msps = 2 * o.chip_samples;
    } else if (args.option("--correction", v)) {
      o.correction = static_cast<uint8_t>(unsigned_option("--correction", v, 0, 2));
    } else if (args.option("--threshold", v)) {
      o.threshold = static_cast<float>(number_option("--threshold", v, 0.0, 100.0));
    } else if (args.option("--confirm", v)) {
      // 255 is the most a uint8_t holds, so the cast loses nothing.
      o.confirm = static_cast<uint8_t>(unsigned_option("--confirm", v, 0, 255));
    } else if (args.flag("--accept-weak")) {
      o.accept_weak = true;
    } else if (args.option("--timeout", v)) {
      // The library keeps the expiry limit in 32 bits of 10 us units: a
      // larger value would silently wrap to a short expiry.
      const auto seconds = parse_unsigned(v, 0, 42949);
      // 42949 s is 4,294,900,000 units, just below 2^32 = 4,294,967,296; 42950 s would be
      // 4,295,000,000.
      if (!seconds)
        throw usage_error("--timeout wants whole seconds from 0 to 42949, not '" + std::string(v) +
                          "': the decoder keeps the limit in 32 bits of 10 us units, so a larger value "
                          "would wrap to a short timeout");
      o.timeout_s = static_cast<uint32_t>(*seconds);
    } else if (args.option("--block", v)) {
      o.block_samples = static_cast<uint32_t>(unsigned_option("--block", v, 2880, 1u << 24));
    } else if (args.option("--format", v)) {
      o.format = format_option(v);
    } else if (args.flag("--quiet") || args.flag("-q")) {
      o.quiet = true;
    } else if (listen_option(args, "--beast-listen", endpoint{"127.0.0.1", 30005}, o.beast_listen)) {
    } else if (listen_option(args, "--avr-listen", endpoint{"127.0.0.1", 30002}, o.avr_listen)) {
    } else if (args.option("--beast-connect", v)) {
      o.beast_connect.push_back(connect_endpoint("--beast-connect", v));
    } else if (args.option("--beast-heartbeat", v)) {
      o.beast_heartbeat_s = number_option("--beast-heartbeat", v, 0.0, 3600.0);
    } else if (args.option("--stats-every", v)) {
      o.stats_every_s = number_option("--stats-every", v, 0.1, 86400.0);
      // Set only here, so --stats-json by itself gets an interval but no line on standard error.
      o.stats_line = true;
    } else if (args.option("--stats-json", v)) {
      // An empty stats_json stands for no file, so an empty name would silently switch the file
      // off.
      if (v.empty()) throw usage_error("--stats-json wants a file name");
      o.stats_json = std::string(v);
    } else if (args.option("--max-clients", v)) {
      o.max_clients = static_cast<uint32_t>(unsigned_option("--max-clients", v, 1, 4096));
    } else if (args.option("--client-backlog", v)) {
      // The limit is shifted as a 64-bit value because 2^32 does not fit in 32 bits.
      o.client_backlog = unsigned_option("--client-backlog", v, 1024, uint64_t{1} << 32);
    } else if (args.option("--linger", v)) {
      o.linger_s = number_option("--linger", v, 0.0, 3600.0);
    } else if (args.positional(v)) {
      // A separate flag is needed because o.input starts as "-", which may also be given
      // explicitly.
      if (have_input) throw usage_error("only one input file, not '" + std::string(v) + "'");
      o.input = std::string(v);
      have_input = true;
    } else {
      args.reject();
    }
  }
  // rate_option refuses empty text, so an empty rate here means the option was not given.
  if (rate.empty())
    throw usage_error(
        "--rate is required: 12, 20 or 24 (MS/s), the rate the receiver samples at "
        "(decoding at the wrong rate finds nothing)");
  std::vector<endpoint> all = o.beast_listen;
  all.insert(all.end(), o.avr_listen.begin(), o.avr_listen.end());
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (all[i].port != 0 && all[i].port == all[j].port && all[i].host == all[j].host)
        throw usage_error("two servers cannot share " + all[i].host + ":" + std::to_string(all[i].port));
  // Statistics to a file only: once a minute, as trackers write theirs.
  if (!o.stats_json.empty() && o.stats_every_s == 0) o.stats_every_s = 60;
  return o;
}

// The defaults and ranges are literal text, not taken from decode_options or the parser, so a
// change there must be repeated here.
void print_decode_usage(std::FILE *out) {
  std::fputs(
      "usage: trevanix decode --rate 12|20|24 [options] [FILE|-]\n"
      "\n"
      "Decodes raw receiver samples (little-endian 16-bit words, 12-bit values,\n"
      "mid-scale 2048) from FILE or standard input into Mode S frames.\n"
      "\n"
      "  --rate 12|20|24          input rate in MS/s (required)\n"
      "  --format FORMAT          avr (default: *HEX;), avr-mlat (@ + 12 hex digits of\n"
      "                           12 MHz time + HEX;), json, beast (binary), or none\n"
      "  --correction 0|1|2       bit repair: none, one bit, also two bits (default 2)\n"
      "  --threshold X            preamble leniency: how much quiet-chip energy a preamble\n"
      "                           may carry against its weakest pulse; higher finds more\n"
      "                           and, past about 9, lets noise in (default 7)\n"
      "  --confirm N              confirmation level, 28*N points (default 2; 0 = none)\n"
      "  --accept-weak            let weak-evidence frames earn half points\n"
      "  --timeout SECONDS        forget an address after this silence, 0..42949 (default 60)\n"
      "  --block SAMPLES          largest block handed to the decoder (default 32768)\n"
      "  --quiet                  no summary or progress bar on standard error\n"
      "\n"
      "network (one event loop; decoding never waits for a client):\n"
      "  --beast-listen [ADDR:]PORT  serve the Beast stream (default 127.0.0.1:30005)\n"
      "  --avr-listen [ADDR:]PORT    serve AVR lines (default 127.0.0.1:30002)\n"
      "  --beast-connect HOST:PORT   push the Beast stream to a feeder, reconnecting\n"
      "                              (each of the three may be given more than once)\n"
      "  --beast-heartbeat SECONDS   heartbeat on a Beast connection this quiet (default 1; 0 none)\n"
      "  --max-clients N             clients per server (default 64)\n"
      "  --client-backlog BYTES      unsent bytes before a client is dropped (default 4 MiB)\n"
      "  --linger SECONDS            time to drain the network at end of input (default 3)\n"
      "\n"
      "statistics (wall-clock intervals, and once more at the end):\n"
      "  --stats-every SECONDS       a line of figures to standard error each interval\n"
      "  --stats-json FILE           rewrite FILE (atomically) each interval (default every 60 s)\n"
      "\n"
      "Exit status: 0 done (an empty input or an odd trailing byte gives a warning);\n"
      "2 bad usage or unreadable input; 130 interrupted.\n",
      out);
}

}  // namespace trevanix::tool
