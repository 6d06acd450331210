// What tests, fuzz targets and benchmarks share about a parser seen from
// outside: the record of one delivery, the callback that records them, and
// ownership of a parser. Header-only, over the public interface alone, so
// it serves programs linked to either build of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "trevanix.h"

namespace trevanix::test {

// One callback, as the host saw it.
struct delivery {
  std::vector<uint8_t> data;  // `length` bytes, copied during the call
  uint8_t length = 0;
  uint32_t address = 0;
  uint16_t level = 0;
  uint64_t timestamp = 0;
  uint64_t counter_in_callback = 0;  // adsb_parser_get_timestamp from inside the callback, if taken
  bool operator==(const delivery &) const = default;
};

inline delivery delivery_of(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t timestamp) {
  return {std::vector<uint8_t>(data, data + length), length, address, level, timestamp, 0};
}

// The callback for a std::vector<delivery> as user_data.
inline void TREVANIX_CALL record_delivery(const uint8_t *data, uint8_t length, uint32_t address,
                                          uint16_t level, uint64_t timestamp, void *user_data) {
  static_cast<std::vector<delivery> *>(user_data)->push_back(
      delivery_of(data, length, address, level, timestamp));
}

struct parser_deleter {
  void operator()(adsb_parser *p) const { adsb_parser_delete(p); }
};
using parser_ptr = std::unique_ptr<adsb_parser, parser_deleter>;

}  // namespace trevanix::test
