#include "privileged/message_frames.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kalvoran {
namespace {

enum class Readiness { kReady, kTimedOut, kFailed };

// Waits until `fd` is ready for `events` (or closed or in error, which the next read or write
// tells apart) or `deadline` passes.
Readiness AwaitReady(int fd, short events, FrameClock::time_point deadline) {
  // poll() skips a negative descriptor and would wait for nothing.
  if (fd < 0) {
    return Readiness::kFailed;
  }
  while (true) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - FrameClock::now()).count();
      timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) {
      return Readiness::kReady;
    }
    if (ready == 0) {
      return Readiness::kTimedOut;
    }
    if (errno != EINTR) {
      return Readiness::kFailed;
    }
  }
}

struct Transfer {
  std::size_t done = 0;
  Readiness problem = Readiness::kReady;  // kReady: none, only the end of input, if short
};

// Reads exactly `size` bytes, or what came before the end, a failure or the deadline.
Transfer ReadFully(int fd, char* buffer, std::size_t size, FrameClock::time_point deadline) {
  Transfer transfer;
  while (transfer.done < size) {
    transfer.problem = AwaitReady(fd, POLLIN, deadline);
    if (transfer.problem != Readiness::kReady) {
      return transfer;
    }
    const ssize_t got = ::read(fd, buffer + transfer.done, size - transfer.done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (got < 0) {
      transfer.problem = Readiness::kFailed;
      return transfer;
    }
    if (got == 0) {
      return transfer;
    }
    transfer.done += static_cast<std::size_t>(got);
  }
  return transfer;
}

bool WriteFully(int fd, const char* data, std::size_t size, FrameClock::time_point deadline) {
  bool socket = true;
  while (size > 0) {
    if (AwaitReady(fd, POLLOUT, deadline) != Readiness::kReady) {
      return false;
    }
    // Ready to write means room for some bytes, not for all: a socket is written without
    // waiting, anything else no more than the pipe's atomic size at a time.
    ssize_t put = socket ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                         : ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
    if (put < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

FrameRead ShortRead(const Transfer& transfer, FrameRead atEnd) {
  switch (transfer.problem) {
    case Readiness::kTimedOut:
      return FrameRead::kTimedOut;
    case Readiness::kFailed:
      return FrameRead::kFailed;
    case Readiness::kReady:
      break;
  }
  return atEnd;
}

}  // namespace

FrameRead ReadFrame(int fd, std::size_t maxBytes, std::string& message,
                    FrameClock::time_point deadline) {
  unsigned char header[4];
  const Transfer headerRead = ReadFully(fd, reinterpret_cast<char*>(header), 4, deadline);
  if (headerRead.done < 4) {
    return ShortRead(headerRead, headerRead.done == 0 ? FrameRead::kClosed : FrameRead::kTruncated);
  }
  const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  if (length > maxBytes) {
    return FrameRead::kTooLong;
  }
  message.resize(length);
  const Transfer bodyRead = ReadFully(fd, message.data(), length, deadline);
  if (bodyRead.done < length) {
    return ShortRead(bodyRead, FrameRead::kTruncated);
  }
  return FrameRead::kMessage;
}

bool WriteFrame(int fd, std::string_view message, FrameClock::time_point deadline) {
  if (message.size() > UINT32_MAX) {
    return false;
  }
  const auto length = static_cast<uint32_t>(message.size());
  const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
  return WriteFully(fd, header, 4, deadline) &&
         WriteFully(fd, message.data(), message.size(), deadline);
}

}  // namespace kalvoran
