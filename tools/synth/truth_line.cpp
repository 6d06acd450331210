#include "synth/truth_line.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace trevanix::synth {

std::string upper_hex(const render::modes_frame &frame) {
  std::string hex = render::to_hex(frame);
  for (char &c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

std::string format_truth_line(const truth_record &r) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers,
                "\"df\":%u,\"address\":\"%06" PRIX32 "\",\"first_pulse\":%" PRIu64 ",\"timestamp\":%" PRIu64
                ",\"level_dbfs\":%.2f,\"errors\":%u,",
                r.intended.downlink_format(), r.address, r.first_pulse, r.timestamp, r.level_dbfs, r.errors);
  std::string line = "{\"hex\":\"" + upper_hex(r.intended) + "\"," + numbers;
  line += "\"sent\":\"" + upper_hex(r.sent) + "\",\"overlap\":" + (r.overlap ? "true" : "false");
  line += ",\"kind\":\"" + std::string(r.kind) + "\",\"rate\":" + std::to_string(r.rate_msps) + "}\n";
  return line;
}

}  // namespace trevanix::synth
