// Standard output, written with write(2) so that each block's frames leave
// at once, and a reader that went away (EPIPE) is noticed rather than fatal.
#pragma once

#include <string>

namespace trevanix::tool {

enum class write_status { ok, closed, failed };

// Writes all of data to fd. `closed` when the reader has gone (EPIPE);
// `failed` for any other error, with a message.
write_status write_all(int fd, const std::string &data, std::string &error);

}  // namespace trevanix::tool
