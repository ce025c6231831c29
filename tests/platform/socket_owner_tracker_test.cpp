#include "platform/linux/socket_owner_tracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using Holders = std::map<uint64_t, std::set<uint32_t>>;

// The holders of the listed sockets: what the endpoint tables are built from.
Holders ListedHolders(const SocketHolders& holders, const std::vector<uint64_t>& listed) {
  Holders result;
  for (const uint64_t inode : listed) {
    auto& pids = result[inode];
    const auto [first, last] = holders.Holders(inode);
    for (auto holder = first; holder != last; ++holder) {
      pids.insert(holder->second);
    }
  }
  return result;
}

TEST(SocketHolders, TheIndexFindsWhatASearchFinds) {
  SocketHolders searched;
  // Inodes handed out in steps and far apart, above 32 bits too; some held by several processes.
  std::vector<uint64_t> asked = {0, 2, 999, (uint64_t{1} << 40) + 1, ~uint64_t{0}};
  for (uint64_t i = 0; i < 3000; ++i) {
    const uint64_t inode = i % 3 == 0 ? 1000 + 64 * i : (uint64_t{1} << 33) + 7 * i;
    for (uint32_t pid = 1; pid <= 1 + i % 4; ++pid) {
      searched.inodePid.emplace_back(inode, pid * 10);
    }
    asked.push_back(inode);
    asked.push_back(inode + 1);
  }
  std::sort(searched.inodePid.begin(), searched.inodePid.end());
  SocketHolders indexed = searched;
  indexed.Index();
  ASSERT_FALSE(indexed.firstByInode.empty());
  using Pairs = std::vector<std::pair<uint64_t, uint32_t>>;
  for (const uint64_t inode : asked) {
    const auto [searchFirst, searchLast] = searched.Holders(inode);
    const auto [indexFirst, indexLast] = indexed.Holders(inode);
    ASSERT_EQ(Pairs(indexFirst, indexLast), Pairs(searchFirst, searchLast)) << inode;
  }
  EXPECT_EQ(indexed.Holders(1000).second - indexed.Holders(1000).first, 1);
  EXPECT_EQ(indexed.Holders((uint64_t{1} << 33) + 7 * 7).second -
                indexed.Holders((uint64_t{1} << 33) + 7 * 7).first,
            4);
}

// A fixture process tree mirroring an in-memory model of processes and their descriptors.
// Descriptors are socket inodes; inode 0 stands for a descriptor that is no socket.
class FixtureProc {
 public:
  struct Process {
    uint64_t startTime = 0;
    std::map<int, uint64_t> fds;
  };

  std::string Root() const { return dir_.Str(); }

  void Start(uint32_t pid, uint64_t startTime, std::map<int, uint64_t> fds) {
    End(pid);
    processes_[pid] = {startTime, std::move(fds)};
    dir_.Write(std::to_string(pid) + "/stat", StatText(pid, startTime));
    std::filesystem::create_directories(dir_.Path() / std::to_string(pid) / "fd");
    for (const auto& [fd, inode] : processes_[pid].fds) {
      WriteFd(pid, fd, inode);
    }
  }
  void End(uint32_t pid) {
    processes_.erase(pid);
    std::filesystem::remove_all(dir_.Path() / std::to_string(pid));
  }
  // Opens a descriptor at the lowest free number, as the kernel does.
  int Open(uint32_t pid, uint64_t inode) {
    auto& fds = processes_.at(pid).fds;
    int fd = 0;
    while (fds.contains(fd)) {
      ++fd;
    }
    fds[fd] = inode;
    WriteFd(pid, fd, inode);
    return fd;
  }
  void Close(uint32_t pid, int fd) {
    processes_.at(pid).fds.erase(fd);
    std::filesystem::remove(FdPath(pid, fd));
  }
  // Points an open descriptor somewhere else, as dup2 does: the count stays.
  void Replace(uint32_t pid, int fd, uint64_t inode) {
    Close(pid, fd);
    processes_.at(pid).fds[fd] = inode;
    WriteFd(pid, fd, inode);
  }

  const std::map<uint32_t, Process>& Processes() const { return processes_; }

