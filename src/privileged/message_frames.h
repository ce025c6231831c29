#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvoran {

// Messages travel as four bytes of length (most significant first) and that many bytes.
enum class FrameRead {
  kMessage,    // a whole message was read
  kClosed,     // the other side closed before a message began
  kTooLong,    // the length is over the limit; nothing more was read
  kTruncated,  // the other side closed inside a message
  kFailed,     // reading failed
};

FrameRead ReadFrame(int fd, std::size_t maxBytes, std::string& message);
// False when the other side is gone or writing failed; never raises SIGPIPE on a socket.
bool WriteFrame(int fd, std::string_view message);

}  // namespace kalvoran
