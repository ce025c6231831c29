/*
 * Finds which processes hold which sockets by following the symlinks in each process's fd
 * directory under a proc root. ReadProcessSockets returns one result per process, in the order of
 * the pids given, while ScanSocketHolders merges everything into one list of (inode, pid) pairs
 * sorted for lookup. Both split the pids into slices for a few threads, and each thread writes
 * only to its own results, so no locks are needed, but the threads must have ended before the
 * results are read. SocketHolders::Index must run on the sorted pairs, since Holders trusts the
 * positions it stored.
 */
#include "platform/linux/socket_owners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/linux/proc_process.h"
#include "sysutil/unique_fd.h"
#include "sysutil/work_threads.h"

namespace kalvoran {
namespace {

using InodePid = std::pair<uint64_t, uint32_t>;

// Below this many processes a second thread costs more than it saves.
constexpr std::size_t kProcessesPerExtraThread = 128;
// The same for single descriptors, each a readlink of its own.
constexpr std::size_t kDescriptorsPerExtraThread = 128;
constexpr unsigned kMaxScanThreads = 4;

// The whole name has to be a number: "12a" stops the parse at the letter, and a value too large
// for 32 bits reports an error, so both give nullopt.
std::optional<uint32_t> ParsePid(const char* name) {
  uint32_t pid = 0;
  const char* end = name + std::strlen(name);
  const auto [stop, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || stop != end || name == end) {
    return std::nullopt;
  }
  return pid;
}

// "socket:[12345]" -> 12345
std::optional<uint64_t> SocketInode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  // The shortest link accepted is ten characters, such as "socket:[7]"; "socket:[]" has nine and
  // is refused here, before any number is parsed.
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix ||
      link.back() != ']') {
    return std::nullopt;
  }
  uint64_t inode = 0;
  const char* first = link.data() + kPrefix.size();
  const char* last = link.data() + link.size() - 1;
  const auto [stop, error] = std::from_chars(first, last, inode);
  if (error != std::errc() || stop != last) {
    return std::nullopt;
  }
  return inode;
}

// The slot of SocketHolders::firstByInode where the search for an inode starts (slots: a power
// of two). Fibonacci hashing: inodes are handed out in steps, which its top bits spread evenly.
std::size_t SlotOf(uint64_t inode, std::size_t slots) {
  const auto bits = static_cast<unsigned>(std::countr_zero(slots));
  // With 16 slots, bits is 4 and the shift by 60 leaves the top four bits, a slot from 0 to 15. A
  // single slot would mean a shift by 64, which is undefined, hence the separate case.
  return bits == 0 ? 0 : static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// What one thread gathers. `complete` turns false once a process in its slice refused to be read,
// while the pairs found so far are kept.
struct ScanPart {
  std::vector<InodePid> pairs;
  bool complete = true;
};

// Appends the socket inodes of one process's table to `inodes`, and when asked which descriptor
// holds each and how many descriptors there are to `detail`; the status says whether the table
// could be read.
ProcessSockets::Status ReadSocketInodes(int procFd, uint32_t pid, std::vector<uint64_t>& inodes,
                                        ProcessSockets* detail) {
  const int dirFd =
      ::openat(procFd, ProcPidPath(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    // ENOENT/ESRCH: the process ended, which is no error. EACCES: we may not look.
    return errno == EACCES || errno == EPERM ? ProcessSockets::Status::kDenied
                                             : ProcessSockets::Status::kGone;
  }
  // On success the stream owns dirFd, and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return ProcessSockets::Status::kGone;
  }
  // Room enough for a socket link, which is at most 29 characters: the prefix, 20 digits and the
  // bracket. readlinkat cuts longer targets without saying so, so a result that fills the buffer
  // is skipped below.
  char link[64];
  // A table whose entries are listed but may not be followed (the directory readable but not
  // searchable, or a security module's refusal, which even root meets) hides its sockets as
  // surely as one that cannot be opened.
  bool denied = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    if (detail != nullptr) {
      // Counted before the link is read, so files, pipes and descriptors closed in the meantime
      // count as well as sockets.
      ++detail->descriptorCount;
    }
    const ssize_t length = ::readlinkat(dirFd, entry->d_name, link, sizeof link);
    if (length < 0 && (errno == EACCES || errno == EPERM)) {
      denied = true;
    }
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link)) {
      continue;
    }
    if (const auto inode = SocketInode(std::string_view(link, static_cast<std::size_t>(length)))) {
      inodes.push_back(*inode);
      if (detail != nullptr) {
        detail->descriptors.emplace_back(std::atoi(entry->d_name), *inode);
      }
    }
  }
  ::closedir(dir);
  return denied ? ProcessSockets::Status::kDenied : ProcessSockets::Status::kRead;
}