 private:
  static std::string StatText(uint32_t pid, uint64_t startTime) {
    std::string text = std::to_string(pid) + " (p) S";
    for (int field = 4; field < 22; ++field) {
      text += " 0";
    }
    return text + " " + std::to_string(startTime) + " 0 0\n";
  }
  std::filesystem::path FdPath(uint32_t pid, int fd) const {
    return dir_.Path() / std::to_string(pid) / "fd" / std::to_string(fd);
  }
  void WriteFd(uint32_t pid, int fd, uint64_t inode) {
    const std::string target = inode == 0 ? "/dev/null" : "socket:[" + std::to_string(inode) + "]";
    std::filesystem::create_symlink(target, FdPath(pid, fd));
  }

  testing::TempDir dir_;
  std::map<uint32_t, Process> processes_;
};

// A fixture's sockets are unknown to the kernel: what it is asked about them is answered from
// the given set of sockets still open.
SocketOwnerTracker::LookUp LookUpIn(const std::set<uint64_t>& open) {
  return [&open](std::span<const SocketRow> sockets) {
    std::vector<SocketPresence> presence;
    for (const SocketRow& socket : sockets) {
      presence.push_back(open.contains(socket.inode) ? SocketPresence::kOpen
                                                     : SocketPresence::kClosed);
    }
    return presence;
  };
}

SocketOwnerTracker::Options FixtureOptions(const FixtureProc& proc) {
  static const std::set<uint64_t> kNothingOpen;
  // Tables read in turn by the time between refreshes would depend on how fast the test runs.
  return {.procRoot = proc.Root(),
          .signal = SocketOwnerTracker::ChangeSignal::kEntryCount,
          .revalidationTicks = 1000,
          .revalidationPeriod = {},
          .lookUp = LookUpIn(kNothingOpen)};
}

// A listed TCP socket with made-up ends: a listener on its own port, or a connection from a
// port to another, on the loopback address.
SocketRow WithEnds(uint64_t inode, uint16_t localPort, uint16_t remotePort) {
  return {.state = remotePort == 0 ? 2u : 5u,
          .localAddr = htonl(INADDR_LOOPBACK),
          .localPort = htons(localPort),
          .remoteAddr = remotePort == 0 ? 0 : htonl(INADDR_LOOPBACK),
          .remotePort = htons(remotePort),
          .inode = inode};
}

