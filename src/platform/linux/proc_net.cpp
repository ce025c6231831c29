/*
 * Reads the kernel's text tables of TCP and UDP sockets into SocketRow values. ReadProcNetTable
 * takes in a whole table, then gives it line by line to ParseProcNetLine, which eats the fields
 * from the left with NextField. A line that does not parse is left out without changing the dump's
 * status, while a failed open, a failed read and a lack of memory each set their own. Addresses
 * stay in the kernel's memory order and ports are kept in network order.
 */
#include "platform/linux/proc_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "sysutil/unique_fd.h"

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
  // When only blanks are left the field is empty, which the callers treat as missing.
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

template <typename T>
bool ParseNumber(std::string_view text, int base, T& value) {
  if (text.empty()) {
    return false;
  }
  // The whole text has to be used up, so "12x" is refused, and a value too large for T comes back
  // as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

constexpr std::size_t kIpv4Digits = 8;
constexpr std::size_t kIpv6Digits = 32;

// "0100007F:0050": the address is the kernel's value in memory order printed as hex, one 32-bit
// word at a time (one word for IPv4, four for IPv6); the port is printed as a host-order number.
// `words` receives the address in memory order.
bool ParseEndpoint(std::string_view text, std::size_t digits, uint32_t* words, uint32_t& port) {
  // The five extra characters are the colon and four port digits.
  if (text.size() != digits + 5 || text[digits] != ':') {
    return false;
  }
  for (std::size_t word = 0; word < digits / 8; ++word) {
    // Storing the parsed number undoes the kernel's printing: on a little-endian machine
    // "0100007F" becomes the bytes 7F 00 00 01, which is 127.0.0.1.
    if (!ParseNumber(text.substr(word * 8, 8), 16, words[word])) {
      return false;
    }
  }
  uint32_t hostPort = 0;
  if (!ParseNumber(text.substr(digits + 1), 16, hostPort) || hostPort > 0xFFFF) {
    return false;
  }
  // "0050" is read as 80 and only then put into network byte order.
  port = htons(static_cast<uint16_t>(hostPort));
  return true;
}

bool ParseEndpoints(std::string_view local, std::string_view remote, IpFamily family,
                    SocketRow& socket) {
  if (family == IpFamily::kIpv4) {
    constexpr std::size_t digits = kIpv4Digits;
    return ParseEndpoint(local, digits, &socket.localAddr, socket.localPort) &&
           ParseEndpoint(remote, digits, &socket.remoteAddr, socket.remotePort);
  }
  constexpr std::size_t digits = kIpv6Digits;
  uint32_t localWords[4] = {};
  uint32_t remoteWords[4] = {};
  if (!ParseEndpoint(local, digits, localWords, socket.localPort) ||
      !ParseEndpoint(remote, digits, remoteWords, socket.remotePort)) {
    return false;
  }
  socket.family = IpFamily::kIpv6;
  std::memcpy(socket.localAddr6.bytes.data(), localWords, sizeof localWords);
  std::memcpy(socket.remoteAddr6.bytes.data(), remoteWords, sizeof remoteWords);
  FoldMappedIpv4(socket);
  return true;
}

}  // namespace

std::optional<SocketRow> ParseProcNetLine(std::string_view line, SocketProtocol protocol,
                                          IpFamily family) {
  std::string_view rest = line;
  const std::string_view slot = NextField(rest);
  // Rows begin with a slot such as "0:"; the table's heading begins with "sl" and drops out here.
  if (slot.size() < 2 || slot.back() != ':') {
    return std::nullopt;
  }
  SocketRow socket;
  // Taken in a statement of its own, because two NextField calls among the arguments of one call
  // could run in either order.
  const std::string_view local = NextField(rest);
  if (!ParseEndpoints(local, NextField(rest), family, socket)) {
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
  // For UDP the state only had to be a number and is not stored; a TCP state that maps to 0 drops
  // the row.
  if (protocol == SocketProtocol::kTcp) {
    socket.state = MapKernelTcpState(kernelState);
    if (socket.state == 0) {
      return std::nullopt;
    }
  }
  return socket;
}

SocketDump ReadProcNetTable(const std::string& procRoot, SocketProtocol protocol, IpFamily family) {
  using Status = SocketDump::Status;
  SocketDump dump;
  const std::string path = procRoot + (protocol == SocketProtocol::kTcp ? "/net/tcp" : "/net/udp") +
                           (family == IpFamily::kIpv6 ? "6" : "");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    dump.status = Status::kRefused;
    return dump;
  }
  try {
    // Collected whole before parsing, as a read may stop in the middle of a line.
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
      // Without a final newline end is npos, and the line is all that remains.
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (auto socket = ParseProcNetLine(line, protocol, family)) {
        dump.sockets.push_back(*socket);
      }
    }
  } catch (const std::bad_alloc&) {
    // Rows gathered so far are dropped, so that part of a table is not taken for all of it.
    dump.sockets.clear();
    dump.status = Status::kNoMemory;
  }
  return dump;
}

}  // namespace kalvoran
