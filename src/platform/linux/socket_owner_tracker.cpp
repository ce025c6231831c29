#include "platform/linux/socket_owner_tracker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "platform/linux/proc_process.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Tables read in the first step of a search for an unplaced socket; each further step reads
// twice as many, so a search that stops early stays small and one that must read most tables
// soon reads them in parallel.
constexpr std::size_t kFirstSearchBatch = 32;

bool Contains(const std::vector<uint64_t>& sorted, uint64_t inode) {
  return std::binary_search(sorted.begin(), sorted.end(), inode);
}

// Sorts socket inodes byte by byte, least significant first, skipping the bytes they all share:
// a table's tens of thousands of inodes, seldom above 32 bits, take a few passes at every claim
// instead of a comparison sort.
void SortInodes(std::vector<uint64_t>& inodes) {
  uint64_t any = 0;
  uint64_t all = ~uint64_t{0};
  for (const uint64_t inode : inodes) {
    any |= inode;
    all &= inode;
  }
  const uint64_t varying = any ^ all;
  std::vector<uint64_t> sorted(inodes.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((varying >> shift) & 0xff) == 0) {
      continue;
    }
    std::array<std::size_t, 257> starts{};
    for (const uint64_t inode : inodes) {
      ++starts[((inode >> shift) & 0xff) + 1];
    }
    for (std::size_t digit = 1; digit < starts.size(); ++digit) {
      starts[digit] += starts[digit - 1];
    }
    for (const uint64_t inode : inodes) {
      sorted[starts[(inode >> shift) & 0xff]++] = inode;
    }
    inodes.swap(sorted);
  }
}

// What the first sorted listing has and the second has not.
std::vector<uint64_t> Difference(const std::vector<uint64_t>& before,
                                 const std::vector<uint64_t>& after) {
  std::vector<uint64_t> gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  return gone;
}

// At most this many descriptors are read in a look for unplaced sockets beside their kin; where
// more share their ends, listing the table again costs less.
constexpr std::size_t kMaxKinDescriptors = 1024;

// A socket's ends as keys: its local end, and its remote end where it has one. Two keys that
// match by accident only cost a descriptor read.
std::array<uint64_t, 2> EndKeys(const SocketRow& socket) {
  const auto key = [&socket](uint32_t address, const Ipv6Address& address6, uint32_t port) {
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    mix(static_cast<uint64_t>(socket.family));
    mix(port);
    if (socket.family == IpFamily::kIpv4) {
      mix(address);
    } else {
      for (const uint8_t byte : address6.bytes) {
        mix(byte);
      }
      mix(address6.scopeId);
    }
    return hash | 1;  // never 0, which stands for no end
  };
  return {
      key(socket.localAddr, socket.localAddr6, socket.localPort),
      socket.remotePort == 0 ? 0 : key(socket.remoteAddr, socket.remoteAddr6, socket.remotePort)};
}

// True when the kernel says every one of the given sockets is closed now.
bool AllClosed(const std::unordered_set<uint64_t>& inodes, std::span<const SocketRow> listedSockets,
               const SocketOwnerTracker::LookUp& lookUp) {
  std::vector<SocketRow> asked;
  for (const SocketRow& socket : listedSockets) {
    if (inodes.contains(socket.inode)) {
      asked.push_back(socket);
    }
  }
  if (asked.size() != inodes.size()) {
    return false;
  }
  const std::vector<SocketPresence> presence = lookUp(asked);
  return std::all_of(presence.begin(), presence.end(),
                     [](SocketPresence each) { return each == SocketPresence::kClosed; });
}

// The pid procRoot gives this program, from its "self" link; none where procRoot does not list
// us.
std::optional<uint32_t> OwnPidIn(int procFd) {
  char link[16];
  const ssize_t length = ::readlinkat(procFd, "self", link, sizeof link);
  uint32_t pid = 0;
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof link) ||
      std::from_chars(link, link + length, pid).ptr != link + length) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace

SocketOwnerTracker::ChangeSignal SocketOwnerTracker::SignalOfRunningKernel() {
  utsname name{};
  unsigned major = 0;
  unsigned minor = 0;
  if (::uname(&name) != 0 || std::sscanf(name.release, "%u.%u", &major, &minor) != 2) {
    return ChangeSignal::kNone;
  }
  return major > 6 || (major == 6 && minor >= 2) ? ChangeSignal::kDirectorySize
                                                 : ChangeSignal::kNone;
}