// Random churn between refreshes: processes start, end, fork and are replaced under a reused pid;
// sockets open and close, move to other processes and are handed over by fork-then-close;
// descriptors are pointed elsewhere in place. After every step the tracked owners of every
// listed socket equal a full scan's, and far fewer tables were read than a full scan reads.
//
// A process that receives a socket in place of another descriptor while its sender keeps it
// changes nothing a refresh can see; only the rotation finds it (tested below), so here a
// process that receives a socket does nothing else in that step.
TEST(SocketOwnerTracker, EqualsFullScanUnderRandomChurn) {
  FixtureProc proc;
  std::mt19937 random(1234);
  uint64_t nextInode = 1000;
  uint64_t nextStart = 1;
  uint32_t nextPid = 100;
  // Sockets the kernel lists: every inet socket still held plus a few that nobody holds.
  std::set<uint64_t> inet;
  std::set<uint64_t> kernelOnly = {7, 8};
  const auto newSocket = [&](bool listed) {
    const uint64_t inode = nextInode++;
    if (listed) {
      inet.insert(inode);
    }
    return inode;
  };
  for (int i = 0; i < 40; ++i) {
    std::map<int, uint64_t> fds{{0, 0}, {1, 0}, {2, newSocket(false)}};
    for (int s = 3; s < 3 + i % 5; ++s) {
      fds[s] = newSocket(true);
    }
    proc.Start(nextPid++, nextStart++, fds);
  }

  // Sockets share ends often, so that unplaced ones are looked for beside their kin.
  std::set<uint64_t> open;
  SocketOwnerTracker::Options options = FixtureOptions(proc);
  options.lookUp = LookUpIn(open);
  SocketOwnerTracker tracker(options);
  std::size_t tablesReadInSteps = 0;
  std::size_t tablesInSteps = 0;
  for (int step = 0; step < 400; ++step) {
    std::set<uint32_t> receivers;
    const int operations = 1 + static_cast<int>(random() % 4);
    for (int op = 0; op < operations; ++op) {
      std::vector<uint32_t> pids;
      for (const auto& [pid, process] : proc.Processes()) {
        if (!receivers.contains(pid)) {
          pids.push_back(pid);
        }
      }
      if (pids.size() < 2) {
        break;
      }
      const uint32_t pid = pids[random() % pids.size()];
      const auto& fds = proc.Processes().at(pid).fds;
      std::vector<int> open;
      for (const auto& entry : fds) {
        open.push_back(entry.first);
      }
      const int fd = open.empty() ? -1 : open[random() % open.size()];
      const uint64_t inode = fd < 0 ? 0 : fds.at(fd);
      switch (random() % 10) {
        case 0:  // a new process
          proc.Start(nextPid++, nextStart++, {{0, 0}, {3, newSocket(true)}});
          break;
        case 1:  // the process ends
          proc.End(pid);
          break;
        case 2:  // its pid is reused by a new process
          proc.Start(pid, nextStart++, {{0, 0}, {1, newSocket(true)}});
          break;
        case 3:
          proc.Open(pid, newSocket(random() % 4 != 0));
          break;
        case 4:
          if (fd >= 0) {
            proc.Close(pid, fd);
          }
          break;
        case 5: {  // fork; half the time the parent then closes what the child took over
          const uint32_t child = nextPid++;
          proc.Start(child, nextStart++, fds);
          if (fd >= 0 && random() % 2 == 0) {
            proc.Close(pid, fd);
          }
          break;
        }
        case 6: {  // a socket handed to another process, which the sender may keep
          const uint32_t receiver = pids[random() % pids.size()];
          if (inode != 0 && receiver != pid) {
            proc.Open(receiver, inode);
            receivers.insert(receiver);
            if (random() % 2 == 0) {
              proc.Close(pid, fd);
            }
          }
          break;
        }
        case 7:  // a descriptor pointed at a file in place
          if (fd >= 0) {
            proc.Replace(pid, fd, 0);
          }
          break;
        case 8:  // a socket closed and another opened in its place
          if (fd >= 0) {
            proc.Replace(pid, fd, newSocket(true));
          }
          break;
        default:  // a kernel socket comes or goes
          if (random() % 2 == 0) {
            kernelOnly.insert(newSocket(false));
          } else if (!kernelOnly.empty()) {
            kernelOnly.erase(kernelOnly.begin());
          }
          break;
      }
    }
    // An inet socket nobody holds any more is gone from the tables.
    std::set<uint64_t> held;
    for (const auto& [pid, process] : proc.Processes()) {
      for (const auto& entry : process.fds) {
        held.insert(entry.second);
      }
    }
    std::erase_if(inet, [&held](uint64_t inode) { return !held.contains(inode); });
    std::vector<uint64_t> listed(inet.begin(), inet.end());
    listed.insert(listed.end(), kernelOnly.begin(), kernelOnly.end());
    open = std::set<uint64_t>(listed.begin(), listed.end());
    std::vector<SocketRow> sockets;
    for (const uint64_t inode : listed) {
      sockets.push_back(WithEnds(inode, static_cast<uint16_t>(1000 + inode % 7),
                                 inode % 4 == 0 ? 0 : static_cast<uint16_t>(2000 + inode % 3)));
    }

    tracker.Refresh();
    tracker.Claim(listed, SocketProtocol::kTcp, nullptr, sockets);
    const SocketHolders tracked = tracker.Holders();
    const SocketHolders full = ScanSocketHolders(proc.Root(), std::nullopt);
    ASSERT_EQ(ListedHolders(tracked, listed), ListedHolders(full, listed)) << "step " << step;
    ASSERT_EQ(tracked.complete, full.complete);
    if (step > 0) {
      tablesReadInSteps += tracker.TablesRead();
      tablesInSteps += proc.Processes().size();
    }
  }
  EXPECT_LT(tablesReadInSteps * 2, tablesInSteps);
}

