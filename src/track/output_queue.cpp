#include "track/output_queue.h"

#include <cstring>

#include "common/memory.h"
#include "track/repeat_window.h"

namespace trevanix {
namespace {

void fill_node(output_node &node, const uint8_t *frame, uint32_t frame_len, uint32_t address,
               uint32_t level, uint64_t timestamp) {
  std::memcpy(node.data, frame, frame_len);
  node.length = frame_len;
  node.address = address;
  node.level = level;
  node.timestamp = timestamp;
}

}  // namespace

void enqueue_message(output_queue &queue, const uint8_t *frame, uint32_t frame_len, uint32_t address,
                     uint32_t level, uint64_t timestamp) {
  output_node *tail = queue.tail;
  if (tail != nullptr && within_one_chip(timestamp, tail->timestamp, queue.chip_samples)) {
    // A repeat of the tail's transmission: only a stronger frame replaces it.
    if (level > tail->level) fill_node(*tail, frame, frame_len, address, level, timestamp);
    return;
  }
  auto *node = static_cast<output_node *>(allocate_node(sizeof(output_node)));
  if (node == nullptr) return;
  node->next = nullptr;
  fill_node(*node, frame, frame_len, address, level, timestamp);
  if (tail == nullptr) {
    queue.head = node;
  } else {
    tail->next = node;
  }
  queue.tail = node;
}

void deliver_queue(output_queue &queue, message_callback callback, void *user_data, const bool &abandoned) {
  output_node *node = queue.head;
  while (node != nullptr) {
    // `abandoned` may be set by a callback: the frames still queued are
    // then released undelivered.
    if (callback != nullptr && !abandoned) {
      callback(node->data, static_cast<uint8_t>(node->length), node->address,
               static_cast<uint16_t>(node->level), node->timestamp, user_data);
    }
    output_node *next = node->next;  // read only after the callback returned
    release_node(node);
    node = next;
  }
  queue.head = nullptr;
  queue.tail = nullptr;
}

}  // namespace trevanix