SocketOwnerTracker::SocketOwnerTracker(Options options) : options_(std::move(options)) {
  options_.revalidationTicks = std::max<std::size_t>(1, options_.revalidationTicks);
}

SocketOwnerTracker::Look SocketOwnerTracker::LookAt(int procFd, uint32_t pid,
                                                    ChangeSignal signal) const {
  switch (signal) {
    case ChangeSignal::kNone:
      return {};
    case ChangeSignal::kDirectorySize: {
      struct stat entry {};
      if (::fstatat(procFd, ProcPidPath(pid, "fd").c_str(), &entry, 0) != 0) {
        return {};
      }
      // The inode alone would do; its change time guards against inode numbers wrapping round.
      return {Identity{entry.st_ino, static_cast<int64_t>(entry.st_ctim.tv_sec) * 1'000'000'000 +
                                         entry.st_ctim.tv_nsec},
              static_cast<int64_t>(entry.st_size)};
    }
    case ChangeSignal::kEntryCount: {
      int64_t count = EntryCount(procFd, pid);
      // Our own count holds the handle the count itself opened on the directory.
      if (pid == ownPid_ && count > 0) {
        --count;
      }
      return {StartTime(procFd, pid), count};
    }
  }
  return {};
}

std::vector<SocketOwnerTracker::Look> SocketOwnerTracker::LookAtAll(
    int procFd, const std::vector<uint32_t>& pids, ChangeSignal signal) const {
  // One stat per process, spread over threads as a scan of every table would be.
  std::vector<Look> looks(pids.size());
  const auto own = ownPid_ ? std::lower_bound(pids.begin(), pids.end(), *ownPid_) : pids.end();
  const bool listsOwn = own != pids.end() && *own == ownPid_;
  RunInSlices(pids.size(), ScanThreadsFor(pids.size()), [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      if (!listsOwn || pids.begin() + static_cast<std::ptrdiff_t>(i) != own) {
        looks[i] = LookAt(procFd, pids[i], signal);
      }
    }
  });
  // Alone, as our table is read: a count that opens the directory must see no other thread's
  // handle in our table.
  if (listsOwn) {
    looks[static_cast<std::size_t>(own - pids.begin())] = LookAt(procFd, *own, signal);
  }
  return looks;
}

std::optional<SocketOwnerTracker::Identity> SocketOwnerTracker::StartTime(int procFd,
                                                                          uint32_t pid) const {
  const std::optional<std::string> text = ReadSmallFileAt(procFd, ProcPidPath(pid, "stat").c_str());
  if (!text) {
    return std::nullopt;
  }
  const std::optional<ProcStat> stat = ParseProcStat(*text);
  if (!stat) {
    return std::nullopt;
  }
  return Identity{stat->startTime, 0};
}

