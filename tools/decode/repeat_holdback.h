// Merging repeats of one reply across block boundaries.
//
// The library merges frames within one chip of each other only inside one
// call, so a reply whose neighbouring candidate positions fall on both sides
// of a block boundary is delivered twice, a sample or so apart. The last
// frame of each call is therefore held until the next call shows whether a
// repeat follows; of a repeat pair the stronger is kept, by the library's own
// rule (the later replaces the held one only when strictly stronger). Every
// other frame passes straight through.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/frame_format.h"

namespace trevanix::tool {

struct repeat_holdback {
  unsigned chip_samples = 0;
  std::optional<decoded_frame> held;
  uint64_t held_call = 0;  // call in which the held frame was delivered
  uint64_t call = 0;       // the call now running
  uint64_t merged = 0;     // repeats dropped across boundaries (for the summary)
};

// Offers the next delivered frame. Returns the frame now released for
// output, if any (the one held before, when f is not its repeat).
std::optional<decoded_frame> holdback_offer(repeat_holdback &h, const decoded_frame &f);

// Ends a call. Returns the held frame when this call showed that no repeat
// of it follows (it was held from an earlier call and nothing merged into
// it here); the last frame of this call stays held.
std::optional<decoded_frame> holdback_end_call(repeat_holdback &h);

// End of the stream: whatever is held is final.
std::optional<decoded_frame> holdback_release(repeat_holdback &h);

}  // namespace trevanix::tool
