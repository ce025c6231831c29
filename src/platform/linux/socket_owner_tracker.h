#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/linux/kernel_socket.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/tcp_socket_lookup.h"

namespace kalvoran {

// Keeps which process holds which socket from one refresh to the next, so that a resident
// refresh re-reads only the descriptor tables that can have changed instead of every one:
//
// - processes are known by pid and what tells a later process under the same pid apart (the
//   descriptor directory's inode where the kernel counts descriptors in its size, else the
//   start time); one that ended is swept, a new one (or a reused pid) is read;
// - a table whose descriptor count changed is read again;
// - a process that shares a listed socket with another is read again, since it may have let go
//   of it without its count changing (fork, then close);
// - a descriptor whose socket left the kernel's table since the last refresh was closed, and
//   its number is likely taken again at once (the lowest free number is the next one given
//   out): that one descriptor is read again, not its whole table;
// - a listed socket nobody is known to hold is looked for first in the tables read earlier in
//   this refresh whose count changed since or that it read as changed, and in processes started
//   since the refresh listed them (a socket opened after its holder's table was read), then
//   through the tables not yet read this refresh until it is found, or every table has been
//   read; only a socket that a listing taken after all those reads still shows, and that none
//   of them found, is nobody's;
// - a few tables are read again at every refresh in turn, for what no signal shows (a socket
//   received in place of another descriptor while its sender keeps it, or handed over with
//   neither table's count changing): enough that every table is read within a bounded number
//   of refreshes and a bounded time.
class SocketOwnerTracker {
 public:
  // How a table's change shows without reading it. kDirectorySize: the size of /proc/PID/fd is
  // its descriptor count (Linux 6.2 and later), and the one stat that gives it also tells the
  // process apart from an earlier one under the same pid (a new process gets a new directory
  // inode). kEntryCount: the entries are counted and the process is known by its start time
  // (trees whose directory size and inode mean nothing). kNone: every table is read at every
  // refresh.
  enum class ChangeSignal { kDirectorySize, kEntryCount, kNone };
  static ChangeSignal SignalOfRunningKernel();

  // Asks the kernel whether listed TCP sockets are still open.
  using LookUp = std::function<std::vector<SocketPresence>(std::span<const SocketRow>)>;

  struct Options {
    std::string procRoot = "/proc";
    ChangeSignal signal = SignalOfRunningKernel();
    // Every process's table is read at least once in this many refreshes, and at least once in
    // about this long however seldom they come (zero: by refreshes only): what no signal shows
    // (see above) is seen within the shorter of the two, give or take one refresh.
    std::size_t revalidationTicks = 32;
    std::chrono::steady_clock::duration revalidationPeriod = std::chrono::seconds(10);
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    // False where no later refresh will come (a one-time export): what tells a later refresh
    // which tables it may skip (start times, change marks) is then not read at all, and a later
    // refresh, should one come, reads every table again.
    bool forLaterRefreshes = true;
    LookUp lookUp = LookUpTcpSockets;
  };

  explicit SocketOwnerTracker(Options options);

  // Brings the known tables up to date: sweeps ended processes, reads new and changed ones.
  void Refresh();
  // The same with the processes of procRoot as the caller has just listed them (ascending pids;
  // nullopt when the listing failed), for a caller that needs the listing too.
  void Refresh(std::optional<std::vector<uint32_t>> listed);
  // Places every socket one of the kernel's tables lists (their inodes): one nobody is known to
  // hold is looked for in the tables that changed since this refresh read them, in processes
  // started since, and in the tables not read in this refresh. True when that read anything, so
  // that the holders may have changed. Each table is claimed once per refresh, under its own
  // protocol: what left a table since the last refresh is told by comparing like with like.
  // relist, when given, lists the same table again (inodes only): asked before a search, since
  // a socket closed while the table was read may hide which descriptor took its place, and
  // again after the search when sockets are still left without holder and a table was read
  // since, so that the caller's last listing, which tells which of those are still open, comes
  // after every read.
  // listedSockets, when given, are the listed sockets with their ends, which spare most second
  // listings: a socket nobody is known to hold is looked for first at the descriptors of the
  // sockets that share an end with it (the same peer reached again, the same listener
  // accepting again), and the kernel is asked about the TCP sockets still left over, one by
  // one, whether they closed since the listing.
  bool Claim(const std::vector<uint64_t>& listedInodes,
             SocketProtocol protocol = SocketProtocol::kTcp,
             const std::function<std::vector<uint64_t>()>& relist = nullptr,
             std::span<const SocketRow> listedSockets = {});
  // Kept between calls, and made again only once a read changed who holds what.
  SocketHolders Holders() const;
  // Every socket descriptor of the tables as last read, in no particular order.
  std::vector<HeldDescriptor> HeldDescriptors() const;
  // Sockets the last Claim listed that it found closed since, with no holder: the kernel told
  // so, or a later listing left them out. Nothing to show of them.
  const std::vector<uint64_t>& FoundClosed() const { return foundClosed_; }

