#include "platform/linux/proc_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <vector>

#include "inventory/process_rows.h"
#include "platform/linux/linux_process_source.h"
#include "support/temp_dir.h"
#include "sysutil/file_date.h"
#include "sysutil/unique_fd.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

using testing::TempDir;

// A /proc/[pid]/stat line with the fields the source reads: 22 start time, 26-28 addresses.
std::string StatLine(uint32_t pid, const std::string& comm, uint64_t startTime,
                     uint64_t startCode = 0x5000) {
  std::string line = std::to_string(pid) + " (" + comm + ") S";
  for (int field = 4; field <= 52; ++field) {
    uint64_t value = static_cast<uint64_t>(field);
    if (field == 22) {
      value = startTime;
    } else if (field == 26) {
      value = startCode;
    }
    line += ' ';
    line += std::to_string(value);
  }
  return line + "\n";
}

std::string StatusText(uint32_t realUid) {
  return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t1\nPid:\t1\nPPid:\t0\n"
         "Uid:\t" +
         std::to_string(realUid) + "\t0\t0\t0\nGid:\t0\t0\t0\t0\n";
}

TEST(ProcProcess, ParsesStatWhateverTheNameHolds) {
  const char* names[] = {"sleep", "a b", "x) (y", "))", "new\nline", "\xff\xfe"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto stat = ParseProcStat(StatLine(7, name, 123456, 0xAB));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->comm, name);
    EXPECT_EQ(stat->startTime, 123456u);
    EXPECT_EQ(stat->startCode, 0xABu);
    EXPECT_EQ(stat->endCode, 27u);
    EXPECT_EQ(stat->startStack, 28u);
  }
  EXPECT_FALSE(ParseProcStat("7 (cut short) S 1 2 3").has_value());
  EXPECT_FALSE(ParseProcStat("no name at all").has_value());
  EXPECT_FALSE(ParseProcStat("").has_value());
}

TEST(ProcProcess, PathsBelowProcNameThePidAndItsEntries) {
  EXPECT_STREQ(ProcPidPath(0).c_str(), "0");
  EXPECT_STREQ(ProcPidPath(4294967295u, "ns/net").c_str(), "4294967295/ns/net");
  EXPECT_STREQ(ProcPidPath(17, "fd", 2147483647).c_str(), "17/fd/2147483647");
  // An entry too long for the path is cut, never written past its end.
  const std::string longEntry(100, 'x');
  EXPECT_EQ(std::string(ProcPidPath(1, longEntry).c_str()), "1/" + std::string(61, 'x'));
}

TEST(ProcProcess, ParsesRealUidAndSession) {
  EXPECT_EQ(ParseRealUid(StatusText(1000)), 1000u);
  EXPECT_EQ(ParseRealUid("Name:\tx\nUid:\t\t\n"), std::nullopt);
  EXPECT_EQ(ParseRealUid("Name:\tx\n"), std::nullopt);
  EXPECT_EQ(ParseSessionId("3\n"), 3u);
  EXPECT_EQ(ParseSessionId("4294967295"), 0u);  // never logged in
  EXPECT_EQ(ParseSessionId("garbage"), 0u);
  EXPECT_EQ(ParseSessionId(""), 0u);
}

std::string Today() {
  return FormatFileDate(std::time(nullptr)).value();
}

// A /proc of four processes and a package database that knows one program.
class ProcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // 32-bit program, listed in a package.
    program = dir.Write("usr/bin/prog32", std::string("\x7f"
                                                      "ELF\x01\x01\x01",
                                                      7) +
                                              std::string(60, '\0'))
                  .string();
    dir.Write("proc/42/stat", StatLine(42, "prog32", 1000));
    dir.Write("proc/42/status", StatusText(kNoAccountUid));
    dir.Write("proc/42/sessionid", "4294967295");
    dir.Write("proc/42/comm", "prog32\n");
    dir.Write("proc/42/cgroup",
              "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
              "app-gnome-org.example.Demo-4242.scope\n");
    dir.Link("proc/42/exe", program);
    // A process whose program cannot be read.
    dir.Write("proc/43/stat", StatLine(43, "odd (name)", 2000));
    dir.Write("proc/43/status", StatusText(0));
    dir.Write("proc/43/sessionid", "7\n");
    dir.Write("proc/43/comm", "odd (name)\n");
    dir.Write("proc/43/cgroup",
              "12:pids:/system.slice\n1:name=systemd:/system.slice/odd.service\n"
              "0::/\n");
    // A process hidden from us: its entry shows, its files do not.
    std::filesystem::create_directories(dir.Path() / "proc/44");

    dir.Write("dpkg/status",
              "Package: demo\nArchitecture: i386\nMaintainer: Demo Team <demo@example.org>\n"
              "Description: a demo program\n");
    dir.Write("dpkg/info/demo.list", program + "\n");

    options.procRoot = dir.Str() + "/proc";
    options.dpkg.adminDir = dir.Str() + "/dpkg";
    options.dpkg.fileSystemRoot = dir.Str();
    options.dpkg.cacheDir.clear();
  }

  static constexpr uint32_t kNoAccountUid = 3999999999u;
  TempDir dir;
  std::string program;
  LinuxProcessOptions options;
};