int64_t SocketOwnerTracker::EntryCount(int procFd, uint32_t pid) const {
  const int dirFd =
      ::openat(procFd, ProcPidPath(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
  if (dir == nullptr) {
    if (dirFd >= 0) {
      ::close(dirFd);
    }
    return -1;
  }
  int64_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    count += entry->d_name[0] == '.' ? 0 : 1;
  }
  ::closedir(dir);
  return count;
}

void SocketOwnerTracker::CountHolders(const std::vector<uint64_t>& inodes, int step) {
  for (const uint64_t inode : inodes) {
    if (step > 0) {
      if (++holderCounts_[inode] == 2) {
        shared_.insert(inode);
      }
      continue;
    }
    const auto found = holderCounts_.find(inode);
    if (--found->second == 1) {
      shared_.erase(inode);
    } else if (found->second == 0) {
      holderCounts_.erase(found);
    }
  }
}

void SocketOwnerTracker::SetInodes(Process& process, std::vector<uint64_t> inodes) {
  if (inodes == process.inodes) {
    return;
  }
  CountHolders(Difference(process.inodes, inodes), -1);
  CountHolders(Difference(inodes, process.inodes), 1);
  process.inodes = std::move(inodes);
  holders_.reset();
}

void SocketOwnerTracker::ForgetAll() {
  processes_.clear();
  holderCounts_.clear();
  shared_.clear();
  holders_.reset();
}

void SocketOwnerTracker::Forget(std::unordered_map<uint32_t, Process>::iterator process) {
  CountHolders(process->second.inodes, -1);
  processes_.erase(process);
  holders_.reset();
}

void SocketOwnerTracker::Read(int procFd, const std::vector<uint32_t>& pids) {
  // Spread over threads by the descriptors they are known to have, not only by their number: a
  // few large tables are worth a second thread as much as many small ones.
  std::size_t descriptors = 0;
  for (const uint32_t pid : pids) {
    const auto found = processes_.find(pid);
    descriptors += found == processes_.end() ? 0 : std::max<int64_t>(0, found->second.changeMark);
  }
  const bool readsOwn = ownPid_ && std::find(pids.begin(), pids.end(), *ownPid_) != pids.end();
  std::vector<uint32_t> others;
  if (readsOwn) {
    std::remove_copy(pids.begin(), pids.end(), std::back_inserter(others), *ownPid_);
  }
  std::vector<ProcessSockets> results =
      ReadProcessSockets(procFd, readsOwn ? others : pids,
                         std::max(ScanThreadsFor(pids.size()), DescriptorThreadsFor(descriptors)));
  if (readsOwn) {
    results.push_back(ReadOwnTableAlone(procFd));
  }
  tablesRead_ += pids.size();
  for (ProcessSockets& result : results) {
    const auto found = processes_.find(result.pid);
    if (found == processes_.end()) {
      continue;
    }
    if (result.status == ProcessSockets::Status::kGone) {
      Forget(found);
      continue;
    }
    Process& process = found->second;
    const bool denied = result.status == ProcessSockets::Status::kDenied;
    if (denied != process.denied) {
      process.denied = denied;
      holders_.reset();
    }
    SetInodes(process, std::move(result.inodes));
    process.descriptors = std::move(result.descriptors);
    process.freed.clear();
    // The count as read, not as seen before the read: a table that changed in between then
    // shows as changed at the next look, in this refresh (ReadTablesChangedSinceRead) or the
    // next.
    if (result.status == ProcessSockets::Status::kRead) {
      process.changeMark = static_cast<int64_t>(result.descriptorCount);
    }
    process.readInTick = tick_;
  }
}

ProcessSockets SocketOwnerTracker::ReadOwnTableAlone(int procFd) const {
  // Other reader threads' handles would be in our table too, and they come and go.
  ProcessSockets own = std::move(ReadProcessSockets(procFd, {*ownPid_}, 1).front());
  if (own.status == ProcessSockets::Status::kRead && own.descriptorCount > 0) {
    --own.descriptorCount;
  }
  return own;
}

void SocketOwnerTracker::ReadSharersOfListed(int procFd) {
  for (;;) {
    std::unordered_set<uint64_t> listedShared;
    for (const uint64_t inode : shared_) {
      if (Contains(lastListed_, inode)) {
        listedShared.insert(inode);
      }
    }
    if (listedShared.empty()) {
      return;
    }
    std::vector<uint32_t> stale;
    for (const auto& [pid, process] : processes_) {
      if (process.readInTick != tick_ &&
          std::any_of(process.inodes.begin(), process.inodes.end(),
                      [&listedShared](uint64_t inode) { return listedShared.contains(inode); })) {
        stale.push_back(pid);
      }
    }
    if (stale.empty()) {
      return;
    }
    std::sort(stale.begin(), stale.end());
    Read(procFd, stale);
  }
}

void SocketOwnerTracker::RereadDescriptors(int procFd, const DescriptorReads& reads) {
  std::vector<std::pair<uint32_t, int>> flat;
  for (const auto& [pid, fds] : reads) {
    for (const int fd : fds) {
      flat.emplace_back(pid, fd);
    }
  }
  std::vector<DescriptorTarget> targets(flat.size());
  RunInSlices(flat.size(), DescriptorThreadsFor(flat.size()),
              [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i) {
                  targets[i] = ReadDescriptor(procFd, flat[i].first, flat[i].second);
                }
              });
  descriptorsRead_ += flat.size();
  std::size_t next = 0;
  for (const auto& [pid, fds] : reads) {
    Process& process = processes_.at(pid);
    for (const int fd : fds) {
      const DescriptorTarget& target = targets[next++];
      std::erase_if(process.descriptors, [fd](const auto& entry) { return entry.first == fd; });
      std::erase(process.freed, fd);
      switch (target.kind) {
        case DescriptorTarget::Kind::kSocket:
          process.descriptors.insert(
              std::lower_bound(process.descriptors.begin(), process.descriptors.end(),
                               std::pair<int, uint64_t>(fd, 0)),
              {fd, target.inode});
          break;
        case DescriptorTarget::Kind::kNone:
          process.freed.push_back(fd);
          break;
        case DescriptorTarget::Kind::kOther:
          break;
      }
    }
    std::vector<uint64_t> inodes;
    inodes.reserve(process.descriptors.size());
    for (const auto& entry : process.descriptors) {
      inodes.push_back(entry.second);
    }
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    SetInodes(process, std::move(inodes));
  }
}