TEST(SocketOwnerTracker, RereadsOnlyTablesWhoseCountChanged) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 20; ++pid) {
    proc.Start(pid, pid, {{0, 100 + pid}});
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  // Beside the changed tables, each refresh reads one table in turn (20 processes, one round in
  // 1000 refreshes).
  tracker.Refresh();
  EXPECT_EQ(tracker.TablesRead(), 20u);
  tracker.Refresh();
  EXPECT_EQ(tracker.TablesRead(), 1u);
  // A new process, a grown table, and a reused pid whose table is as long as the old one's.
  proc.Open(5, 500);
  proc.Start(21, 21, {{0, 121}});
  proc.Start(7, 99, {{0, 0}});
  tracker.Refresh();
  EXPECT_EQ(tracker.TablesRead(), 4u);
  tracker.Claim({500, 121, 101});
  EXPECT_EQ(tracker.TablesRead(), 4u);
  const SocketHolders holders = tracker.Holders();
  const auto [first, last] = holders.Holders(107);
  EXPECT_EQ(first, last);
}

// One look for a one-time export: the same holders as a tracker kept for later refreshes, and
// should a later refresh come after all, it reads every table again rather than trust marks it
// never took.
TEST(SocketOwnerTracker, SingleLookFindsTheSameHoldersAndTrustsNothingLater) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 20; ++pid) {
    proc.Start(pid, pid, {{0, 100 + pid}, {1, 0}, {2, 200 + pid % 3}});
  }
  const std::vector<uint64_t> listed = {101, 107, 120, 200, 201, 202, 999};
  SocketOwnerTracker watching(FixtureOptions(proc));
  SocketOwnerTracker::Options once = FixtureOptions(proc);
  once.forLaterRefreshes = false;
  SocketOwnerTracker single(once);
  for (SocketOwnerTracker* tracker : {&watching, &single}) {
    tracker->Refresh();
    tracker->Claim(listed);
  }
  EXPECT_EQ(ListedHolders(single.Holders(), listed), ListedHolders(watching.Holders(), listed));
  proc.Start(7, 77, {{0, 999}});
  single.Refresh();
  EXPECT_EQ(single.TablesRead(), 20u);
  single.Claim(listed);
  const SocketHolders holders = single.Holders();
  const auto [first, last] = holders.Holders(999);
  ASSERT_EQ(std::distance(first, last), 1);
  EXPECT_EQ(first->second, 7u);
}

// What no signal shows: a socket received in place of another descriptor while the sender keeps
// it. The rotation reads every table again within its number of refreshes.
TEST(SocketOwnerTracker, RotationFindsAHandOverNoSignalShows) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 8; ++pid) {
    proc.Start(pid, pid, {{0, 100 + pid}, {1, 0}});
  }
  SocketOwnerTracker::Options options = FixtureOptions(proc);
  options.revalidationTicks = 4;
  SocketOwnerTracker tracker(options);
  const std::vector<uint64_t> listed = {101, 102, 103, 104, 105, 106, 107, 108};
  tracker.Refresh();
  tracker.Claim(listed);
  proc.Replace(8, 1, 101);
  const auto holdersOf101 = [&] { return ListedHolders(tracker.Holders(), listed).at(101); };
  for (int tick = 0; tick < 4; ++tick) {
    tracker.Refresh();
    tracker.Claim(listed);
  }
  EXPECT_EQ(holdersOf101(), (std::set<uint32_t>{1, 8}));
}