TEST_F(ProcFixture, BuildsRowsFromProcFiles) {
  ASSERT_EQ(::getpwuid(kNoAccountUid), nullptr);
  LinuxProcessSource source(options);
  ProcessRowBuilder builder(source);
  PortStatsTable stats;
  stats.FindOrAppend(42).udpCount = 1;
  const std::string marker = source.Is64bitSystem() ? " *32" : "";

  EXPECT_EQ(ProcessTexts(builder.BuildRow(42, stats, false)->facts),
            (TextRow{"prog32" + marker, "42", "0", "0", "1", "0", "Demo Team",
                     std::to_string(kNoAccountUid), "a demo program", Today(), program, "", "",
                     "org.example.Demo"}));
  EXPECT_EQ(ProcessTexts(builder.BuildRow(43, stats, true)->facts),
            (TextRow{"odd (name)", "43", "7", "0", "0", "0", "", "root", "", "", "", "", "",
                     "odd.service"}));
  EXPECT_EQ(ProcessTexts(builder.BuildRow(44, stats, true)->facts),
            (TextRow{"[Unknown]", "44", "0", "0", "0", "0", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(ProcessTexts(builder.BuildRow(45, stats, true)->facts),
            (TextRow{"[Unknown]", "45", "0", "0", "0", "0", "", "", "", "", "", "", "", ""}));
}

TEST_F(ProcFixture, IdentityFollowsStartTimeProgramAndOwner) {
  LinuxProcessSource source(options);
  const ProcessProbe first = source.ProbeProcess(42);
  ASSERT_EQ(first.presence, ProcessPresence::kReadable);
  EXPECT_EQ(source.ProbeProcess(42).identity, first.identity);

  dir.Write("proc/42/stat", StatLine(42, "prog32", 1001));
  EXPECT_NE(source.ProbeProcess(42).identity, first.identity);
  dir.Write("proc/42/stat", StatLine(42, "prog32", 1000, 0x6000));
  EXPECT_NE(source.ProbeProcess(42).identity, first.identity);
  dir.Write("proc/42/stat", StatLine(42, "other", 1000));
  EXPECT_NE(source.ProbeProcess(42).identity, first.identity);

  EXPECT_EQ(source.ProbeProcess(44).presence, ProcessPresence::kHidden);
  EXPECT_EQ(source.ProbeProcess(45).presence, ProcessPresence::kGone);
}

// A daemon that starts as root and drops to another user stops being dumpable, and the files of
// its /proc entry stay root's: the identity must still change, or its row keeps saying "root".
TEST(LinuxProcessProbe, AProcessThatGivesUpRootIsNoLongerTheSameProcess) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can start a process that changes its user";
  }
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    ::close(done[0]);
    char byte = 0;
    const bool dropped = ::read(go[0], &byte, 1) == 1 && ::setuid(65534) == 0;
    [[maybe_unused]] const ssize_t told = ::write(done[1], dropped ? "y" : "n", 1);
    // Stays until the test closes its end of the pipe.
    [[maybe_unused]] const ssize_t end = ::read(go[0], &byte, 1);
    ::_exit(0);
  }
  ::close(go[0]);
  ::close(done[1]);
  LinuxProcessSource source;
  const ProcessProbe asRoot = source.ProbeProcess(static_cast<uint32_t>(child));
  char answer = 0;
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ASSERT_EQ(::read(done[0], &answer, 1), 1);
  const ProcessProbe asNobody = source.ProbeProcess(static_cast<uint32_t>(child));
  ::close(go[1]);
  ::close(done[0]);
  ::waitpid(child, nullptr, 0);

  ASSERT_EQ(answer, 'y');
  ASSERT_EQ(asRoot.presence, ProcessPresence::kReadable);
  ASSERT_EQ(asNobody.presence, ProcessPresence::kReadable);
  EXPECT_EQ(asNobody.identity.startTime, asRoot.identity.startTime);
  EXPECT_NE(asNobody.identity, asRoot.identity);
}

