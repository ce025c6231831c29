#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/socket_owners.h"

namespace kalvoran {

// Keeps which process holds which socket from one refresh to the next, so that a resident
// refresh re-reads only the descriptor tables that can have changed instead of every one:
//
// - processes are known by pid and start time; one that ended is swept, a new one (or a reused
//   pid) is read;
// - a table whose descriptor count changed is read again;
// - a process that shares a listed socket with another is read again, since it may have let go
//   of it without its count changing (fork, then close);
// - a listed socket nobody is known to hold sends us through the tables not yet read this
//   refresh until it is found, or every table has been read;
// - a few tables are read again at every refresh in turn, for what no signal shows (a socket
//   received in place of another descriptor while its sender keeps it).
class SocketOwnerTracker {
 public:
  // How a table's change shows without reading it. kDirectorySize: the size of /proc/PID/fd is
  // its descriptor count (Linux 6.2 and later). kEntryCount: the entries are counted (trees
  // whose directory size means nothing). kNone: every table is read at every refresh.
  enum class ChangeSignal { kDirectorySize, kEntryCount, kNone };
  static ChangeSignal SignalOfRunningKernel();

  struct Options {
    std::string procRoot = "/proc";
    ChangeSignal signal = SignalOfRunningKernel();
    // Every process's table is read at least once in this many refreshes.
    std::size_t revalidationTicks = 32;
    // False where no later refresh will come (a one-time export): what tells a later refresh
    // which tables it may skip (start times, change marks) is then not read at all, and a later
    // refresh, should one come, reads every table again.
    bool forLaterRefreshes = true;
  };

  explicit SocketOwnerTracker(Options options);

  // Brings the known tables up to date: sweeps ended processes, reads new and changed ones.
  void Refresh();
  // Places every socket the kernel lists (their inodes): one nobody is known to hold is looked
  // for in the tables not read in this refresh. True when that read any table, so that the
  // holders may have changed.
  bool Claim(const std::vector<uint64_t>& listedInodes);
  SocketHolders Holders() const;

  // Descriptor tables read since the last Refresh began (Refresh and Claim alike).
  std::size_t TablesRead() const { return tablesRead_; }

 private:
  struct Process {
    uint64_t startTime = 0;
    int64_t changeMark = -1;
    bool denied = false;
    uint64_t readInTick = 0;
    std::vector<uint64_t> inodes;
  };

  std::optional<uint64_t> StartTime(int procFd, uint32_t pid) const;
  int64_t ChangeMark(int procFd, uint32_t pid) const;
  void Read(int procFd, const std::vector<uint32_t>& pids);
  void ReadSharersOfListed(int procFd);

  Options options_;
  std::unordered_map<uint32_t, Process> processes_;
  std::unordered_map<uint64_t, uint64_t> orphanSeenInTick_;
  std::vector<uint64_t> lastListed_;
  std::vector<uint64_t> listedThisTick_;
  uint64_t tick_ = 0;
  uint32_t revalidationCursor_ = 0;
  bool procReadable_ = false;
  std::size_t tablesRead_ = 0;
};

}  // namespace kalvoran
