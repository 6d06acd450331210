// The sample source: a file or standard input, read as it arrives.
#pragma once

#include <cstdint>
#include <string>

namespace trevanix::tool {

struct sample_input {
  int fd = -1;
  bool owns_fd = false;
  bool regular = false;     // a regular file: its size is known
  uint64_t size_bytes = 0;  // for regular files
  std::string name;         // for messages
  bool odd_byte = false;    // a byte of a sample is waiting for its partner
  uint8_t pending = 0;
  bool ended = false;
  uint64_t bytes_read = 0;
};

// Opens FILE, or standard input for "-". Returns false with a message for a
// missing or unreadable file or a directory.
bool open_sample_input(sample_input &in, const std::string &path, std::string &error);

void close_sample_input(sample_input &in);

enum class read_status { samples, again, end, failed };

// One read(2) of up to max_samples samples straight into out: sets `got` to
// the whole samples that arrived and keeps an odd byte for the next read.
// `end` at end of input; `again` when a signal interrupted the read;
// `failed` sets error.
read_status read_samples(sample_input &in, uint16_t *out, size_t max_samples, size_t &got, std::string &error);

}  // namespace trevanix::tool