bool SocketOwnerTracker::RereadDescriptorsHolding(int procFd, const std::vector<uint64_t>& closed) {
  if (closed.empty()) {
    return false;
  }
  DescriptorReads reads;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick == tick_) {
      continue;
    }
    std::vector<int> fds;
    for (const auto& [fd, inode] : process.descriptors) {
      if (Contains(closed, inode)) {
        fds.push_back(fd);
      }
    }
    if (!fds.empty()) {
      reads.emplace_back(pid, std::move(fds));
    }
  }
  RereadDescriptors(procFd, reads);
  return !reads.empty();
}

bool SocketOwnerTracker::RereadFreedDescriptors(int procFd) {
  DescriptorReads reads;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick != tick_ && !process.freed.empty()) {
      reads.emplace_back(pid, process.freed);
    }
  }
  RereadDescriptors(procFd, reads);
  return !reads.empty();
}

bool SocketOwnerTracker::RereadKinDescriptors(int procFd,
                                              const std::unordered_set<uint64_t>& unplaced,
                                              std::span<const SocketRow> listedSockets) {
  std::unordered_set<uint64_t> wantedEnds;
  for (const SocketRow& socket : listedSockets) {
    if (unplaced.contains(socket.inode)) {
      for (const uint64_t end : EndKeys(socket)) {
        if (end != 0) {
          wantedEnds.insert(end);
        }
      }
    }
  }
  if (wantedEnds.empty()) {
    return false;
  }
  std::vector<uint64_t> kin;
  for (const SocketRow& socket : listedSockets) {
    // Time-wait leftovers, often most of the table, have no descriptor to read.
    if (socket.inode == 0 || unplaced.contains(socket.inode)) {
      continue;
    }
    const std::array<uint64_t, 2> ends = EndKeys(socket);
    if (wantedEnds.contains(ends[0]) || (ends[1] != 0 && wantedEnds.contains(ends[1]))) {
      kin.push_back(socket.inode);
    }
  }
  std::sort(kin.begin(), kin.end());
  kin.erase(std::unique(kin.begin(), kin.end()), kin.end());
  // Only tables not read in this refresh can hold a stale kin.
  DescriptorReads reads;
  std::size_t count = 0;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick == tick_) {
      continue;
    }
    std::vector<int> fds;
    for (const auto& [fd, inode] : process.descriptors) {
      if (Contains(kin, inode)) {
        fds.push_back(fd);
      }
    }
    count += fds.size();
    if (count > kMaxKinDescriptors) {
      return false;
    }
    if (!fds.empty()) {
      reads.emplace_back(pid, std::move(fds));
    }
  }
  RereadDescriptors(procFd, reads);
  return !reads.empty();
}

void SocketOwnerTracker::Refresh() {
  Refresh(ReadProcessIds(options_.procRoot));
}

