// Conditioning: raw receiver samples into the magnitude stream.
#pragma once

#include <cstdint>

struct adsb_parser;

namespace trevanix {

// Writes one magnitude per sample into parser.magnitude[0 .. count-1],
// continuing both filters from the previous block, so any split of a stream
// into blocks gives the same magnitudes.
void condition_samples(adsb_parser &parser, const uint16_t *samples, uint32_t count);

// The same, into an explicit output array (for the block driver's fallback
// paths and for tests).
void condition_samples_into(adsb_parser &parser, const uint16_t *samples, uint32_t count,
                            uint32_t *out);

}  // namespace trevanix
