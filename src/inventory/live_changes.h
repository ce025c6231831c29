#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seams/endpoint_source.h"
#include "seams/process_source.h"

namespace kalvoran {

// One socket as a live view follows it from one look to the next. A socket is the same socket
// while its protocol, its ends and its process stay; the process is its pid together with its
// start time, so a pid reused by a new process gives new sockets, never the old rows.
struct LiveSocket {
  enum class Protocol { kTcp, kUdp };
  Protocol protocol = Protocol::kTcp;
  uint32_t pid = 0;
  uint64_t startTime = 0;
  std::string name;    // the process's short name
  std::string local;   // "address:port", an IPv6 address in brackets
  std::string remote;  // empty for UDP
  uint32_t state = 0;  // TCP state; 0 for UDP
  friend bool operator==(const LiveSocket&, const LiveSocket&) = default;
};

using LiveSnapshot = std::vector<LiveSocket>;

// Every socket of the machine with its process; nullopt when a table could not be read. The
// tables are read before the processes are asked about, so a process may end in between:
// given the look before, such a process keeps the start time and name it had there.
std::optional<LiveSnapshot> TakeLiveSnapshot(EndpointSource& endpoints, ProcessSource& processes,
                                             const LiveSnapshot* before = nullptr);

struct LiveChange {
  enum class Kind { kNew, kClosed, kState };
  Kind kind = Kind::kNew;
  LiveSocket socket;           // as it is now (kClosed: as it was last seen)
  uint32_t previousState = 0;  // kState only
  friend bool operator==(const LiveChange&, const LiveChange&) = default;
};

// What changed between two looks: sockets that appeared, that went, and TCP connections whose
// state moved. Closed first, then new, then state changes, each in socket order.
std::vector<LiveChange> DiffLiveSnapshots(const LiveSnapshot& before, const LiveSnapshot& after);

// One line for a change, after the time given:
// "12:00:01 new    tcp 812 sshd 10.0.0.1:22 10.0.0.9:50122 ESTAB".
std::string LiveChangeLine(const LiveChange& change, std::string_view time);

}  // namespace kalvoran
