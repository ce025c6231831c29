#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// One data line of /proc/net/tcp or /proc/net/udp; nullopt for the header line and for any
// line that is malformed or cut short.
std::optional<KernelSocket> ParseProcNetLine(std::string_view line, SocketProtocol protocol);

// Reads the whole table file (procRoot + "/net/tcp" or "/net/udp"); kRefused when it cannot be
// opened, kFailed when reading it fails part-way.
SocketDump ReadProcNetTable(const std::string& procRoot, SocketProtocol protocol);

}  // namespace kalvoran
