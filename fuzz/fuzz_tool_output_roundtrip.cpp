// The stream formats, encoded by the command and read back by parsers
// written here from the formats' rules: Beast records (0x1a, '2' or '3', a
// 6-byte big-endian 12 MHz timestamp, the signal byte, the frame; 0x1a
// doubled inside a record), AVR lines (*HEX;) and AVR with timestamps
// (@ twelve hex digits of the 12 MHz clock, HEX;). Any frames (7 or 14
// bytes of anything), any timestamps, any powers, at each rate: every
// record comes back whole and equal, the timestamp equal to
// floor((t - 112 S) * 6 / S) mod 2^48 computed in 128-bit arithmetic.
#include <cmath>
#include <string>
#include <vector>

#include "decode/frame_format.h"
#include "harness.h"

namespace {

using trevanix::tool::decoded_frame;

struct record {
  char kind = 0;
  uint64_t ticks = 0;
  uint8_t signal = 0;
  std::vector<uint8_t> data;
};

uint64_t expected_ticks(uint64_t t, unsigned s) {
  const __int128 d = static_cast<__int128>(t) - 112 * static_cast<__int128>(s);
  __int128 q = d * 6 / s;
  if (d * 6 % s != 0 && d < 0) --q;  // floor, not truncation
  const __int128 m = static_cast<__int128>(1) << 48;
  return static_cast<uint64_t>(((q % m) + m) % m);
}

uint8_t expected_signal(double power) {
  const double v = std::sqrt(power) * 255.0;
  if (!(v >= 1.0)) return 1;  // NaN and below one step read as the weakest
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

std::vector<record> parse_beast(const std::string &s) {
  std::vector<record> out;
  size_t i = 0;
  auto next = [&](uint8_t &b) {
    FUZZ_CHECK(i < s.size());
    b = static_cast<uint8_t>(s[i++]);
    if (b == 0x1a) {
      FUZZ_CHECK(i < s.size() && static_cast<uint8_t>(s[i]) == 0x1a);  // a lone 0x1a starts a record
      ++i;
    }
  };
  while (i < s.size()) {
    FUZZ_CHECK(static_cast<uint8_t>(s[i]) == 0x1a && i + 1 < s.size());
    record r;
    r.kind = s[i + 1];
    FUZZ_CHECK(r.kind == '2' || r.kind == '3');
    i += 2;
    uint8_t b = 0;
    for (int k = 0; k < 6; ++k) {
      next(b);
      r.ticks = r.ticks << 8 | b;
    }
    next(r.signal);
    r.data.resize(r.kind == '2' ? 7 : 14);
    for (auto &d : r.data) next(d);
    out.push_back(r);
  }
  return out;
}

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  FUZZ_CHECK(c >= 'A' && c <= 'F');  // upper case, as trackers write it
  return static_cast<unsigned>(c - 'A' + 10);
}

std::vector<record> parse_avr(const std::string &s, bool timed) {
  std::vector<record> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t end = s.find('\n', i);
    FUZZ_CHECK(end != std::string::npos);
    const std::string line = s.substr(i, end - i);
    i = end + 1;
    FUZZ_CHECK(line.size() >= 2 && line[0] == (timed ? '@' : '*') && line.back() == ';');
    std::string hex = line.substr(1, line.size() - 2);
    record r;
    if (timed) {
      FUZZ_CHECK(hex.size() > 12);
      for (int k = 0; k < 12; ++k) r.ticks = r.ticks << 4 | hex_value(hex[static_cast<size_t>(k)]);
      hex.erase(0, 12);
    }
    FUZZ_CHECK(hex.size() == 14 || hex.size() == 28);
    for (size_t k = 0; k < hex.size(); k += 2)
      r.data.push_back(static_cast<uint8_t>(hex_value(hex[k]) << 4 | hex_value(hex[k + 1])));
    out.push_back(r);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  using namespace trevanix;
  fuzz::reader in(data, size);
  static const unsigned rates[] = {6, 10, 12};
  const unsigned s = rates[in.u8() % 3];
  std::vector<decoded_frame> frames;
  std::string beast, avr, mlat;
  while (!in.empty() && frames.size() < 64) {
    decoded_frame f;
    f.length = in.flag() ? 14 : 7;
    for (unsigned k = 0; k < f.length; ++k) f.data[k] = in.u8();
    f.timestamp = in.flag() ? in.u64() : in.u32();
    // Powers as the meter measures them: finite and not negative, across
    // the byte's range, zero, and any such float.
    const uint8_t p = in.u8();
    const float any = std::fabs(in.f32());
    f.power = p == 255 ? (std::isfinite(any) ? any : 0.0) : p == 254 ? 0.0 : std::pow(10.0, -(p / 20.0));
    frames.push_back(f);
    tool::append_beast(beast, f, s);
    tool::append_avr(avr, f);
    tool::append_avr_mlat(mlat, f, s);
  }
  const auto b = parse_beast(beast), a = parse_avr(avr, false), m = parse_avr(mlat, true);
  FUZZ_CHECK(b.size() == frames.size() && a.size() == frames.size() && m.size() == frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    const decoded_frame &f = frames[k];
    const std::vector<uint8_t> bytes(f.data, f.data + f.length);
    FUZZ_CHECK(b[k].data == bytes && a[k].data == bytes && m[k].data == bytes);
    FUZZ_CHECK(b[k].ticks == expected_ticks(f.timestamp, s) && m[k].ticks == b[k].ticks);
    FUZZ_CHECK(b[k].signal == expected_signal(f.power));
  }
  return 0;
}
