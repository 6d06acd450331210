// The output formats of decoded frames, and the two mappings they share:
// sample timestamps to the 12 MHz clock that trackers and multilateration
// clients expect, and the signal levels in dBFS.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace trevanix::tool {

// One delivered frame, copied out of the library's callback.
struct decoded_frame {
  uint8_t data[14] = {};
  uint8_t length = 0;  // 7 or 14
  uint32_t address = 0;
  uint16_t level = 0;
  uint64_t timestamp = 0;  // sample timestamp as delivered
  double power = 0;        // carrier power measured on the samples, 1 = full scale (signal_meter)
};

// The frame a library callback hands over, copied (its bytes live only for
// the call).
inline decoded_frame frame_from_callback(const uint8_t *data, uint8_t length, uint32_t address,
                                         uint16_t level, uint64_t timestamp) {
  decoded_frame f;
  f.length = length <= 14 ? length : 14;
  std::memcpy(f.data, data, f.length);
  f.address = address;
  f.level = level;
  f.timestamp = timestamp;
  return f;
}

// The 12 MHz timestamp of the end of the frame's 56th bit: the delivered
// timestamp (first sample after a 112-bit reply) minus 112*S samples,
// converted exactly with floor((t - 112*S) * 6 / S), modulo 2^48. A
// timestamp below 112*S (only possible for a counter advanced by the host
// to near wrap, never for a frame of a stream read from its start) counts
// as a negative time and wraps to just below 2^48.
uint64_t mlat_ticks(uint64_t timestamp, unsigned chip_samples);

// A carrier power relative to full scale (1 = a carrier peaking at 2048
// units, as signal_meter measures it) in dBFS: 10*log10(power); -120 for 0.
double power_dbfs(double relative_power);

// The Beast signal byte by the field's convention: sqrt(relative power) * 255,
// rounded, 1..255.
uint8_t beast_signal_byte(double relative_power);

// The library's level in dB: 20 * log10(level / 65535), 0 at the level's
// saturation (a contrast, not the carrier: see signal_meter.h for that).
double level_dbfs(uint16_t level);

// Downlink format: the first five bits.
inline unsigned downlink_format(const decoded_frame &f) { return f.data[0] >> 3; }

// The Beast heartbeat that trackers send on a quiet connection, and their
// Beast inputs ignore: a Mode A/C record ('1') of all zeros.
inline constexpr std::string_view beast_heartbeat{"\x1a" "1" "\0\0\0\0\0\0" "\0" "\0\0", 11};

// Appends one frame in the format to out.
void append_avr(std::string &out, const decoded_frame &f);                                 // *HEX;\n
void append_avr_mlat(std::string &out, const decoded_frame &f, unsigned chip_samples);     // @TTTTTTTTTTTTHEX;\n
void append_json(std::string &out, const decoded_frame &f, unsigned chip_samples);         // one object, \n
void append_beast(std::string &out, const decoded_frame &f, unsigned chip_samples);        // binary record

}  // namespace trevanix::tool
