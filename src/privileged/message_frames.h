#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvoran {

using FrameClock = std::chrono::steady_clock;
// No deadline: wait for as long as the other side takes.
inline constexpr FrameClock::time_point kNoDeadline = FrameClock::time_point::max();

// Messages travel as four bytes of length (most significant first) and that many bytes.
enum class FrameRead {
  kMessage,    // a whole message was read
  kClosed,     // the other side closed before a message began
  kTooLong,    // the length is over the limit; nothing more was read
  kTruncated,  // the other side closed inside a message
  kTimedOut,   // the deadline passed before the whole message came
  kFailed,     // reading failed
};

// Both wait for `fd` with poll() and never past `deadline`, whether or not `fd` blocks.
FrameRead ReadFrame(int fd, std::size_t maxBytes, std::string& message,
                    FrameClock::time_point deadline = kNoDeadline);
// False when the other side is gone, writing failed or the deadline passed; never raises
// SIGPIPE on a socket.
bool WriteFrame(int fd, std::string_view message, FrameClock::time_point deadline = kNoDeadline);

}  // namespace kalvoran
