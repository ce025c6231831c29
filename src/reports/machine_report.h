#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/port_tables.h"
#include "tables/text_table.h"

namespace kalvoran {

// What a script needs to know about the machine a report describes.
struct HostFacts {
  std::string hostName;
  std::string kernel;   // system name and release, as uname gives them ("Linux 6.1.0-13-amd64")
  std::string machine;  // the hardware name uname gives ("x86_64")
  std::string time;     // RFC 3339, UTC
  // The user may not see other users' sockets and files, so processes may lack sockets or facts;
  // the report also sets it where some socket's holder could not be seen.
  bool partialView = false;
};

// The sockets one holder has, as rows of the report's own tables: its TCP rows, then its UDP
// rows, each in table order. The writers spell addresses, states and numbers straight from the
// rows, so a machine with many thousand sockets costs no record and no text per socket.
struct HeldSockets {
  std::vector<const TcpRow*> tcp;
  std::vector<const UdpRow*> udp;
  bool empty() const { return tcp.empty() && udp.empty(); }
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
  HeldSockets sockets;
};

struct MachineReport {
  MachineReport() = default;
  MachineReport(MachineReport&&) = default;
  MachineReport& operator=(MachineReport&&) = default;
  // The held sockets point into the tables: a copy's would still point into the original's.
  MachineReport(const MachineReport&) = delete;
  MachineReport& operator=(const MachineReport&) = delete;

  HostFacts host;
  TcpTable tcp;
  UdpTable udp;
  std::vector<ProcessRecord> processes;
  // Sockets whose holder we were not allowed to see.
  HeldSockets unattributedSockets;
  std::chrono::duration<double> scanDuration{0};
};

// The address family as scripts name it: "ipv4" or "ipv6".
std::string_view MachineFamilyName(IpFamily family);

// The time in RFC 3339 form, in UTC to the second ("2026-12-15T19:00:00Z").
std::string Rfc3339Utc(std::chrono::system_clock::time_point time);

// The TCP state as scripts name it: lower case, words joined by '_'.
std::string_view MachineStateName(uint32_t state);

// The report of the listed processes: each row's cells turned into values and every socket of
// the two tables, which the report keeps, placed under the process that holds it. Sockets of
// processes the list leaves out are left out too, except those whose holder is unknown.
MachineReport BuildMachineReport(ProcessTable processes, TcpTable tcp, UdpTable udp, HostFacts host,
                                 std::chrono::duration<double> scanDuration);

}  // namespace kalvoran
