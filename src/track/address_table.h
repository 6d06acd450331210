// The table of aircraft addresses heard recently, with confirmation scores
// and ages: 256 buckets of 12 slots, an address living in the bucket of its
// low byte.
#pragma once

#include <cstdint>

struct adsb_parser;

namespace trevanix {

constexpr int32_t no_slot = -1;

enum verdict : uint32_t {
  verdict_none = 0,
  verdict_parity = 1,  // parity verified (or weak evidence admitted)
  verdict_known = 2,   // the residual is a confirmed address of the table
};

// What the decoder hands over for each frame that earned a verdict.
struct frame_hand_off {
  uint32_t verdict;
  int32_t slot;            // the decoder's last lookup for `address`, or no_slot
  uint32_t df;             // as finally classified, after any repair
  uint32_t residual;
  uint32_t address;
  uint32_t first_address;  // the address field as sliced, before repair
  uint32_t fixed_bits;
  uint32_t frame_len;      // bytes, 7 or 14
  uint32_t level;          // 1..65535
  uint64_t timestamp;
  const uint8_t *frame;    // 14 bytes, the first frame_len of which are the frame
};

// The slot holding `address` (not 0) in its bucket, or no_slot. The
// parser's held_filter has a bit set for every held address (and perhaps
// for some freed since its last rebuild), so a clear bit answers no_slot
// without reading the table.
int32_t find_address(const adsb_parser &parser, uint32_t address);

// Takes the bucket's first free slot for an address it does not hold, or
// evicts its oldest entry (the lowest index among equal ages).
int32_t claim_slot(adsb_parser &parser, uint32_t address);

// Scores the frame, claims or refreshes its slot, counts confirmations and
// queues the frame when its address is confirmed.
void track_frame(adsb_parser &parser, const frame_hand_off &frame);

// Ages every slot by the block's whole number of 10 us units (saturating)
// and frees those older than the timeout.
void age_addresses(adsb_parser &parser, uint32_t count);

}  // namespace trevanix
