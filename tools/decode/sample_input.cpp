/*
 * Opens a file or standard input and delivers its bytes as 16-bit samples, one read at a time.
 * Samples go straight into the caller's buffer, while the sample_input carries what must survive
 * between calls: the descriptor, an odd byte left by a read and the end mark. An input is opened
 * first, read until it ends or fails, then closed.
 */
#include "decode/sample_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace trevanix::tool {

bool open_sample_input(sample_input &in, const std::string &path, std::string &error) {
  in = sample_input{};
  if (path == "-") {
    in.fd = STDIN_FILENO;
    in.name = "standard input";
  } else {
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    in.name = path;
    if (in.fd < 0) {
      error = "cannot open '" + path + "': " + std::strerror(errno);
      return false;
    }
    in.owns_fd = true;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    // Built before the close, which can change errno. Standard input is not owned and so stays
    // open.
    error = "cannot read '" + in.name + "': " + std::strerror(errno);
    close_sample_input(in);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "'" + in.name + "' is a directory, not a sample file";
    close_sample_input(in);
    return false;
  }
  in.regular = S_ISREG(st.st_mode);
  in.size_bytes = in.regular ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void close_sample_input(sample_input &in) {
  if (in.owns_fd && in.fd >= 0) ::close(in.fd);
  in.fd = -1;
  in.owns_fd = false;
}

read_status read_samples(sample_input &in, uint16_t *out, size_t max_samples, size_t &got, std::string &error) {
  got = 0;
  if (in.ended) return read_status::end;
  if (max_samples == 0) return read_status::again;
  // Read straight into the sample buffer: the words are little-endian on
  // the wire and swapped only on a big-endian host.
  auto *bytes = reinterpret_cast<uint8_t *>(out);
  size_t have = 0;
  // odd_byte stays set until a read succeeds, so after `again` the same byte is placed here once
  // more. With room for 4 samples, the read then asks for 7 bytes.
  if (in.odd_byte) bytes[have++] = in.pending;
  const ssize_t n = ::read(in.fd, bytes + have, max_samples * 2 - have);
  if (n <= 0) {
    if (n == 0) {
      in.ended = true;
      return read_status::end;
    }
    if (errno == EINTR || errno == EAGAIN) return read_status::again;
    error = "cannot read '" + in.name + "': " + std::strerror(errno);
    return read_status::failed;
  }
  in.bytes_read += static_cast<uint64_t>(n);
  have += static_cast<size_t>(n);
  got = have / 2;
  // Of five bytes, four make two samples and bytes[4] waits in pending.
  in.odd_byte = (have & 1) != 0;
  if (in.odd_byte) in.pending = bytes[have - 1];
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < got; ++i) out[i] = static_cast<uint16_t>((out[i] >> 8) | (out[i] << 8));
  }
  return read_status::samples;
}

}  // namespace trevanix::tool