// A process probed before is looked at afresh at every probe: running another program makes it
// another process to the rows, and once it has ended it is gone, never its earlier self.
TEST(LinuxProcessProbe, AProcessProbedBeforeShowsItsNextProgramAndItsEnd) {
  int go[2];
  int execed[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    ::close(execed[0]);
    char byte = 0;
    if (::read(go[0], &byte, 1) == 1) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    }
    ::_exit(1);
  }
  ::close(go[0]);
  ::close(execed[1]);
  const auto pid = static_cast<uint32_t>(child);
  LinuxProcessSource source;
  const ProcessProbe first = source.ProbeProcess(pid);
  // From its second pass on, the process is read through its stat file kept open.
  source.EndOfPass();
  const ProcessProbe second = source.ProbeProcess(pid);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  char byte = 0;
  // The child's end of this pipe closes with the exec.
  const ssize_t execDone = ::read(execed[0], &byte, 1);
  const ProcessProbe nextProgram = source.ProbeProcess(pid);
  const std::optional<std::string> nextName = source.ProcessShortName(pid);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const ProcessProbe ended = source.ProbeProcess(pid);
  ::close(go[1]);
  ::close(execed[0]);

  ASSERT_EQ(execDone, 0);
  ASSERT_EQ(nextName, "sleep");
  ASSERT_EQ(first.presence, ProcessPresence::kReadable);
  EXPECT_EQ(second, first);
  EXPECT_EQ(nextProgram.presence, ProcessPresence::kReadable);
  EXPECT_EQ(nextProgram.identity.startTime, first.identity.startTime);
  EXPECT_NE(nextProgram.identity, first.identity);
  EXPECT_EQ(ended.presence, ProcessPresence::kGone);
}

// How the descriptor-limit scene below ended.
enum ShortOfDescriptors : int {
  kEveryProbeAnswered = 0,
  kFirstProbeFailed = 1,
  kHeldTooMany = 2,
  kProbeFailedWhenOutOfDescriptors = 3,
  kNothingLeftForOthers = 4,
  kHeldAfterOnePass = 5,
};

int OpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// Probes the given processes in two passes under a limit of 64 descriptors: no stat file is
// held after the first pass, those held after the second stay a quarter of the limit, and once
// every descriptor is taken the probes still answer and leave a descriptor for the next open.
int ProbeShortOfDescriptors(const std::vector<pid_t>& processes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  LinuxProcessSource source;
  const auto allReadable = [&] {
    return std::all_of(processes.begin(), processes.end(), [&](pid_t pid) {
      return source.ProbeProcess(static_cast<uint32_t>(pid)).presence == ProcessPresence::kReadable;
    });
  };
  const int before = OpenDescriptors();
  if (!allReadable()) {
    return kFirstProbeFailed;
  }
  if (OpenDescriptors() != before) {
    return kHeldAfterOnePass;
  }
  source.EndOfPass();
  if (!allReadable()) {
    return kFirstProbeFailed;
  }
  if (OpenDescriptors() - before > 16) {
    return kHeldTooMany;
  }
  std::vector<UniqueFd> taken;
  while (taken.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC)).Valid()) {
  }
  taken.pop_back();
  if (!allReadable()) {
    return kProbeFailedWhenOutOfDescriptors;
  }
  return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)).Valid() ? kEveryProbeAnswered
                                                                     : kNothingLeftForOthers;
}

TEST(LinuxProcessProbe, HeldStatFilesStayFewAndGiveWayWhenDescriptorsRunOut) {
  std::vector<pid_t> sleepers;
  for (int i = 0; i < 40; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        ::pause();
      }
    }
    sleepers.push_back(child);
  }
  // The limit is the whole process's: the scene plays in a child of its own.
  const pid_t prober = ::fork();
  if (prober == 0) {
    ::_exit(ProbeShortOfDescriptors(sleepers));
  }
  int status = -1;
  if (prober > 0) {
    ::waitpid(prober, &status, 0);
  }
  for (const pid_t child : sleepers) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_GT(prober, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kEveryProbeAnswered);
}

TEST_F(ProcFixture, EnumeratesTheKernelFirstThenEveryProcessAscending) {
  for (uint32_t pid = 100; pid < 1200; ++pid) {
    std::filesystem::create_directory(dir.Path() / "proc" / std::to_string(pid));
  }
  dir.Write("proc/self/stat", "");
  dir.Write("proc/net/tcp", "");
  LinuxProcessSource source(options);
  const auto pids = source.RunningProcessIds();
  ASSERT_TRUE(pids.has_value());
  ASSERT_EQ(pids->size(), 1104u);  // the kernel, the fixture's 42, 43 and 44, and 1,100 more
  EXPECT_EQ((*pids)[0], 0u);
  EXPECT_EQ((*pids)[1], 42u);
  EXPECT_EQ((*pids)[4], 100u);
  EXPECT_EQ(pids->back(), 1199u);
  EXPECT_TRUE(std::is_sorted(pids->begin(), pids->end()));

  options.procRoot = dir.Str() + "/nothing";
  EXPECT_EQ(LinuxProcessSource(options).RunningProcessIds(), std::nullopt);
}

}  // namespace
}  // namespace kalvoran
