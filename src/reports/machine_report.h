#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/port_tables.h"
#include "inventory/text_table.h"

namespace kalvoran {

// What a script needs to know about the machine a report describes.
struct HostFacts {
  std::string hostName;
  std::string kernel;   // system name and release, as uname gives them ("Linux 6.1.0-13-amd64")
  std::string machine;  // the hardware name uname gives ("x86_64")
  std::string time;     // RFC 3339, UTC
  // The user may not see other users' sockets and files, so processes may lack sockets or facts.
  bool partialView = false;
};

// One socket as scripts read it. Addresses are text and ports numbers; a UDP socket has no
// remote end and no state.
struct SocketRecord {
  std::string_view protocol;  // "tcp" or "udp"
  std::string_view family;    // "ipv4" or "ipv6"
  std::string localAddress;
  uint16_t localPort = 0;
  std::optional<std::string> remoteAddress;
  std::optional<uint16_t> remotePort;
  std::optional<std::string_view> state;  // "listen", "established", ... for TCP
  uint64_t inode = 0;                     // 0 when the kernel names none
  std::optional<SocketTraffic> traffic;   // TCP bytes, where the kernel counts them
};

// One row of the process list with its cells as values, and the sockets the process holds.
struct ProcessRecord {
  std::string name;  // bytes as the system gave them, without the 32-bit mark
  uint32_t pid = 0;
  uint32_t sessionId = 0;
  uint32_t tcpPorts = 0;
  uint32_t udpPorts = 0;
  uint32_t connections = 0;
  std::string company;
  std::string userName;
  std::string description;
  std::optional<std::string> fileDate;  // YYYY-MM-DD
  std::string path;
  bool is32Bit = false;   // a 32-bit program on a 64-bit system
  std::string container;  // the container's name; empty for the host
  // The network namespace's inode; none when the process's namespace could not be told.
  std::optional<uint64_t> netns;
  std::vector<SocketRecord> sockets;
};

struct MachineReport {
  HostFacts host;
  std::vector<ProcessRecord> processes;
  // Sockets whose holder we were not allowed to see.
  std::vector<SocketRecord> unattributedSockets;
  std::chrono::duration<double> scanDuration{0};
};

// The time in RFC 3339 form, in UTC to the second ("2026-12-15T19:00:00Z").
std::string Rfc3339Utc(std::chrono::system_clock::time_point time);

// The TCP state as scripts name it: lower case, words joined by '_'.
std::string_view MachineStateName(uint32_t state);

// The report of the listed processes: each row's cells turned into values and every socket of
// the two tables placed under the process that holds it. Sockets of processes the list leaves
// out are left out too, except those whose holder is unknown.
MachineReport BuildMachineReport(const ProcessTable& processes, const TcpTable& tcp,
                                 const UdpTable& udp, HostFacts host,
                                 std::chrono::duration<double> scanDuration);

}  // namespace kalvoran
