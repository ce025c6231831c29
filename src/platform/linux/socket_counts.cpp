/*
 * Turns the text of a namespace's two sockstat files into socket counts per table.
 * ReadSocketCounts reads each file to its end into one stack buffer and has SockstatInUse parse it
 * once per protocol; the Of overloads then pick or add the results. A failed read or parse leaves
 * an empty optional, not a zero, so an unknown count cannot pass for an empty table.
 */
#include "platform/linux/socket_counts.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace kalvoran {
namespace {

// A sockstat file is a few short lines; more than this is not one.
constexpr std::size_t kMaxSockstatBytes = 1024;

// The whole text of a small file, read into `buffer`; nothing when it cannot be read or is
// longer than the buffer.
std::optional<std::string_view> ReadWhole(int fd, std::array<char, kMaxSockstatBytes>& buffer) {
  std::size_t length = 0;
  while (fd >= 0 && length < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      break;
    }
    if (got == 0) {
      // Only a read of 0 bytes proves the text whole, so a file that exactly fills the 1024 bytes
      // is refused too.
      return std::string_view(buffer.data(), length);
    }
    length += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> SocketCounts::Of(SocketProtocol protocol, IpFamily family) const {
  if (protocol == SocketProtocol::kTcp) {
    return family == IpFamily::kIpv4 ? tcp4 : tcp6;
  }
  return family == IpFamily::kIpv4 ? udp4 : udp6;
}

std::optional<uint64_t> SocketCounts::Of(SocketProtocol protocol) const {
  const std::optional<uint64_t> ipv4 = Of(protocol, IpFamily::kIpv4);
  const std::optional<uint64_t> ipv6 = Of(protocol, IpFamily::kIpv6);
  if (!ipv4 || !ipv6) {
    return std::nullopt;
  }
  return *ipv4 + *ipv6;
}

std::optional<uint64_t> SockstatInUse(std::string_view text, std::string_view protocol) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Capped because a last line without a newline has end == text.size(), and removing one more
    // character would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // "TCP: inuse 3 orphan 0 ...": the protocol, a colon, then pairs of names and numbers.
    if (!line.starts_with(protocol) || !line.substr(protocol.size()).starts_with(": inuse ")) {
      continue;
    }
    // The colon must follow the name at once, so "TCP" skips "TCP6: inuse 3", whose rest starts
    // with '6'.
    line.remove_prefix(protocol.size() + std::string_view(": inuse ").size());
    const std::string_view digits = line.substr(0, line.find(' '));
    uint64_t count = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // Digits must fill the whole field: "3x" or a number beyond 64 bits gives no count, and later
    // lines are not tried.
    if (digits.empty() || error != std::errc{} || last != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return count;
  }
  return std::nullopt;
}

SocketCounts ReadSocketCounts(int sockstatFd, int sockstat6Fd) {
  SocketCounts counts;
  std::array<char, kMaxSockstatBytes> buffer{};
  if (const std::optional<std::string_view> text = ReadWhole(sockstatFd, buffer)) {
    counts.tcp4 = SockstatInUse(*text, "TCP");
    counts.udp4 = SockstatInUse(*text, "UDP");
  }
  // The buffer can be reused because the first file's views are already parsed into numbers.
  if (const std::optional<std::string_view> text = ReadWhole(sockstat6Fd, buffer)) {
    counts.tcp6 = SockstatInUse(*text, "TCP6");
    counts.udp6 = SockstatInUse(*text, "UDP6");
  }
  return counts;
}

}  // namespace kalvoran
