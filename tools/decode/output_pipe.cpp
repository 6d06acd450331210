/*
 * Pushes a whole string through write(2), going round again after a partial write until the string
 * is done or an error ends it.
 */
#include "decode/output_pipe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trevanix::tool {

write_status write_all(int fd, const std::string &data, std::string &error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // Interrupted before any byte moved, so done still marks the right place.
    if (errno == EINTR) continue;
    if (errno == EPIPE) return write_status::closed;
    error = std::string("cannot write the output: ") + std::strerror(errno);
    return write_status::failed;
  }
  return write_status::ok;
}

}  // namespace trevanix::tool