  // Descriptor tables read since the last Refresh began (Refresh and Claim alike), and single
  // descriptors read on their own.
  std::size_t TablesRead() const { return tablesRead_; }
  std::size_t DescriptorsRead() const { return descriptorsRead_; }

 private:
  // What tells a process from an earlier one under the same pid: its start time, or its
  // descriptor directory's inode and change time.
  struct Identity {
    uint64_t number = 0;
    int64_t nanoseconds = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  // One look at a process without reading its table.
  struct Look {
    std::optional<Identity> identity;
    int64_t mark = -1;
  };

  struct Process {
    Identity identity;
    int64_t changeMark = -1;
    bool denied = false;
    uint64_t readInTick = 0;
    // The refresh that read the table because the process was new or its table had changed:
    // such a table changes most, and may well be back at the count it was read with.
    uint64_t changedInTick = 0;
    std::vector<uint64_t> inodes;                       // sorted, without repeats
    std::vector<std::pair<int, uint64_t>> descriptors;  // (descriptor, socket inode) by descriptor
    // Descriptors whose socket left while they were found closed: the next socket the process
    // opens most likely takes one of these numbers. Kept until the whole table is read again.
    std::vector<int> freed;
  };

  // Every change to a process's sockets goes through these, which keep the counts of holders
  // below in step.
  void SetInodes(Process& process, std::vector<uint64_t> inodes);
  void Forget(std::unordered_map<uint32_t, Process>::iterator process);
  void ForgetAll();
  void CountHolders(const std::vector<uint64_t>& inodes, int step);

  Look LookAt(int procFd, uint32_t pid, ChangeSignal signal) const;
  // Looks at every process, ours alone and last (see ReadOwnTableAlone).
  std::vector<Look> LookAtAll(int procFd, const std::vector<uint32_t>& pids,
                              ChangeSignal signal) const;
  std::optional<Identity> StartTime(int procFd, uint32_t pid) const;
  int64_t EntryCount(int procFd, uint32_t pid) const;
  void Read(int procFd, const std::vector<uint32_t>& pids);
  // Reads this program's own table with no other read under way, and counts it without the
  // directory handle the read itself holds: the count then matches the next look's, and an
  // unchanged own table is not read again at every refresh.
  ProcessSockets ReadOwnTableAlone(int procFd) const;
  void ReadSharersOfListed(int procFd);
  // Descriptors to read again, by process.
  using DescriptorReads = std::vector<std::pair<uint32_t, std::vector<int>>>;
  void RereadDescriptors(int procFd, const DescriptorReads& reads);
  bool RereadDescriptorsHolding(int procFd, const std::vector<uint64_t>& closed);
  bool RereadFreedDescriptors(int procFd);
  bool RereadKinDescriptors(int procFd, const std::unordered_set<uint64_t>& unplaced,
                            std::span<const SocketRow> listedSockets);
  // Reads again the tables read in this refresh whose descriptor count is no longer the one
  // read, and the tables of processes started since the refresh listed them; with
  // alsoChangedOnes, the tables this refresh read as new or changed too, whatever their count.
  // True when it read any.
  bool ReadTablesChangedSinceRead(int procFd, bool alsoChangedOnes);
  std::unordered_set<uint64_t> Unplaced(const std::vector<uint64_t>& listed);

  Options options_;
  std::unordered_map<uint32_t, Process> processes_;
  // How many known processes hold each socket (only sockets someone holds), and which sockets
  // more than one holds: what tells an unplaced socket and a sharer without looking at every
  // table's sockets.
  std::unordered_map<uint64_t, uint32_t> holderCounts_;
  std::unordered_set<uint64_t> shared_;
  mutable std::optional<SocketHolders> holders_;
  std::unordered_map<uint64_t, uint64_t> orphanSeenInTick_;
  std::vector<uint64_t> foundClosed_;
  // Every table's listing of the last refresh, sorted.
  std::vector<uint64_t> lastListed_;
  // The same by table, without time-wait leftovers, sorted once the table is claimed.
  std::vector<uint64_t> lastListedBy_[2];
  std::vector<uint64_t> listedThisTickBy_[2];
  bool claimedThisTick_[2] = {false, false};
  uint64_t tick_ = 0;
  uint32_t revalidationCursor_ = 0;
  // Tables the time since the last refresh owes the turn, beyond those it read.
  double revalidationCredit_ = 0.0;
  std::optional<std::chrono::steady_clock::time_point> lastRefresh_;
  // This program's pid as procRoot names it; none where procRoot does not list us (a fixture).
  std::optional<uint32_t> ownPid_;
  bool procReadable_ = false;
  std::size_t tablesRead_ = 0;
  std::size_t descriptorsRead_ = 0;
};

}  // namespace kalvoran
