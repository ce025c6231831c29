#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tables/port_tables.h"
#include "tables/traffic_figures.h"

namespace kalvoran {

// What one look at a TCP table measured: per process as the sum over its connections, and per
// connection. Sockets the kernel keeps no counters for (UDP, time-wait leftovers) appear nowhere,
// so their cells stay empty rather than showing 0.
struct TrafficLook {
  std::unordered_map<uint32_t, TrafficFigures> processes;
  // Each row's figures by its place in the table measured; none for a row without counters.
  // Keyed only on demand: a look measures every socket of the machine, and the window shows one
  // process's connections.
  std::vector<std::optional<TrafficFigures>> rows;

  // The process's connections in the table measured (tcp), by ConnectionTrafficKey, the table's
  // last where several share one.
  std::unordered_map<std::string, TrafficFigures> ConnectionsOf(const TcpTable& tcp,
                                                                uint32_t pid) const;
};

// The key of a connection: its owner and both ends, as the connections list tells connections
// apart. Made from the row's values, not its texts.
std::string ConnectionTrafficKey(const TcpRow& row);

// Turns the kernel's running byte counters into totals and rates. Each look remembers the
// counters of the sockets it saw; the next look's rate is the growth over the time between.
// A counter that went down belongs to another socket with the same ends: no rate for it then.
class TrafficMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Measures the whole table and remembers it for the next look.
  TrafficLook Look(const TcpTable& tcp, Clock::time_point now);
  // Measures part of the machine (one process's sockets) against the last look, remembering
  // nothing, so the next whole look still has every socket's rate.
  TrafficLook Peek(const TcpTable& tcp, Clock::time_point now) const;

  struct Sample {
    SocketTraffic counters;
    Clock::time_point when;
  };
  // A socket's counters as the newest look that listed it saw them, and as the look before saw
  // them: a socket listed once per holder is measured against the same earlier counters in each
  // of its rows. Kept in place from look to look, so that a look allocates nothing for the
  // sockets that stay.
  struct Seen {
    Sample last;
    std::optional<Sample> previous;
  };
  // Sockets by inode; the few the kernel names none for by their ends.
  struct SeenSockets {
    std::unordered_map<uint64_t, Seen> byInode;
    std::unordered_map<std::string, Seen> byEnds;
  };

 private:
  SeenSockets seen_;
};

// "0 B", "512 B", "1.5 KiB", "20.0 MiB": powers of 1024, one decimal past bytes.
std::string HumanBytes(uint64_t bytes);
// The same with "/s"; a fraction of a byte per second shows as "0 B/s".
std::string HumanRate(double bytesPerSecond);

}  // namespace kalvoran
