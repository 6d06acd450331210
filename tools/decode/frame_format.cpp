/*
 * Turns decoded frames into AVR, JSON and Beast records, appended to a string that the caller
 * owns, so many frames can gather in one buffer. The two formats with a 48-bit time take it from
 * mlat_ticks, while JSON gives the timestamp as delivered. The text formats share append_hex, and
 * the Beast bytes go through append_escaped. No state is kept between calls.
 */
#include "decode/frame_format.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

namespace trevanix::tool {

namespace {

constexpr uint64_t mask48 = (uint64_t{1} << 48) - 1;
constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(std::string &out, const uint8_t *data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(hex_digits[data[i] >> 4]);
    out.push_back(hex_digits[data[i] & 15]);
  }
}

void append_escaped(std::string &out, uint8_t byte) {
  out.push_back(static_cast<char>(byte));
  if (byte == 0x1a) out.push_back(static_cast<char>(byte));  // Beast escape: 0x1a doubled
}

}  // namespace

uint64_t mlat_ticks(uint64_t timestamp, unsigned chip_samples) {
  const uint64_t s = chip_samples;
  const uint64_t back = 112 * s;
  if (timestamp >= back) {
    // floor(d * 6 / S) without overflow: d = q*S + r.
    const uint64_t d = timestamp - back;
    // With S = 4 and d = 11, q = 2 and r = 3, so the result is 12 + 18 / 4 = 16, the floor of 66 /
    // 4.
    const uint64_t q = d / s;
    const uint64_t r = d % s;
    return (q * 6 + r * 6 / s) & mask48;  // q*6 may wrap mod 2^64, which keeps it mod 2^48
  }
  // Negative time -e: floor(-e * 6 / S) = -ceil(e * 6 / S).
  const uint64_t e = back - timestamp;
  // Adding s - 1 makes the division round up: with S = 4 and e = 3, (18 + 3) / 4 = 5, and the
  // result is 2^48 - 5.
  const uint64_t up = (e * 6 + s - 1) / s;
  return (0 - up) & mask48;
}

double power_dbfs(double relative_power) {
  return relative_power > 0 ? 10.0 * std::log10(relative_power) : -120.0;
}

uint8_t beast_signal_byte(double relative_power) {
  // The max keeps negative powers out of sqrt. A power of 0.25 gives 127.5, rounded to 128.
  const double scaled = std::round(std::sqrt(std::max(relative_power, 0.0)) * 255.0);
  return static_cast<uint8_t>(std::clamp(scaled, 1.0, 255.0));
}

double level_dbfs(uint16_t level) { return 20.0 * std::log10(static_cast<double>(level) / 65535.0); }

void append_avr(std::string &out, const decoded_frame &f) {
  out.push_back('*');
  append_hex(out, f.data, f.length);
  out += ";\n";
}

void append_avr_mlat(std::string &out, const decoded_frame &f, unsigned chip_samples) {
  const uint64_t t = mlat_ticks(f.timestamp, chip_samples);
  out.push_back('@');
  for (int shift = 44; shift >= 0; shift -= 4) out.push_back(hex_digits[(t >> shift) & 15]);
  append_hex(out, f.data, f.length);
  out += ";\n";
}

void append_json(std::string &out, const decoded_frame &f, unsigned chip_samples) {
  const double samples_per_second = 2.0e6 * chip_samples;
  char head[256];
  std::snprintf(head, sizeof head,
                "{\"timestamp\":%llu,\"seconds\":%.7f,\"df\":%u,\"address\":\"%06X\",\"level\":%u,"
                "\"level_dbfs\":%.2f,\"rssi\":%.2f,\"hex\":\"",
                static_cast<unsigned long long>(f.timestamp), static_cast<double>(f.timestamp) / samples_per_second,
                downlink_format(f), static_cast<unsigned>(f.address & 0xFFFFFFu), static_cast<unsigned>(f.level),
                level_dbfs(f.level), power_dbfs(f.power));
  out += head;
  append_hex(out, f.data, f.length);
  out += "\"}\n";
}

void append_beast(std::string &out, const decoded_frame &f, unsigned chip_samples) {
  // Only this 0x1a is written single; all bytes after the type are escaped, so a reader can find
  // where a record starts.
  out.push_back(0x1a);
  out.push_back(f.length == 7 ? '2' : '3');
  const uint64_t t = mlat_ticks(f.timestamp, chip_samples);
  for (int shift = 40; shift >= 0; shift -= 8) append_escaped(out, static_cast<uint8_t>(t >> shift));
  append_escaped(out, beast_signal_byte(f.power));
  for (size_t i = 0; i < f.length; ++i) append_escaped(out, f.data[i]);
}

}  // namespace trevanix::tool