void SocketOwnerTracker::Refresh(std::optional<std::vector<uint32_t>> listed) {
  ++tick_;
  tablesRead_ = 0;
  descriptorsRead_ = 0;
  lastListed_.clear();
  std::set_union(listedThisTickBy_[0].begin(), listedThisTickBy_[0].end(),
                 listedThisTickBy_[1].begin(), listedThisTickBy_[1].end(),
                 std::back_inserter(lastListed_));
  for (std::size_t table = 0; table < 2; ++table) {
    // A table not claimed in the last refresh keeps the listing it had before.
    if (claimedThisTick_[table]) {
      lastListedBy_[table] = std::move(listedThisTickBy_[table]);
    }
    listedThisTickBy_[table].clear();
    claimedThisTick_[table] = false;
  }
  std::erase_if(orphanSeenInTick_, [this](const auto& entry) { return entry.second + 1 < tick_; });

  UniqueFd procFd(::open(options_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::vector<uint32_t>> pids =
      procFd.Valid() ? std::move(listed) : std::nullopt;
  ownPid_ = procFd.Valid() ? OwnPidIn(procFd.Get()) : std::nullopt;
  if (procReadable_ != pids.has_value()) {
    procReadable_ = pids.has_value();
    holders_.reset();
  }
  if (!pids) {
    ForgetAll();
    return;
  }
  for (auto process = processes_.begin(); process != processes_.end();) {
    const auto next = std::next(process);
    if (!std::binary_search(pids->begin(), pids->end(), process->first)) {
      Forget(process);
    }
    process = next;
  }

  // The slice of tables read again whatever the signals say: a share of them for this refresh,
  // and as many as the time since the last one owes, so that seldom refreshes still come round
  // to every table in time.
  const auto now = options_.clock();
  if (lastRefresh_ && options_.revalidationPeriod.count() > 0) {
    revalidationCredit_ += static_cast<double>(pids->size()) *
                           std::chrono::duration<double>(now - *lastRefresh_).count() /
                           std::chrono::duration<double>(options_.revalidationPeriod).count();
  }
  lastRefresh_ = now;
  // A long pause owes one round at most.
  revalidationCredit_ = std::min(revalidationCredit_, static_cast<double>(pids->size()));
  std::unordered_set<uint32_t> revalidated;
  if (!pids->empty()) {
    const std::size_t byTurns =
        (pids->size() + options_.revalidationTicks - 1) / options_.revalidationTicks;
    const std::size_t count =
        std::min(pids->size(), std::max(byTurns, static_cast<std::size_t>(revalidationCredit_)));
    revalidationCredit_ = std::max(0.0, revalidationCredit_ - static_cast<double>(count));
    auto next = std::lower_bound(pids->begin(), pids->end(), revalidationCursor_);
    for (std::size_t i = 0; i < count; ++i, ++next) {
      if (next == pids->end()) {
        next = pids->begin();
      }
      revalidated.insert(*next);
      revalidationCursor_ = *next + 1;
    }
  }

  // A single look reads every table once; start times and change marks only serve later
  // refreshes.
  if (!options_.forLaterRefreshes) {
    ForgetAll();
    for (const uint32_t pid : *pids) {
      processes_.emplace(pid, Process{});
    }
    Read(procFd.Get(), *pids);
    ReadSharersOfListed(procFd.Get());
    return;
  }

  const std::vector<Look> looks = LookAtAll(procFd.Get(), *pids, options_.signal);

  std::vector<uint32_t> toRead;
  for (std::size_t i = 0; i < pids->size(); ++i) {
    const uint32_t pid = (*pids)[i];
    // An identity we cannot read leaves the process in doubt: its table is read every time,
    // and the read tells whether it is still there.
    const std::optional<Identity> identity = looks[i].identity;
    const auto [entry, isNew] = processes_.try_emplace(pid);
    Process& process = entry->second;
    const int64_t mark = looks[i].mark;
    const bool changed = isNew || !identity || process.denied || *identity != process.identity ||
                         mark < 0 || mark != process.changeMark || revalidated.contains(pid);
    process.identity = identity.value_or(Identity{});
    process.changeMark = mark;
    if (changed) {
      toRead.push_back(pid);
    }
    if (changed && !revalidated.contains(pid)) {
      process.changedInTick = tick_;
    }
  }
  // Every table in doubt is read before anything else is asked: a reused pid's table replaces
  // the old process's sockets, or the process is forgotten if it ended.
  Read(procFd.Get(), toRead);
  ReadSharersOfListed(procFd.Get());
}

std::unordered_set<uint64_t> SocketOwnerTracker::Unplaced(const std::vector<uint64_t>& listed) {
  std::unordered_set<uint64_t> unplaced;
  for (const uint64_t inode : listed) {
    if (inode == 0 || holderCounts_.contains(inode)) {
      continue;
    }
    const auto orphan = orphanSeenInTick_.find(inode);
    if (orphan != orphanSeenInTick_.end()) {
      orphan->second = tick_;
      continue;
    }
    unplaced.insert(inode);
  }
  return unplaced;
}

bool SocketOwnerTracker::Claim(const std::vector<uint64_t>& listedInodes, SocketProtocol protocol,
                               const std::function<std::vector<uint64_t>()>& relist,
                               std::span<const SocketRow> listedSockets) {
  // Time-wait leftovers, often most of the table, have no inode and no holder.
  std::vector<uint64_t> listed;
  listed.reserve(listedInodes.size());
  std::copy_if(listedInodes.begin(), listedInodes.end(), std::back_inserter(listed),
               [](uint64_t inode) { return inode != 0; });
  SortInodes(listed);
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  const std::size_t table = protocol == SocketProtocol::kTcp ? 0 : 1;
  std::vector<uint64_t>& listedByTable = listedThisTickBy_[table];
  const auto middle = static_cast<std::ptrdiff_t>(listedByTable.size());
  listedByTable.insert(listedByTable.end(), listed.begin(), listed.end());
  std::inplace_merge(listedByTable.begin(), listedByTable.begin() + middle, listedByTable.end());
  listedByTable.erase(std::unique(listedByTable.begin(), listedByTable.end()), listedByTable.end());
  claimedThisTick_[table] = true;
  foundClosed_.clear();
  if (!procReadable_) {
    return false;
  }
  UniqueFd procFd(::open(options_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd.Valid()) {
    return false;
  }
  bool readAny =
      RereadDescriptorsHolding(procFd.Get(), Difference(lastListedBy_[table], listedByTable));
  std::unordered_set<uint64_t> unplaced = Unplaced(listed);
  // A descriptor found closed a moment after its socket left is most likely taken by one of
  // these: where a socket was opened just after an earlier read.
  if (!unplaced.empty() && RereadFreedDescriptors(procFd.Get())) {
    readAny = true;
    unplaced = Unplaced(listed);
  }
  // A socket closed while the table was listed may be listed beside the one that took its
  // descriptor, and that one most often shares an end with it: the same peer reached again, or
  // the same listener accepting again.
  if (!unplaced.empty() && RereadKinDescriptors(procFd.Get(), unplaced, listedSockets)) {
    readAny = true;
    unplaced = Unplaced(listed);
  }
  // What is left is most often sockets closed since they were listed, which the kernel confirms
  // one by one for less than a second listing.
  if (!unplaced.empty() && protocol == SocketProtocol::kTcp &&
      AllClosed(unplaced, listedSockets, options_.lookUp)) {
    foundClosed_.assign(unplaced.begin(), unplaced.end());
    unplaced.clear();
  }
  // The listing that tells which unplaced sockets are still open must come after every read
  // that looked for them: a socket whose holder was read before it opened it is listed and
  // found in no table, and a listing taken before that holder's read would keep it.
  bool listingStale = true;
  // The kernel's table is read in parts, so a socket closed during the read can be listed beside
  // the one that took its descriptor. A second listing shows which of them were closed; their
  // descriptors are read again, and what the second listing no longer has needs no holder.
  const auto listAgain = [&] {
    std::vector<uint64_t> again = relist();
    std::sort(again.begin(), again.end());
    readAny = RereadDescriptorsHolding(procFd.Get(), Difference(listedByTable, again)) || readAny;
    unplaced = Unplaced(listed);
    std::erase_if(unplaced, [&](uint64_t inode) {
      if (Contains(again, inode)) {
        return false;
      }
      foundClosed_.push_back(inode);
      return true;
    });
    listingStale = false;
  };
  if (!unplaced.empty() && relist) {
    listAgain();
  }
  // A table read earlier in this refresh that changed since is where a socket opened after
  // that read is, far more often than in any table not read yet: looked at first, with the
  // tables this refresh found changed, whose count may be back where it was (a socket closed
  // and another opened at its number).
  const auto readChanged = [&](bool alsoChangedOnes) {
    if (!unplaced.empty() && ReadTablesChangedSinceRead(procFd.Get(), alsoChangedOnes)) {
      readAny = true;
      listingStale = true;
      unplaced = Unplaced(listed);
    }
  };
  readChanged(true);

  // Newer processes first: a socket that appeared unseen most likely belongs to one of them.
  std::vector<uint32_t> candidates;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick != tick_ && !process.denied) {
      candidates.push_back(pid);
    }
  }
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  std::size_t batchSize = kFirstSearchBatch;
  bool searched = false;
  for (std::size_t first = 0; first < candidates.size() && !unplaced.empty();
       first += batchSize, batchSize *= 2) {
    const std::vector<uint32_t> batch(
        candidates.begin() + static_cast<std::ptrdiff_t>(first),
        candidates.begin() +
            static_cast<std::ptrdiff_t>(std::min(candidates.size(), first + batchSize)));
    Read(procFd.Get(), batch);
    readAny = true;
    listingStale = true;
    searched = true;
    // Looked at again as a whole: a table read may also show that a listed socket's only known
    // holder let go of it, which sends the search on for its new holder.
    unplaced = Unplaced(listed);
  }
  // The tables the search read may have changed while it read the others.
  if (searched) {
    readChanged(false);
  }
  if (!unplaced.empty() && relist && listingStale) {
    listAgain();
  }
  for (const uint64_t inode : unplaced) {
    orphanSeenInTick_[inode] = tick_;
  }
  return readAny;
}

bool SocketOwnerTracker::ReadTablesChangedSinceRead(int procFd, bool alsoChangedOnes) {
  std::vector<uint32_t> readBefore;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick == tick_ && !process.denied) {
      readBefore.push_back(pid);
    }
  }
  std::sort(readBefore.begin(), readBefore.end());
  // Counted even where no count tells a change between refreshes: what one read again here
  // costs is the whole table.
  const std::vector<Look> looks = LookAtAll(
      procFd, readBefore,
      options_.signal == ChangeSignal::kNone ? ChangeSignal::kEntryCount : options_.signal);
  std::vector<uint32_t> toRead;
  for (std::size_t i = 0; i < readBefore.size(); ++i) {
    const Process& process = processes_.at(readBefore[i]);
    if (looks[i].mark != process.changeMark ||
        (alsoChangedOnes && process.changedInTick == tick_)) {
      toRead.push_back(readBefore[i]);
    }
  }
  // Processes started since the refresh listed them: a one-time look knows of no other chance
  // to find their sockets.
  if (const std::optional<std::vector<uint32_t>> pids = ReadProcessIds(options_.procRoot)) {
    for (const uint32_t pid : *pids) {
      if (processes_.try_emplace(pid).second) {
        toRead.push_back(pid);
      }
    }
  }
  std::sort(toRead.begin(), toRead.end());
  Read(procFd, toRead);
  return !toRead.empty();
}

SocketHolders SocketOwnerTracker::Holders() const {
  if (holders_) {
    return *holders_;
  }
  SocketHolders& holders = holders_.emplace();
  holders.complete = procReadable_;
  std::size_t total = 0;
  for (const auto& [pid, process] : processes_) {
    total += process.inodes.size();
  }
  holders.inodePid.reserve(total);
  for (const auto& [pid, process] : processes_) {
    holders.complete = holders.complete && !process.denied;
    for (const uint64_t inode : process.inodes) {
      holders.inodePid.emplace_back(inode, pid);
    }
  }
  std::sort(holders.inodePid.begin(), holders.inodePid.end());
  holders.Index();
  return holders;
}

std::vector<HeldDescriptor> SocketOwnerTracker::HeldDescriptors() const {
  std::vector<HeldDescriptor> held;
  for (const auto& [pid, process] : processes_) {
    for (const auto& [fd, inode] : process.descriptors) {
      held.push_back({inode, pid, fd});
    }
  }
  return held;
}

}  // namespace kalvoran
