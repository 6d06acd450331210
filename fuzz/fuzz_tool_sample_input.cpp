// The sample reader on a pipe: any bytes, written in any pieces, read with
// any limits. What comes out is exactly the whole little-endian words of
// the bytes, in order, whatever the splits; an odd last byte is kept back
// and flagged; the end is seen once the writer closes.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "decode/sample_input.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  using namespace trevanix;
  fuzz::reader in(data, size);
  const unsigned pieces = in.u8() % 16 + 1;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);  // an empty pipe answers `again`, never blocks
  tool::sample_input input;
  input.fd = ends[0];
  input.name = "pipe";

  std::vector<uint8_t> sent;
  std::vector<uint16_t> got;
  std::string error;
  auto read_available = [&](bool until_end) {
    for (;;) {
      const size_t max_samples = in.u8() % 64 + 1;
      const size_t old = got.size();
      got.resize(old + max_samples);
      size_t arrived = 0;
      const tool::read_status r = tool::read_samples(input, got.data() + old, max_samples, arrived, error);
      FUZZ_CHECK(arrived <= max_samples && (r == tool::read_status::samples || arrived == 0));
      got.resize(old + arrived);
      FUZZ_CHECK(r != tool::read_status::failed);
      if (r == tool::read_status::end) return true;
      if (r == tool::read_status::again && !until_end) return false;
    }
  };
  for (unsigned k = 0; k < pieces && !in.empty(); ++k) {
    size_t n = 0;
    const uint8_t *piece = in.bytes(in.u8() + 1u, n);  // at most 256 bytes: far below the pipe's room
    FUZZ_CHECK(::write(ends[1], piece, n) == static_cast<ssize_t>(n));
    sent.insert(sent.end(), piece, piece + n);
    read_available(false);
  }
  ::close(ends[1]);
  FUZZ_CHECK(read_available(true));
  ::close(ends[0]);

  FUZZ_CHECK(got.size() == sent.size() / 2);
  for (size_t i = 0; i < got.size(); ++i)
    FUZZ_CHECK(got[i] == static_cast<uint16_t>(sent[2 * i] | (sent[2 * i + 1] << 8)));
  FUZZ_CHECK(input.odd_byte == (sent.size() % 2 == 1));
  FUZZ_CHECK(input.bytes_read == sent.size());
  return 0;
}
