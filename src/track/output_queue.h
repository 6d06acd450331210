// The queue of accepted frames of one block, merged within one chip and
// handed to the host at the end of the block.
#pragma once

#include <cstdint>

#include "trevanix.h"

struct output_node {
  output_node *next;
  uint32_t address;
  uint32_t level;
  uint64_t timestamp;
  uint32_t length;
  uint8_t data[14];
};

namespace trevanix {

// Empty between calls of the block driver.
struct output_queue {
  output_node *head;  // frames awaiting delivery in this call
  output_node *tail;
  uint32_t chip_samples;  // the repeat window
};

// Appends a frame, or merges it with the tail when it lies within one chip
// of the tail's timestamp: the stronger stays, the earlier on equal level.
// A frame whose node cannot be allocated is dropped.
void enqueue_message(output_queue &queue, const uint8_t *frame, uint32_t frame_len, uint32_t address,
                     uint32_t level, uint64_t timestamp);

// Calls the host's callback (if any) once per node, in queue order,
// releasing each node after its call, and leaves the queue empty. Once
// `abandoned` is true (a callback may set it) the remaining nodes are
// released without a call.
void deliver_queue(output_queue &queue, message_callback callback, void *user_data,
                   const bool &abandoned = false);

}  // namespace trevanix
