#include "platform/linux/proc_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <new>

#include "platform/linux/unique_fd.h"

namespace kalvoran {
namespace {

// Splits off the next run of non-blank characters.
std::string_view NextField(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t')) {
    ++start;
  }
  std::size_t end = start;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') {
    ++end;
  }
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

template <typename T>
bool ParseNumber(std::string_view text, int base, T& value) {
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:0050": the address is the kernel's 32-bit value in memory order printed as hex, the
// port is printed as a host-order number.
bool ParseEndpoint(std::string_view text, uint32_t& address, uint32_t& port) {
  const std::size_t colon = text.find(':');
  if (colon != 8 || text.size() != 13) {
    return false;
  }
  uint32_t hostPort = 0;
  if (!ParseNumber(text.substr(0, 8), 16, address) || !ParseNumber(text.substr(9), 16, hostPort) ||
      hostPort > 0xFFFF) {
    return false;
  }
  port = htons(static_cast<uint16_t>(hostPort));
  return true;
}

}  // namespace

std::optional<KernelSocket> ParseProcNetLine(std::string_view line, SocketProtocol protocol) {
  std::string_view rest = line;
  const std::string_view slot = NextField(rest);
  if (slot.size() < 2 || slot.back() != ':') {
    return std::nullopt;
  }
  KernelSocket socket;
  if (!ParseEndpoint(NextField(rest), socket.localAddr, socket.localPort) ||
      !ParseEndpoint(NextField(rest), socket.remoteAddr, socket.remotePort)) {
    return std::nullopt;
  }
  unsigned kernelState = 0;
  if (!ParseNumber(NextField(rest), 16, kernelState)) {
    return std::nullopt;
  }
  // tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, then the inode.
  for (int skipped = 0; skipped < 5; ++skipped) {
    if (NextField(rest).empty()) {
      return std::nullopt;
    }
  }
  if (!ParseNumber(NextField(rest), 10, socket.inode)) {
    return std::nullopt;
  }
  if (protocol == SocketProtocol::kTcp) {
    socket.state = MapKernelTcpState(kernelState);
    if (socket.state == 0) {
      return std::nullopt;
    }
  }
  return socket;
}

SocketDump ReadProcNetTable(const std::string& procRoot, SocketProtocol protocol) {
  using Status = SocketDump::Status;
  SocketDump dump;
  const std::string path = procRoot + (protocol == SocketProtocol::kTcp ? "/net/tcp" : "/net/udp");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    dump.status = Status::kRefused;
    return dump;
  }
  try {
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        dump.status = Status::kFailed;
        return dump;
      }
      if (got == 0) {
        break;
      }
      text.append(chunk, static_cast<std::size_t>(got));
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (auto socket = ParseProcNetLine(line, protocol)) {
        dump.sockets.push_back(*socket);
      }
    }
  } catch (const std::bad_alloc&) {
    dump.sockets.clear();
    dump.status = Status::kNoMemory;
  }
  return dump;
}

}  // namespace kalvoran
