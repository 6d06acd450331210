// Mode S downlink frames as a transponder builds them: the bytes of a reply
// with its parity field filled in. The CRC here is computed bit by bit, on
// purpose independent of the library's table-driven one, so that each can
// check the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevanix::render {

// One downlink frame, most significant bit of the frame first. Bit k lies in
// bytes[k / 8] under the mask 0x80 >> (k % 8). Only the first `length` bytes
// belong to the frame; the rest stay zero.
struct modes_frame {
  std::array<uint8_t, 14> bytes{};
  uint8_t length = 14;  // 7 (56 bits) or 14 (112 bits)

  unsigned downlink_format() const { return bytes[0] >> 3; }
  unsigned bit_count() const { return 8u * length; }
  // Bytes 1 to 3, the announced address of DF 11 and 17 to 19.
  uint32_t address_field() const;
  // The last three bytes of the frame.
  uint32_t parity_field() const;
  bool operator==(const modes_frame &) const = default;
};

// The frame length a downlink format implies: 7 bytes below DF 16, else 14.
uint8_t frame_length_for(unsigned downlink_format);

// CRC-24 remainder (generator 0xFFF409, x^24 implicit, initial value 0, most
// significant bit first) of the first `length_bytes - 3` bytes of `data`:
// every bit of a frame of that length but its parity field.
uint32_t crc24_remainder(const uint8_t *data, std::size_t length_bytes);

// Remainder of the frame's data bits XOR its parity field: 0 for a clean
// DF 17-19, the interrogator-code overlay for a clean DF 11, the address
// for a clean address/parity frame.
uint32_t parity_residual(const modes_frame &frame);

// Writes the parity field: remainder XOR overlay (low 24 bits of overlay).
void set_parity(modes_frame &frame, uint32_t overlay);

// Flips bit k (0 = most significant bit of byte 0). Does not touch parity.
void flip_bit(modes_frame &frame, unsigned bit);

// Builders. Each returns a frame with a correct parity field. Addresses and
// field values are masked to their widths.

// DF 17 (or 18/19 through `downlink_format`) extended squitter: 3-bit
// capability / control field, 24-bit address, 56-bit ME, parity remainder.
modes_frame extended_squitter(uint32_t address, uint64_t me, unsigned capability = 5,
                              unsigned downlink_format = 17);

// DF 11 all-call reply: capability, address, parity = remainder XOR the
// interrogator code (II codes 1..15, SI codes 16..79 overlay as-is; 0 = none).
modes_frame all_call_reply(uint32_t address, unsigned capability = 5,
                           uint32_t interrogator_code = 0);

// Address/parity formats: DF 0, 4, 5, 16, 20, 21 and 24-31. `fields` fills
// bits 5..31 (27 bits: FS/DR/UM/AC or ID, etc.), `long_field` bits 32..87 of
// a 112-bit format (MB / MV; ignored for 56-bit formats). Parity =
// remainder XOR address.
modes_frame address_parity_frame(unsigned downlink_format, uint32_t address, uint32_t fields = 0,
                                 uint64_t long_field = 0);

// Lower-case hexadecimal of the frame's `length` bytes, and back (14 or 28
// hex digits; nullopt for anything else).
std::string to_hex(const modes_frame &frame);
std::optional<modes_frame> from_hex(std::string_view hex);

}  // namespace trevanix::render