// The same when refreshes come seldom (a window refreshing every 5 s, a slow watch): the turns
// come round to every table within their time, not only within their number of refreshes.
TEST(SocketOwnerTracker, RotationComesRoundWithinItsTimeHoweverSeldomTheRefreshes) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 8; ++pid) {
    proc.Start(pid, pid, {{0, 100 + pid}, {1, 0}});
  }
  std::chrono::steady_clock::time_point now{};
  SocketOwnerTracker::Options options = FixtureOptions(proc);
  options.revalidationPeriod = std::chrono::seconds(8);
  options.clock = [&now] { return now += std::chrono::seconds(2); };
  SocketOwnerTracker tracker(options);
  const std::vector<uint64_t> listed = {101, 102, 103, 104, 105, 106, 107, 108};
  tracker.Refresh();
  tracker.Claim(listed);
  proc.Replace(8, 1, 101);
  for (int tick = 0; tick < 4; ++tick) {
    tracker.Refresh();
    tracker.Claim(listed);
  }
  EXPECT_EQ(ListedHolders(tracker.Holders(), listed).at(101), (std::set<uint32_t>{1, 8}));
}

// The shortcuts of a refresh where a table's count stays: a descriptor whose socket left the
// kernel's table is read alone, unless what now holds its number can only be found otherwise.
// Every case starts from three processes with a listener each (fd 3) and one refresh to learn
// them; then one change, and a refresh that must give a full scan's holders. Process 2's table
// is read in that refresh by the rotation, whatever happens.
TEST(SocketOwnerTracker, ClosedSocketsNumbersAreReadAloneAndTheirTrapsCaught) {
  struct Case {
    const char* name;
    // Changes the processes between the refreshes; returns the sockets listed in the second.
    std::function<std::vector<uint64_t>(FixtureProc&)> change;
    // What a second listing of the table gives when the tracker asks, if one is offered.
    std::function<std::vector<uint64_t>()> relist;
    std::size_t tablesRead;
    std::size_t descriptorsRead;
  };
  const std::vector<Case> cases = {
      {"the number of a closed socket taken by a new one",
       [](FixtureProc& proc) {
         proc.Replace(1, 3, 201);
         return std::vector<uint64_t>{201, 102, 103};
       },
       nullptr, 1, 1},
      {"the number taken by a file: the socket left with it",
       [](FixtureProc& proc) {
         proc.Replace(1, 3, 0);
         return std::vector<uint64_t>{102, 103};
       },
       nullptr, 1, 1},
      {"a closed socket listed beside the one that took its number, listed again",
       [](FixtureProc& proc) {
         proc.Replace(3, 3, 203);
         return std::vector<uint64_t>{101, 102, 103, 203};
       },
       [] {
         return std::vector<uint64_t>{101, 102, 203};
       },
       1, 1},
      {"the same with nothing to list again: the tables are searched",
       [](FixtureProc& proc) {
         proc.Replace(3, 3, 203);
         return std::vector<uint64_t>{101, 102, 103, 203};
       },
       nullptr, 3, 0},
      {"a reused pid whose new process holds a socket at the old one's number",
       [](FixtureProc& proc) {
         proc.Start(3, 50, {{1, 0}, {3, 203}});
         return std::vector<uint64_t>{101, 102, 203};
       },
       nullptr, 2, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FixtureProc proc;
    for (uint32_t pid = 1; pid <= 3; ++pid) {
      proc.Start(pid, pid, {{0, 0}, {1, 0}, {3, 100 + pid}});
    }
    SocketOwnerTracker tracker(FixtureOptions(proc));
    tracker.Refresh();
    tracker.Claim({101, 102, 103});

    const std::vector<uint64_t> listed = test.change(proc);
    tracker.Refresh();
    tracker.Claim(listed, SocketProtocol::kTcp, test.relist);
    EXPECT_EQ(ListedHolders(tracker.Holders(), listed),
              ListedHolders(ScanSocketHolders(proc.Root(), std::nullopt), listed));
    EXPECT_EQ(tracker.TablesRead(), test.tablesRead);
    EXPECT_EQ(tracker.DescriptorsRead(), test.descriptorsRead);
  }
}

// Enough sockets replaced in place at once that their descriptors are read on several threads:
// every new socket is placed with its own process, as a full scan places it.
TEST(SocketOwnerTracker, ManySocketsReplacedAtOnceArePlacedWithTheirOwnProcesses) {
  FixtureProc proc;
  constexpr uint32_t kProcesses = 300;
  std::vector<uint64_t> listed;
  for (uint32_t pid = 1; pid <= kProcesses; ++pid) {
    proc.Start(pid, pid, {{0, 0}, {3, 1000 + pid}, {4, 2000 + pid}});
    listed.push_back(1000 + pid);
    listed.push_back(2000 + pid);
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  tracker.Refresh();
  tracker.Claim(listed);
  listed.clear();
  for (uint32_t pid = 1; pid <= kProcesses; ++pid) {
    proc.Replace(pid, 3, 3000 + pid);
    listed.push_back(3000 + pid);
    listed.push_back(2000 + pid);
  }
  tracker.Refresh();
  tracker.Claim(listed);
  EXPECT_EQ(ListedHolders(tracker.Holders(), listed),
            ListedHolders(ScanSocketHolders(proc.Root(), std::nullopt), listed));
  // One table is the rotation's; every other process has its one descriptor read alone.
  EXPECT_EQ(tracker.TablesRead(), 1u);
  EXPECT_EQ(tracker.DescriptorsRead(), kProcesses - 1);
}

// A socket closed between the look at the counts and the tables' listing, its number found free:
// the number is kept in mind, and the socket opened there later (the count is back to what it
// was) is found by reading that one number again, not by a search of the tables.
TEST(SocketOwnerTracker, AFreedNumberIsReadAgainWhenAnUnplacedSocketShows) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 3; ++pid) {
    proc.Start(pid, pid, {{0, 0}, {1, 0}, {2, 0}, {3, 100 + pid}});
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  tracker.Refresh();
  tracker.Claim({101, 102, 103});
  tracker.Refresh();
  proc.Close(1, 3);
  tracker.Claim({102, 103});
  proc.Open(1, 201);
  tracker.Refresh();
  tracker.Claim({201, 102, 103});
  EXPECT_EQ(ListedHolders(tracker.Holders(), {201}), (Holders{{201, {1}}}));
  // One table is the rotation's.
  EXPECT_EQ(tracker.TablesRead(), 1u);
  EXPECT_EQ(tracker.DescriptorsRead(), 1u);
}

// A socket handed to a low-pid process in place of a file, and the sender's descriptor then
// taken by a new socket: the search finds the new socket among the newest processes first, and
// what it read there shows the handed-over socket without its known holder, so it goes on.
TEST(SocketOwnerTracker, ASearchGoesOnForASocketItsReadsLeaveWithoutHolder) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 40; ++pid) {
    proc.Start(pid, pid, {{0, 0}, {1, 0}, {3, 100 + pid}});
  }
  std::vector<uint64_t> listed;
  for (uint64_t inode = 101; inode <= 140; ++inode) {
    listed.push_back(inode);
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  tracker.Refresh();
  tracker.Claim(listed);
  proc.Replace(5, 1, 140);
  proc.Replace(40, 3, 240);
  listed.push_back(240);
  tracker.Refresh();
  tracker.Claim(listed);
  EXPECT_EQ(ListedHolders(tracker.Holders(), {140, 240}), (Holders{{140, {5}}, {240, {40}}}));
}