// A process that has ended adds nothing and leaves the scan complete; a denied one marks it
// incomplete, but the sockets that could still be read are added.
void ScanProcess(int procFd, uint32_t pid, ScanPart& part) {
  std::vector<uint64_t> inodes;
  if (ReadSocketInodes(procFd, pid, inodes, nullptr) == ProcessSockets::Status::kDenied) {
    part.complete = false;
  }
  // Descriptors duplicated within one process name the same socket once.
  std::sort(inodes.begin(), inodes.end());
  inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
  for (const uint64_t inode : inodes) {
    part.pairs.emplace_back(inode, pid);
  }
}

// `out` points at the results for the same pids. Descriptors keep duplicates while inodes do not:
// if 3 and 5 both name socket 900, descriptors holds (3, 900) and (5, 900), and inodes holds 900
// once.
void ReadSlice(int procFd, const uint32_t* first, ProcessSockets* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i].pid = first[i];
    out[i].status = ReadSocketInodes(procFd, first[i], out[i].inodes, &out[i]);
    std::sort(out[i].descriptors.begin(), out[i].descriptors.end());
    std::sort(out[i].inodes.begin(), out[i].inodes.end());
    out[i].inodes.erase(std::unique(out[i].inodes.begin(), out[i].inodes.end()),
                        out[i].inodes.end());
  }
}

void ScanSlice(int procFd, const uint32_t* first, const uint32_t* last, ScanPart& part) {
  for (const uint32_t* pid = first; pid != last; ++pid) {
    ScanProcess(procFd, *pid, part);
  }
}

}  // namespace

// 127 processes ask for one thread, 128 for two, and 384 or more for four; WorkThreads then
// settles the number.
std::size_t ScanThreadsFor(std::size_t processes) {
  return WorkThreads(
      std::min<std::size_t>(processes / kProcessesPerExtraThread + 1, kMaxScanThreads));
}

std::size_t DescriptorThreadsFor(std::size_t descriptors) {
  return WorkThreads(
      std::min<std::size_t>(descriptors / kDescriptorsPerExtraThread + 1, kMaxScanThreads));
}

// Five items on four threads make slices of two: [0,2), [2,4), [4,5) and the empty [5,5), so
// `work` must accept an empty range. It runs on several threads at once, the last slice on the
// caller's. The helpers are joined when the vector is destroyed, so all work is done on return.
void RunInSlices(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t, std::size_t)>& work) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(1, count));
  const std::size_t slice = (count + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t i = 0; i < threads; ++i) {
    const std::size_t first = std::min(count, i * slice);
    const std::size_t last = std::min(count, (i + 1) * slice);
    if (i + 1 == threads) {
      work(first, last);
      continue;
    }
    try {
      helpers.emplace_back(work, first, last);
    } catch (const std::system_error&) {
      // When no thread can be started, the caller does this slice itself: slower, but no item is
      // skipped.
      work(first, last);
    }
  }
}

