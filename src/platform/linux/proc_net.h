#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// One data line of /proc/net/tcp or udp (IPv4), tcp6 or udp6 (IPv6); nullopt for the header
// line and for any line that is malformed or cut short. The files name no interface, so a
// link-local address read here carries no scope.
std::optional<SocketRow> ParseProcNetLine(std::string_view line, SocketProtocol protocol,
                                          IpFamily family = IpFamily::kIpv4);

// Reads the whole table file (procRoot + "/net/tcp", "/net/udp", or "tcp6"/"udp6" for IPv6);
// kRefused when it cannot be opened, kFailed when reading it fails part-way.
SocketDump ReadProcNetTable(const std::string& procRoot, SocketProtocol protocol,
                            IpFamily family = IpFamily::kIpv4);

}  // namespace kalvoran