// A fetch reads every table it has to once, right after its first listing; a later listing
// (the UDP table, after the TCP one) shows sockets opened since. Their holder is a process whose
// table grew after it was read, or one started after the processes were listed: the socket is
// found with it, by a one-time look and a watching tracker alike, rather than left to nobody.
TEST(SocketOwnerTracker, ASocketOpenedAfterItsHolderWasReadIsFoundWithIt) {
  struct Case {
    const char* name;
    bool forLaterRefreshes;
    // Changes the processes after the first table's claim; gives the new socket's holder.
    std::function<uint32_t(FixtureProc&)> open;
  };
  const auto grown = [](FixtureProc& proc) {
    proc.Open(2, 500);
    return 2u;
  };
  const auto started = [](FixtureProc& proc) {
    proc.Start(9, 90, {{0, 0}, {3, 500}});
    return 9u;
  };
  for (const Case& test : {Case{"one look, a grown table", false, grown},
                           Case{"one look, a new process", false, started},
                           Case{"watching, a grown table", true, grown},
                           Case{"watching, a new process", true, started}}) {
    SCOPED_TRACE(test.name);
    FixtureProc proc;
    for (uint32_t pid = 1; pid <= 3; ++pid) {
      proc.Start(pid, pid, {{0, 0}, {1, 0}, {3, 100 + pid}});
    }
    SocketOwnerTracker::Options options = FixtureOptions(proc);
    options.forLaterRefreshes = test.forLaterRefreshes;
    SocketOwnerTracker tracker(options);
    tracker.Refresh();
    tracker.Claim({101, 102, 103});
    const uint32_t holder = test.open(proc);
    std::size_t relists = 0;
    tracker.Claim({500}, SocketProtocol::kUdp, [&relists] {
      ++relists;
      return std::vector<uint64_t>{500};
    });
    EXPECT_EQ(ListedHolders(tracker.Holders(), {500}), (Holders{{500, {holder}}}));
    EXPECT_EQ(relists, 1u);
  }
}

