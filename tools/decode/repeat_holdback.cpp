/*
 * Keeps one frame back, which the next offer merges with or pushes out, and numbers the calls to
 * tell when it has waited long enough.
 */
#include "decode/repeat_holdback.h"

namespace trevanix::tool {

std::optional<decoded_frame> holdback_offer(repeat_holdback &h, const decoded_frame &f) {
  // With chip_samples 12 and a frame held at 1000, 1012 merges and 1013 releases it.
  if (h.held && f.timestamp <= h.held->timestamp + h.chip_samples) {
    ++h.merged;
    if (f.level > h.held->level) {
      h.held = f;
      h.held_call = h.call;
    }
    return std::nullopt;
  }
  std::optional<decoded_frame> out = h.held;
  h.held = f;
  h.held_call = h.call;
  return out;
}

std::optional<decoded_frame> holdback_end_call(repeat_holdback &h) {
  std::optional<decoded_frame> out;
  if (h.held && h.held_call != h.call) {
    out = h.held;
    h.held.reset();
  }
  ++h.call;
  return out;
}

std::optional<decoded_frame> holdback_release(repeat_holdback &h) {
  std::optional<decoded_frame> out = h.held;
  h.held.reset();
  return out;
}

}  // namespace trevanix::tool
