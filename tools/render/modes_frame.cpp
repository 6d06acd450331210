/*
 * Frames are put together here field by field and closed with a 24-bit parity worked out by plain
 * long division. A builder starts from a zeroed frame whose length follows from its format, writes
 * the fields through put_bits and calls set_parity last, because the remainder covers the bytes
 * before the parity field and a later change would leave it stale. The hex functions only convert
 * bytes and do not look at the parity.
 */
#include "modes_frame.h"

namespace trevanix::render {

namespace {

constexpr uint32_t generator = 0xFFF409;  // x^24 implicit

// Clears bits as well as setting them, so a field can be written twice, which set_parity needs on
// a frame that already carries a parity. The caller keeps first_bit + width within 112. Format 17
// in bits 0..4 is 10001 and makes bytes[0] 0x88; capability 5 in bits 5..7 then makes it 0x8D.
void put_bits(modes_frame &frame, unsigned first_bit, unsigned width, uint64_t value) {
  for (unsigned i = 0; i < width; ++i) {
    const unsigned bit = first_bit + i;
    const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((value >> (width - 1 - i)) & 1u) {
      frame.bytes[bit / 8] = static_cast<uint8_t>(frame.bytes[bit / 8] | mask);
    } else {
      frame.bytes[bit / 8] = static_cast<uint8_t>(frame.bytes[bit / 8] & ~mask);
    }
  }
}

modes_frame frame_of_format(unsigned downlink_format) {
  modes_frame frame;
  frame.length = frame_length_for(downlink_format);
  put_bits(frame, 0, 5, downlink_format);
  return frame;
}

}  // namespace

uint32_t modes_frame::address_field() const {
  return uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint32_t modes_frame::parity_field() const {
  const std::size_t n = length;
  return uint32_t{bytes[n - 3]} << 16 | uint32_t{bytes[n - 2]} << 8 | bytes[n - 1];
}

uint8_t frame_length_for(unsigned downlink_format) { return downlink_format < 16 ? 7 : 14; }

uint32_t crc24_remainder(const uint8_t *data, std::size_t length_bytes) {
  // Long division of the data bits times x^24: each incoming bit meets the
  // register's top bit.
  uint32_t reg = 0;
  // Written as i + 3 so that a length below 3 runs no step instead of wrapping an unsigned
  // subtraction.
  for (std::size_t i = 0; i + 3 < length_bytes; ++i) {
    for (int b = 7; b >= 0; --b) {
      const uint32_t in = (data[i] >> b) & 1u;
      // Read before the shift, which drops this bit.
      const uint32_t top = (reg >> 23) & 1u;
      reg = (reg << 1) & 0xFFFFFFu;
      if ((in ^ top) != 0) reg ^= generator;
    }
  }
  return reg;
}

uint32_t parity_residual(const modes_frame &frame) {
  return crc24_remainder(frame.bytes.data(), frame.length) ^ frame.parity_field();
}

void set_parity(modes_frame &frame, uint32_t overlay) {
  const uint32_t parity = (crc24_remainder(frame.bytes.data(), frame.length) ^ overlay) & 0xFFFFFFu;
  // The field starts at bit 32 in a 7-byte frame and at bit 88 in a 14-byte one.
  put_bits(frame, 8u * frame.length - 24, 24, parity);
}

void flip_bit(modes_frame &frame, unsigned bit) {
  frame.bytes[bit / 8] = static_cast<uint8_t>(frame.bytes[bit / 8] ^ (0x80u >> (bit % 8)));
}

modes_frame extended_squitter(uint32_t address, uint64_t me, unsigned capability,
                              unsigned downlink_format) {
  // Masked before the length is chosen, so 49 is built as format 17 with 14 bytes.
  modes_frame frame = frame_of_format(downlink_format & 31u);
  put_bits(frame, 5, 3, capability & 7u);
  put_bits(frame, 8, 24, address & 0xFFFFFFu);
  put_bits(frame, 32, 56, me & 0xFFFFFFFFFFFFFFull);
  set_parity(frame, 0);
  return frame;
}

modes_frame all_call_reply(uint32_t address, unsigned capability, uint32_t interrogator_code) {
  modes_frame frame = frame_of_format(11);
  put_bits(frame, 5, 3, capability & 7u);
  put_bits(frame, 8, 24, address & 0xFFFFFFu);
  set_parity(frame, interrogator_code);
  return frame;
}

modes_frame address_parity_frame(unsigned downlink_format, uint32_t address, uint32_t fields,
                                 uint64_t long_field) {
  modes_frame frame = frame_of_format(downlink_format & 31u);
  put_bits(frame, 5, 27, fields & 0x7FFFFFFu);
  // Skipped for 7-byte frames: bits 32..87 would run past their end and break the zero tail, which
  // operator== compares too.
  if (frame.length == 14) put_bits(frame, 32, 56, long_field & 0xFFFFFFFFFFFFFFull);
  set_parity(frame, address & 0xFFFFFFu);
  return frame;
}

std::string to_hex(const modes_frame &frame) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < frame.length; ++i) {
    out += digits[frame.bytes[i] >> 4];
    out += digits[frame.bytes[i] & 15];
  }
  return out;
}

std::optional<modes_frame> from_hex(std::string_view hex) {
  if (hex.size() != 14 && hex.size() != 28) return std::nullopt;
  modes_frame frame;
  frame.length = static_cast<uint8_t>(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    unsigned v;
    if (c >= '0' && c <= '9') {
      v = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // OR is enough because the bytes start at zero; the even digit fills the high half.
    frame.bytes[i / 2] = static_cast<uint8_t>(frame.bytes[i / 2] | (i % 2 == 0 ? v << 4 : v));
  }
  return frame;
}

}  // namespace trevanix::render
