#include "platform/linux/socket_owner_tracker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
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

std::optional<uint64_t> SocketOwnerTracker::StartTime(int procFd, uint32_t pid) const {
  char path[32];
  std::snprintf(path, sizeof path, "%u/stat", pid);
  const std::optional<std::string> text = ReadSmallFileAt(procFd, path);
  if (!text) {
    return std::nullopt;
  }
  const std::optional<ProcStat> stat = ParseProcStat(*text);
  if (!stat) {
    return std::nullopt;
  }
  return stat->startTime;
}

int64_t SocketOwnerTracker::ChangeMark(int procFd, uint32_t pid) const {
  char path[32];
  std::snprintf(path, sizeof path, "%u/fd", pid);
  switch (options_.signal) {
    case ChangeSignal::kNone:
      return -1;
    case ChangeSignal::kDirectorySize: {
      struct stat entry {};
      return ::fstatat(procFd, path, &entry, 0) == 0 ? static_cast<int64_t>(entry.st_size) : -1;
    }
    case ChangeSignal::kEntryCount: {
      const int dirFd = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  }
  return -1;
}

void SocketOwnerTracker::Read(int procFd, const std::vector<uint32_t>& pids) {
  std::vector<ProcessSockets> results = ReadProcessSockets(procFd, pids);
  tablesRead_ += pids.size();
  for (ProcessSockets& result : results) {
    const auto found = processes_.find(result.pid);
    if (found == processes_.end()) {
      continue;
    }
    if (result.status == ProcessSockets::Status::kGone) {
      processes_.erase(found);
      continue;
    }
    Process& process = found->second;
    process.denied = result.status == ProcessSockets::Status::kDenied;
    process.inodes = std::move(result.inodes);
    process.readInTick = tick_;
  }
}

void SocketOwnerTracker::ReadSharersOfListed(int procFd) {
  for (;;) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> holders;
    for (const auto& [pid, process] : processes_) {
      for (const uint64_t inode : process.inodes) {
        if (Contains(lastListed_, inode)) {
          holders[inode].push_back(pid);
        }
      }
    }
    std::vector<uint32_t> stale;
    for (const auto& [inode, pids] : holders) {
      if (pids.size() < 2) {
        continue;
      }
      for (const uint32_t pid : pids) {
        if (processes_.at(pid).readInTick != tick_) {
          stale.push_back(pid);
        }
      }
    }
    if (stale.empty()) {
      return;
    }
    std::sort(stale.begin(), stale.end());
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
    Read(procFd, stale);
  }
}

void SocketOwnerTracker::Refresh() {
  ++tick_;
  tablesRead_ = 0;
  std::sort(listedThisTick_.begin(), listedThisTick_.end());
  listedThisTick_.erase(std::unique(listedThisTick_.begin(), listedThisTick_.end()),
                        listedThisTick_.end());
  lastListed_ = std::move(listedThisTick_);
  listedThisTick_.clear();
  std::erase_if(orphanSeenInTick_, [this](const auto& entry) { return entry.second + 1 < tick_; });

  UniqueFd procFd(::open(options_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::vector<uint32_t>> pids =
      procFd.Valid() ? ReadProcessIds(options_.procRoot) : std::nullopt;
  procReadable_ = pids.has_value();
  if (!pids) {
    processes_.clear();
    return;
  }
  std::erase_if(processes_, [&pids](const auto& entry) {
    return !std::binary_search(pids->begin(), pids->end(), entry.first);
  });

  // The slice of tables read again whatever the signals say.
  std::unordered_set<uint32_t> revalidated;
  if (!pids->empty()) {
    const std::size_t count =
        (pids->size() + options_.revalidationTicks - 1) / options_.revalidationTicks;
    auto next = std::lower_bound(pids->begin(), pids->end(), revalidationCursor_);
    for (std::size_t i = 0; i < count; ++i, ++next) {
      if (next == pids->end()) {
        next = pids->begin();
      }
      revalidated.insert(*next);
      revalidationCursor_ = *next + 1;
    }
  }

  std::vector<uint32_t> toRead;
  if (!options_.forLaterRefreshes) {
    for (const uint32_t pid : *pids) {
      Process& process = processes_[pid];
      process.startTime = 0;
      process.changeMark = -1;
      process.inodes.clear();
    }
    Read(procFd.Get(), *pids);
    ReadSharersOfListed(procFd.Get());
    return;
  }
  for (const uint32_t pid : *pids) {
    // A start time we cannot read leaves the process in doubt: its table is read every time,
    // and the read tells whether it is still there.
    const std::optional<uint64_t> startTime = StartTime(procFd.Get(), pid);
    const auto [entry, isNew] = processes_.try_emplace(pid);
    Process& process = entry->second;
    const int64_t mark = ChangeMark(procFd.Get(), pid);
    const bool changed = isNew || !startTime || process.denied || *startTime != process.startTime ||
                         mark < 0 || mark != process.changeMark || revalidated.contains(pid);
    process.startTime = startTime.value_or(0);
    process.changeMark = mark;
    if (changed) {
      // Until it is read, a reused pid must not lend the old process's sockets to the new one.
      process.inodes.clear();
      toRead.push_back(pid);
    }
  }
  Read(procFd.Get(), toRead);
  ReadSharersOfListed(procFd.Get());
}

bool SocketOwnerTracker::Claim(const std::vector<uint64_t>& listedInodes) {
  listedThisTick_.insert(listedThisTick_.end(), listedInodes.begin(), listedInodes.end());
  if (!procReadable_) {
    return false;
  }
  std::unordered_set<uint64_t> held;
  for (const auto& [pid, process] : processes_) {
    held.insert(process.inodes.begin(), process.inodes.end());
  }
  std::unordered_set<uint64_t> unplaced;
  for (const uint64_t inode : listedInodes) {
    if (inode == 0 || held.contains(inode)) {
      continue;
    }
    const auto orphan = orphanSeenInTick_.find(inode);
    if (orphan != orphanSeenInTick_.end()) {
      orphan->second = tick_;
      continue;
    }
    unplaced.insert(inode);
  }
  if (unplaced.empty()) {
    return false;
  }

  // Newer processes first: a socket that appeared unseen most likely belongs to one of them.
  std::vector<uint32_t> candidates;
  for (const auto& [pid, process] : processes_) {
    if (process.readInTick != tick_ && !process.denied) {
      candidates.push_back(pid);
    }
  }
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  UniqueFd procFd(::open(options_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t batchSize = kFirstSearchBatch;
  bool readAny = false;
  for (std::size_t first = 0; first < candidates.size() && !unplaced.empty() && procFd.Valid();
       first += batchSize, batchSize *= 2) {
    const std::vector<uint32_t> batch(
        candidates.begin() + static_cast<std::ptrdiff_t>(first),
        candidates.begin() +
            static_cast<std::ptrdiff_t>(std::min(candidates.size(), first + batchSize)));
    Read(procFd.Get(), batch);
    readAny = true;
    for (const uint32_t pid : batch) {
      const auto found = processes_.find(pid);
      if (found != processes_.end()) {
        for (const uint64_t inode : found->second.inodes) {
          unplaced.erase(inode);
        }
      }
    }
  }
  if (procFd.Valid()) {
    for (const uint64_t inode : unplaced) {
      orphanSeenInTick_[inode] = tick_;
    }
  }
  return readAny;
}

SocketHolders SocketOwnerTracker::Holders() const {
  SocketHolders holders;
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
  return holders;
}

}  // namespace kalvoran