// Needs inodePid sorted, so that the pairs of one inode are adjacent. The table stores positions,
// so it has to be built again after any change to inodePid.
void SocketHolders::Index() {
  std::size_t inodes = 0;
  for (std::size_t i = 0; i < inodePid.size(); ++i) {
    inodes += i == 0 || inodePid[i].first != inodePid[i - 1].first ? 1 : 0;
  }
  // At most half full, so that a search seldom steps past a second slot.
  firstByInode.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * inodes)), 0);
  // The size is a power of two, so the mask wraps a search around: with 16 slots, slot 15 is
  // followed by slot 0.
  const std::size_t mask = firstByInode.size() - 1;
  for (std::size_t i = 0; i < inodePid.size(); ++i) {
    if (i > 0 && inodePid[i].first == inodePid[i - 1].first) {
      continue;
    }
    std::size_t slot = SlotOf(inodePid[i].first, firstByInode.size());
    while (firstByInode[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    // Stores the position plus one, because zero marks a free slot; only the first pair of each
    // inode is entered.
    firstByInode[slot] = static_cast<uint32_t>(i + 1);
  }
}

// Returns a half-open range pointing into inodePid, empty when nobody holds the inode. Without an
// index it falls back to binary search, where pid 0 sorts ahead of any real holder.
std::pair<const InodePid*, const InodePid*> SocketHolders::Holders(uint64_t inode) const {
  const InodePid* const end = inodePid.data() + inodePid.size();
  const InodePid* first = end;
  if (firstByInode.empty()) {
    first = std::lower_bound(inodePid.data(), end, InodePid{inode, 0});
  } else {
    const std::size_t mask = firstByInode.size() - 1;
    // A free slot ends the search: Index would have placed the inode there or earlier, and entries
    // are never removed one by one.
    for (std::size_t slot = SlotOf(inode, firstByInode.size()); firstByInode[slot] != 0;
         slot = (slot + 1) & mask) {
      if (inodePid[firstByInode[slot] - 1].first == inode) {
        first = inodePid.data() + firstByInode[slot] - 1;
        break;
      }
    }
  }
  // The few holders of a shared socket are stepped over rather than searched for again.
  const InodePid* last = first;
  while (last != end && last->first == inode) {
    ++last;
  }
  return {first, last};
}

// A link that can't be read gives the default target, whether the descriptor was closed, the
// process ended or access was refused. A link too long for the buffer can't be a socket and counts
// as kOther.
DescriptorTarget ReadDescriptor(int procFd, uint32_t pid, int fd) {
  char link[64];
  const ssize_t length =
      ::readlinkat(procFd, ProcPidPath(pid, "fd", fd).c_str(), link, sizeof link);
  if (length <= 0) {
    return {};
  }
  if (length < static_cast<ssize_t>(sizeof link)) {
    if (const auto inode = SocketInode(std::string_view(link, static_cast<std::size_t>(length)))) {
      return {DescriptorTarget::Kind::kSocket, *inode};
    }
  }
  return {DescriptorTarget::Kind::kOther, 0};
}

// Gives nullopt when the directory can't be opened, which a caller can tell from an empty list;
// ListProcessIds turns both into an empty list. Pids come back ascending.
std::optional<std::vector<uint32_t>> ReadProcessIds(const std::string& procRoot) {
  std::vector<uint32_t> pids;
  DIR* dir = ::opendir(procRoot.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
      continue;
    }
    if (const auto pid = ParsePid(entry->d_name)) {
      pids.push_back(*pid);
    }
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<uint32_t> ListProcessIds(const std::string& procRoot) {
  return ReadProcessIds(procRoot).value_or(std::vector<uint32_t>());
}

std::vector<ProcessSockets> ReadProcessSockets(int procFd, const std::vector<uint32_t>& pids,
                                               std::size_t threads) {
  // Sized before any thread starts, so the pointers handed to the slices stay valid. Zero threads
  // means choose by the number of pids.
  std::vector<ProcessSockets> results(pids.size());
  RunInSlices(pids.size(), threads == 0 ? ScanThreadsFor(pids.size()) : threads,
              [&](std::size_t first, std::size_t last) {
                ReadSlice(procFd, pids.data() + first, results.data() + first, last - first);
              });
  return results;
}

// `complete` is false when procRoot can't be opened or any process was denied, so a socket without
// a holder may then belong to a process that was not readable. With onlyPid, other holders of a
// shared socket are not listed.
SocketHolders ScanSocketHolders(const std::string& procRoot, std::optional<uint32_t> onlyPid) {
  SocketHolders holders;
  UniqueFd procFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd.Valid()) {
    holders.complete = false;
    return holders;
  }
  const std::vector<uint32_t> pids =
      onlyPid ? std::vector<uint32_t>{*onlyPid} : ListProcessIds(procRoot);

  const std::size_t threads = ScanThreadsFor(pids.size());
  // Declared before the helpers, which keep references into it, and never resized while they run.
  std::vector<ScanPart> parts(threads);
  std::vector<std::jthread> helpers;
  const std::size_t slice = (pids.size() + threads - 1) / threads;
  for (std::size_t i = 0; i < threads; ++i) {
    const uint32_t* first = pids.data() + std::min(pids.size(), i * slice);
    const uint32_t* last = pids.data() + std::min(pids.size(), (i + 1) * slice);
    if (i + 1 == threads) {
      ScanSlice(procFd.Get(), first, last, parts[i]);
    } else {
      try {
        helpers.emplace_back(ScanSlice, procFd.Get(), first, last, std::ref(parts[i]));
      } catch (const std::system_error&) {
        ScanSlice(procFd.Get(), first, last, parts[i]);
      }
    }
  }
  // Joins every helper. Without it the loops below would read parts that are still being written.
  helpers.clear();

  std::size_t total = 0;
  for (const ScanPart& part : parts) {
    total += part.pairs.size();
    holders.complete = holders.complete && part.complete;
  }
  holders.inodePid.reserve(total);
  for (const ScanPart& part : parts) {
    holders.inodePid.insert(holders.inodePid.end(), part.pairs.begin(), part.pairs.end());
  }
  // Brings the parts together by inode, then pid: socket 900 held by 40 and 7 becomes (900, 7),
  // (900, 40). Index and Holders both rely on this order.
  std::sort(holders.inodePid.begin(), holders.inodePid.end());
  holders.Index();
  return holders;
}

}  // namespace kalvoran
