// The settings of one decode run, read from the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trevanix::tool {

enum class output_format { avr, avr_mlat, json, beast, none };

// A TCP endpoint as given on the command line: host (name or numeric
// address) and port.
struct endpoint {
  std::string host;
  uint16_t port = 0;
};

struct decode_options {
  std::string input = "-";  // a file, or "-" for standard input
  unsigned chip_samples = 0;  // S: 6, 10 or 12
  unsigned rate_msps = 0;     // 12, 20 or 24
  uint8_t correction = 2;
  float threshold = 7.0f;
  uint8_t confirm = 2;
  bool accept_weak = false;
  uint32_t timeout_s = 60;
  uint32_t block_samples = 32768;
  output_format format = output_format::avr;
  bool quiet = false;  // no summary and no progress bar

  // Each option may be given more than once: every endpoint is served.
  std::vector<endpoint> beast_listen;   // default 127.0.0.1:30005
  std::vector<endpoint> avr_listen;     // default 127.0.0.1:30002
  std::vector<endpoint> beast_connect;
  double beast_heartbeat_s = 1.0;  // heartbeat on a Beast connection this quiet; 0: none
  uint32_t max_clients = 64;
  uint64_t client_backlog = 4u << 20;  // bytes queued for one client before it is dropped
  double linger_s = 3.0;  // time given to the network to drain at end of input

  double stats_every_s = 0;  // 0: no periodic statistics
  bool stats_line = false;   // --stats-every: a line to standard error each interval
  std::string stats_json;    // file rewritten each interval; empty: none

  bool show_help = false;
};

// Reads argv (argv[0] is "decode"). Throws usage_error for anything wrong.
decode_options parse_decode_options(int argc, char **argv);

void print_decode_usage(std::FILE *out);

}  // namespace trevanix::tool