// A table this refresh read because it changed, which then changes again with its count back
// where it was read (a socket closed and another opened at its number): a socket listed after
// that is looked for there again before any table not read yet. Process 2's table is the
// rotation's.
TEST(SocketOwnerTracker, ATableReadAsChangedIsReadAgainThoughItsCountIsBack) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 3; ++pid) {
    proc.Start(pid, pid, {{0, 0}, {1, 0}, {3, 100 + pid}});
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  tracker.Refresh();
  tracker.Claim({101, 102, 103}, SocketProtocol::kUdp);
  proc.Open(3, 203);
  tracker.Refresh();
  tracker.Claim({101, 102, 103, 203});
  proc.Replace(3, 3, 303);
  tracker.Claim({101, 102, 203, 303}, SocketProtocol::kUdp, [] {
    return std::vector<uint64_t>{101, 102, 203, 303};
  });
  EXPECT_EQ(ListedHolders(tracker.Holders(), {303}), (Holders{{303, {3}}}));
  EXPECT_EQ(tracker.TablesRead(), 3u);
}

// A socket no table holds is the kernel's only if it is still open after every read that looked
// for its holder: the caller learns that from the last listing it gave, which must therefore
// come after the last read. Here one unplaced socket is found by the search, the other is
// nobody's; process 2's table is the rotation's.
TEST(SocketOwnerTracker, TheLastListingOfUnplacedSocketsFollowsTheLastRead) {
  FixtureProc proc;
  for (uint32_t pid = 1; pid <= 3; ++pid) {
    proc.Start(pid, pid, {{0, 0}, {1, 0}, {3, 100 + pid}});
  }
  SocketOwnerTracker tracker(FixtureOptions(proc));
  tracker.Refresh();
  tracker.Claim({101, 102, 103}, SocketProtocol::kUdp);
  // A socket received in place of a file: no count changes.
  proc.Replace(3, 1, 301);
  const std::vector<uint64_t> listed = {101, 102, 103, 301, 999};
  std::vector<std::size_t> tablesReadAtListing;
  tracker.Refresh();
  tracker.Claim(listed, SocketProtocol::kUdp, [&] {
    tablesReadAtListing.push_back(tracker.TablesRead());
    return listed;
  });
  EXPECT_EQ(ListedHolders(tracker.Holders(), listed),
            ListedHolders(ScanSocketHolders(proc.Root(), std::nullopt), listed));
  ASSERT_FALSE(tablesReadAtListing.empty());
  EXPECT_EQ(tablesReadAtListing.back(), tracker.TablesRead());
}

