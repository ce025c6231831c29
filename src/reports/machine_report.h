#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/port_tables.h"
#include "tables/process_facts.h"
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

// One process of the report: its facts, and the sockets it holds.
struct ReportProcess {
  ProcessFacts facts;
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
  std::vector<ReportProcess> processes;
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

// The report of the listed processes: each row's facts and every socket of the two tables, which
// the report keeps, placed under the process that holds it. Sockets of
// processes the list leaves out are left out too, except those whose holder is unknown.
MachineReport BuildMachineReport(ProcessTable processes, TcpTable tcp, UdpTable udp, HostFacts host,
                                 std::chrono::duration<double> scanDuration);

}  // namespace kalvoran
