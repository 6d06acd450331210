// The two files `trevanix score` compares: a scene's truth (one JSON line per
// Mode S frame sent) and a json decode (one JSON line per frame delivered).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace trevanix::score {

struct sent_frame {
  std::string hex;   // the frame as built, upper case
  std::string sent;  // as it went on the air (hex when errors is 0)
  unsigned df = 0;
  uint32_t address = 0;
  uint64_t timestamp = 0;  // what the library should deliver
  double level_dbfs = NAN;
  unsigned errors = 0;
  bool overlap = false;
  unsigned rate_msps = 0;  // 0 when the line does not tell
};

struct delivered_frame {
  std::string hex;  // upper case
  unsigned df = 0;
  uint32_t address = 0;
  uint64_t timestamp = 0;
  double level_dbfs = NAN;
};

// Each returns false and sets `error` ("FILE:LINE: why") on the first line
// it cannot use. "-" reads standard input. Empty lines are skipped.
bool read_truth(const std::string &path, std::vector<sent_frame> &out, std::string &error);
bool read_decode(const std::string &path, std::vector<delivered_frame> &out, std::string &error);

// 14 or 28 hex digits, folded to upper case; false for anything else.
bool normalise_hex(std::string &hex);

}  // namespace trevanix::score
