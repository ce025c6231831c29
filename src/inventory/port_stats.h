#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "seams/endpoint_source.h"

namespace kalvoran {

struct PortStatsEntry {
  uint32_t pid = 0;
  uint32_t tcpCount = 0;         // listening TCP rows
  uint32_t udpCount = 0;         // UDP rows
  uint32_t connectionCount = 0;  // TCP rows in any other state
  friend bool operator==(const PortStatsEntry&, const PortStatsEntry&) = default;
};

// One count record per owning process, in order of first appearance. It has room for every
// owner: a busy machine runs more than a thousand processes, and a table that stopped at some
// number would drop the counts of whichever owners came after it.
class PortStatsTable {
 public:
  void Clear();
  // Index of the entry for pid, or -1.
  int FindProcessStatsIndex(uint32_t pid) const;
  // The entry for pid, appended with zero counts when it is new.
  PortStatsEntry& FindOrAppend(uint32_t pid);
  PortStatsEntry* Find(uint32_t pid);

  const std::vector<PortStatsEntry>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<PortStatsEntry> entries_;
  std::unordered_map<uint32_t, int> indexByPid_;
};

// Rebuilds the table from both owner tables: raw row counts, TCP owners first, then new UDP
// owners. A failed TCP fetch leaves the table empty and the UDP table unread.
void BuildProcessPortStats(EndpointFetch& fetch, PortStatsTable& stats);

}  // namespace kalvoran
