#include "privileged/message_frames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kalvoran {
namespace {

// Reads exactly `size` bytes; the count read before the end or a failure otherwise.
std::size_t ReadFully(int fd, char* buffer, std::size_t size, bool& failed) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      failed = true;
      return done;
    }
    if (got == 0) {
      return done;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool WriteFully(int fd, const char* data, std::size_t size) {
  bool socket = true;
  while (size > 0) {
    ssize_t put = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
    if (put < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (put < 0 && errno == EINTR) {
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

}  // namespace

FrameRead ReadFrame(int fd, std::size_t maxBytes, std::string& message) {
  unsigned char header[4];
  bool failed = false;
  const std::size_t headerRead = ReadFully(fd, reinterpret_cast<char*>(header), 4, failed);
  if (failed) {
    return FrameRead::kFailed;
  }
  if (headerRead == 0) {
    return FrameRead::kClosed;
  }
  if (headerRead < 4) {
    return FrameRead::kTruncated;
  }
  const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | uint32_t{header[3]};
  if (length > maxBytes) {
    return FrameRead::kTooLong;
  }
  message.resize(length);
  if (ReadFully(fd, message.data(), length, failed) < length) {
    return failed ? FrameRead::kFailed : FrameRead::kTruncated;
  }
  return FrameRead::kMessage;
}

bool WriteFrame(int fd, std::string_view message) {
  if (message.size() > UINT32_MAX) {
    return false;
  }
  const auto length = static_cast<uint32_t>(message.size());
  const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
  return WriteFully(fd, header, 4) && WriteFully(fd, message.data(), message.size());
}

}  // namespace kalvoran
