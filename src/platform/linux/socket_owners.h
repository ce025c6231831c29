#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvoran {

// Which processes hold which socket inodes, from the descriptor tables under /proc.
struct SocketHolders {
  // (inode, pid) pairs, sorted and without repeats: a socket held twice by one process is one
  // pair, a socket shared by several processes one pair per process.
  std::vector<std::pair<uint64_t, uint32_t>> inodePid;
  // False when some process's table could not be read (another user's, without privilege): an
  // unclaimed socket may then belong to a process we could not look into.
  bool complete = true;

  // Where each inode's first pair lies (its position + 1, 0 for a free slot), by a hash of the
  // inode: Index fills it once inodePid is complete, and Holders then finds an inode in about one
  // step instead of a search. The holders are asked about every listed socket, tens of
  // thousands at every live look. Empty until Index runs; a change to inodePid needs Index again.
  std::vector<uint32_t> firstByInode;

  void Index();
  // The holders of one inode, in ascending pid order.
  std::pair<const std::pair<uint64_t, uint32_t>*, const std::pair<uint64_t, uint32_t>*> Holders(
      uint64_t inode) const;
};

// Reads the descriptor tables of every process under procRoot, or of one process only. A
// process that ends while it is read is simply left out.
SocketHolders ScanSocketHolders(const std::string& procRoot, std::optional<uint32_t> onlyPid);

// The socket inodes one process's descriptor table names, sorted and without repeats; which
// descriptor holds which, (descriptor, inode) in descriptor order; and how many descriptors
// the table had, sockets or not.
struct ProcessSockets {
  enum class Status { kRead, kGone, kDenied };
  uint32_t pid = 0;
  Status status = Status::kGone;
  std::vector<uint64_t> inodes;
  std::vector<std::pair<int, uint64_t>> descriptors;
  std::size_t descriptorCount = 0;
};

// Reads the descriptor tables of the given processes (procFd: an open procRoot), in parallel
// when there are many (over the given number of threads, by default ScanThreadsFor the number of
// processes); one result per pid, in the order given.
std::vector<ProcessSockets> ReadProcessSockets(int procFd, const std::vector<uint32_t>& pids,
                                               std::size_t threads = 0);

// What one descriptor of one process names now: a socket (its inode), something else, or
// nothing (the descriptor is closed, or the process ended or may not be looked into).
struct DescriptorTarget {
  enum class Kind { kNone, kOther, kSocket };
  Kind kind = Kind::kNone;
  uint64_t inode = 0;
};
DescriptorTarget ReadDescriptor(int procFd, uint32_t pid, int fd);

// One descriptor of one process that holds a socket, as its table was last read.
struct HeldDescriptor {
  uint64_t inode = 0;
  uint32_t pid = 0;
  int fd = -1;
};

// How many threads a look at every one of so many processes is spread over.
std::size_t ScanThreadsFor(std::size_t processes);
// How many threads reading so many single descriptors is spread over.
std::size_t DescriptorThreadsFor(std::size_t descriptors);

// Runs work(first, last) over the indices [0, count) in as many contiguous slices as threads,
// the last slice on the calling thread, and returns once every slice is done. A slice whose
// thread cannot be started runs on the calling thread.
void RunInSlices(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t, std::size_t)>& work);

// The pids under procRoot in ascending order (numeric directory names only); nullopt when
// procRoot cannot be read.
std::optional<std::vector<uint32_t>> ReadProcessIds(const std::string& procRoot);
// As ReadProcessIds, with an unreadable procRoot giving no pids.
std::vector<uint32_t> ListProcessIds(const std::string& procRoot);

}  // namespace kalvoran