// Runs a check in a child, as an ordinary user (nobody) when we are root, to whom permissions
// apply; the child's exit status is its verdict.
int AsOrdinaryUser(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(100);
    }
    ::_exit(check());
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A table that cannot be read, whether its directory cannot be opened or its entries cannot be
// followed (what even root meets where a security module refuses): any unplaced socket may be
// its process's, so the holders say they are not complete, and the readable tables still count.
TEST(SocketOwnerTracker, ATableThatCannotBeReadLeavesTheHoldersIncomplete) {
  namespace fs = std::filesystem;
  for (const auto& [name, mode] :
       {std::pair{"the directory", fs::perms::none},
        std::pair{"its entries",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read}}) {
    SCOPED_TRACE(name);
    FixtureProc proc;
    proc.Start(1, 1, {{0, 0}, {3, 101}});
    proc.Start(2, 2, {{0, 0}, {3, 102}});
    const fs::path fd = fs::path(proc.Root()) / "2" / "fd";
    fs::permissions(proc.Root(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::permissions(fd, mode);
    const int outcome = AsOrdinaryUser([&proc] {
      SocketOwnerTracker tracker(FixtureOptions(proc));
      tracker.Refresh();
      tracker.Claim({101, 102}, SocketProtocol::kUdp);
      const SocketHolders tracked = tracker.Holders();
      const SocketHolders full = ScanSocketHolders(proc.Root(), std::nullopt);
      const Holders expected = {{101, {1}}, {102, {}}};
      return (tracked.complete ? 1 : 0) | (full.complete ? 2 : 0) |
             (ListedHolders(tracked, {101, 102}) == expected ? 0 : 4);
    });
    fs::permissions(fd, fs::perms::owner_all);
    EXPECT_EQ(outcome, 0);
  }
}

// A connection accepted again on a listener while the table was listed: the closed one is
// listed beside its successor, at the same descriptor. The successor is found at the descriptors
// of the sockets sharing its ends, and the closed one, left without holder, is confirmed closed
// by asking the kernel about it alone; the table is listed again only where the kernel cannot
// tell. Process 2's table is read by the rotation, whatever happens.
TEST(SocketOwnerTracker, ASuccessorIsFoundBesideItsKinAndItsClosedPredecessorConfirmedAlone) {
  struct Case {
    const char* name;
    bool kernelTells;
    std::size_t relists;
    std::size_t descriptorsRead;
  };
  for (const Case& test :
       {Case{"the kernel tells", true, 0, 2}, Case{"the kernel cannot tell", false, 1, 2}}) {
    SCOPED_TRACE(test.name);
    FixtureProc proc;
    std::vector<SocketRow> sockets;
    for (uint32_t pid = 1; pid <= 3; ++pid) {
      proc.Start(pid, pid, {{0, 0}, {3, 100 + pid}, {4, 200 + pid}});
      sockets.push_back(WithEnds(100 + pid, static_cast<uint16_t>(7000 + pid), 0));
      sockets.push_back(WithEnds(200 + pid, static_cast<uint16_t>(7000 + pid),
                                 static_cast<uint16_t>(40000 + pid)));
    }
    std::set<uint64_t> open;
    SocketOwnerTracker::Options options = FixtureOptions(proc);
    options.lookUp = [&](std::span<const SocketRow> asked) {
      return test.kernelTells ? LookUpIn(open)(asked)
                              : std::vector<SocketPresence>(asked.size(), SocketPresence::kUnknown);
    };
    SocketOwnerTracker tracker(options);
    const auto inodesOf = [](const std::vector<SocketRow>& listed) {
      std::vector<uint64_t> inodes;
      for (const SocketRow& socket : listed) {
        inodes.push_back(socket.inode);
      }
      return inodes;
    };
    tracker.Refresh();
    tracker.Claim(inodesOf(sockets), SocketProtocol::kTcp, nullptr, sockets);

    proc.Replace(1, 4, 301);
    sockets.push_back(WithEnds(301, 7001, 40100));
    const std::vector<uint64_t> listed = inodesOf(sockets);
    open = std::set<uint64_t>(listed.begin(), listed.end());
    open.erase(201);
    std::size_t relists = 0;
    const auto relist = [&] {
      ++relists;
      return std::vector<uint64_t>(open.begin(), open.end());
    };
    tracker.Refresh();
    tracker.Claim(listed, SocketProtocol::kTcp, relist, sockets);
    EXPECT_EQ(ListedHolders(tracker.Holders(), listed),
              ListedHolders(ScanSocketHolders(proc.Root(), std::nullopt), listed));
    EXPECT_EQ(relists, test.relists);
    EXPECT_EQ(tracker.TablesRead(), 1u);
    EXPECT_EQ(tracker.DescriptorsRead(), 2u);
  }
}

}  // namespace
}  // namespace kalvoran
