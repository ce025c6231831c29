/*
 * Checks process rows built from the live system against what readlink, dpkg-query, stat, cat and
 * /proc report for the same process. The tests mostly start a sleep of their own, collect the
 * expected texts independently, then build the row through a LinuxProcessSource wrapped in a
 * ProcessRowBuilder and compare. One test builds its row in a forked child with lowered rights and
 * gets the result back over a pipe; another moves the sleeper into a cgroup made for it. Where the
 * machine lacks another user's process or a writable cgroup hierarchy, the test concerned is
 * skipped.
 */
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "inventory/process_rows.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/systemd_unit.h"
#include "support/temp_dir.h"
#include "sysutil/unique_fd.h"
#include "tables/text_table.h"

extern char** environ;

namespace kalvoran {
namespace {

// Runs a program (no shell) and gives its standard output, or nullopt when it fails.
std::optional<std::string> Output(std::vector<std::string> argv) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the program started; only the copy that dup2 puts on
  // its standard output survives the exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // These pointers refer into argv, taken by value so that its strings are writable and outlive
  // the spawn call. The list must end with a null pointer.
  std::vector<char*> arguments;
  for (std::string& argument : argv) {
    arguments.push_back(argument.data());
  }
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our own write end has to go before reading starts: while it is open the pipe never reports its
  // end, and the loop below would hang.
  writeEnd.Reset();
  if (spawned != 0) {
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  // Drain the pipe before waiting for the child. A child that writes more than the pipe holds
  // blocks until someone reads, so waiting first could deadlock.
  for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

std::string FirstLine(const std::string& text) {
  // Without a newline, find gives npos and the whole text comes back; empty text stays empty.
  return text.substr(0, text.find('\n'));
}

// A `sleep` of our own, ended with the test.
class Sleeper {
 public:
  Sleeper() {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
      return;
    }
    // Running once its program is sleep rather than our own copy.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    // Polls for up to 500 times 10 ms, about five seconds. Until the exec, the link may still name
    // the test binary, and a row built then would describe that.
    for (int attempt = 0; attempt < 500; ++attempt) {
      std::error_code error;
      if (std::filesystem::read_symlink(exe, error).filename() == "sleep") {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() { End(); }

  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  // Waiting after the kill reaps the child, so its /proc entry is gone on return. Setting pid_ to
  // -1 makes a second call, such as the destructor's, do nothing instead of signalling a pid that
  // may be in use again.
  void End() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

struct PackageFacts {
  std::string maintainer;
  std::string summary;
};

// What dpkg itself says about the package of a path, trying the other merged-/usr spelling.
std::optional<PackageFacts> DpkgFacts(const std::string& path) {
  std::optional<std::string> owner = Output({"dpkg-query", "-S", path});
  // On a merged /usr the kernel names /usr/bin/sleep while the package may list /bin/sleep;
  // dropping the first four characters turns one into the other.
  if (!owner && path.starts_with("/usr/")) {
    owner = Output({"dpkg-query", "-S", path.substr(4)});
  }
  if (!owner) {
    return std::nullopt;
  }
  // The answer reads "coreutils: /usr/bin/sleep". Searching for colon and space, not a bare colon,
  // keeps an architecture suffix: "libc6:amd64: /path" gives "libc6:amd64".
  const std::string package = FirstLine(*owner).substr(0, owner->find(": "));
  const std::optional<std::string> fields =
      Output({"dpkg-query", "-W", "-f=${Maintainer}\n${binary:Summary}\n", package});
  if (!fields) {
    return std::nullopt;
  }
  std::string maintainer = FirstLine(*fields);
  maintainer = maintainer.substr(0, maintainer.find(" <"));
  const std::string summary = FirstLine(fields->substr(fields->find('\n') + 1));
  return PackageFacts{maintainer, summary};
}

// The creation date as coreutils' stat reports it: birth time when known, else last write.
std::string StatDate(const std::string& path) {
  // %W prints 0 when the birth time is unknown. So "0 1049544000" falls back to the write time and
  // gives 05-04-2003 in UTC. -L follows a symlink to the file itself.
  const std::string times = Output({"stat", "-L", "-c", "%W %Y", path}).value_or("0 0");
  const long long birth = std::stoll(times.substr(0, times.find(' ')));
  const long long written = std::stoll(times.substr(times.find(' ') + 1));
  const time_t seconds = static_cast<time_t>(birth != 0 ? birth : written);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d-%m-%Y", &local);
  return text;
}

// Only the cache directory is redirected, into the test's temporary one; the other options keep
// their defaults, so the machine's real data is read.
LinuxProcessOptions LiveOptions(const testing::TempDir& cache) {
  LinuxProcessOptions options;
  options.dpkg.cacheDir = cache.Str();
  return options;
}

TEST(LiveProcessRows, RowOfAPackagedProgramMatchesTheSystemTools) {
  Sleeper sleeper;
  ASSERT_GT(sleeper.Pid(), 0u);
  const std::string proc = "/proc/" + std::to_string(sleeper.Pid());
  const std::string path = FirstLine(Output({"readlink", proc + "/exe"}).value_or(""));
  ASSERT_TRUE(path.ends_with("/sleep")) << path;
  const std::optional<PackageFacts> package = DpkgFacts(path);
  ASSERT_TRUE(package.has_value()) << "dpkg does not know " << path;
  std::ifstream sessionFile(proc + "/sessionid");
  unsigned long long session = 0;
  sessionFile >> session;
  // 4294967295 is -1 as an unsigned 32-bit number, the kernel's mark for no session set, and the
  // row shows it as "0". An unreadable file also ends up as "0", since session starts at zero.
  const std::string expectedSession = session == 4294967295ull ? "0" : std::to_string(session);
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  std::ifstream cgroupFile(proc + "/cgroup");
  const std::string cgroup{std::istreambuf_iterator<char>(cgroupFile), {}};
  // This expected value comes from the project's own UnitFromCgroup, not from an outside tool; the
  // last test compares with a literal instead.
  const std::string unit = UnitFromCgroup(cgroup).value_or("");

  testing::TempDir cache;
  LinuxProcessSource source(LiveOptions(cache));
  ProcessRowBuilder builder(source);
  PortStatsTable stats;
  // This count must reappear as the "2" in the sixth expected text.
  stats.FindOrAppend(sleeper.Pid()).connectionCount = 2;
  const auto row = builder.BuildRow(sleeper.Pid(), stats, false);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(ProcessTexts(row->facts),
            (TextRow{"sleep", std::to_string(sleeper.Pid()), expectedSession, "0", "0", "2",
                     package->maintainer, account->pw_name, package->summary, StatDate(path), path,
                     "", "", unit}));
  // The second colour follows the session, so the check holds both inside a login session and
  // outside one.
  EXPECT_EQ(row->colors, (RowColors{0xFF4E00, expectedSession == "0" ? 0xE3E3FAu : 0xFFFFFFu}));

  // Gone: an "[Unknown]" row, and nothing kept about it.
  sleeper.End();
  const auto gone = builder.BuildRow(sleeper.Pid(), stats, true);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(ProcessTexts(gone->facts).at(process_column::kName), "[Unknown]");
  EXPECT_EQ(ProcessTexts(gone->facts).at(process_column::kPath), "");
  // The sleeper has been reaped, so its pid is not among those handed to the sweep, and this
  // builder has made no row for a process still running.
  builder.SweepCache(source.RunningProcessIds().value());
  EXPECT_EQ(builder.CachedProcessCount(), 0u);
}

TEST(LiveProcessRows, EnumerationListsOurChildAfterTheKernel) {
  Sleeper sleeper;
  testing::TempDir cache;
  LinuxProcessSource source(LiveOptions(cache));
  const auto pids = source.RunningProcessIds();
  ASSERT_TRUE(pids.has_value());
  EXPECT_EQ(pids->front(), 0u);
  // binary_search below is only meaningful on a sorted list, so the order is checked first.
  EXPECT_TRUE(std::is_sorted(pids->begin(), pids->end()));
  EXPECT_TRUE(std::binary_search(pids->begin(), pids->end(), sleeper.Pid()));
}

// What an unprivileged user sees of a process that is not theirs: its name and owner, no path,
// no file facts, and no failure. A root test looks at itself from a child that gave up root.
TEST(LiveProcessRows, OtherUsersProcessShowsWhatEveryoneMayRead) {
  // Root may read everything, so as root the target is this test process, viewed by a child that
  // becomes uid 65534. Otherwise pid 1 serves, unless it is ours too.
  const bool root = ::geteuid() == 0;
  const uint32_t target = root ? static_cast<uint32_t>(::getpid()) : 1u;
  struct stat entry {};
  if (::stat(("/proc/" + std::to_string(target)).c_str(), &entry) != 0 ||
      (!root && entry.st_uid == ::geteuid())) {
    GTEST_SKIP() << "no process of another user to look at";
  }
  const std::string comm =
      FirstLine(Output({"cat", "/proc/" + std::to_string(target) + "/comm"}).value_or("?"));
  const passwd* owner = ::getpwuid(0);
  ASSERT_NE(owner, nullptr);
  testing::TempDir cache;
  // The child may write here as uid 65534, while the directory belongs to the user running the
  // test.
  std::filesystem::permissions(cache.Path(), std::filesystem::perms::all);

  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. Exit
    // status 2 fails the parent's check below.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(2);
    }
    // Built only after the rights are dropped, so all reading happens without them. The child
    // leaves through _exit, which skips destructors, so the cache directory is left for the parent
    // to remove.
    LinuxProcessSource source(LiveOptions(cache));
    ProcessRowBuilder builder(source);
    const auto row = builder.BuildRow(target, PortStatsTable(), true);
    std::string answer = row ? row->facts.name + "|" + row->facts.userName + "|" + row->facts.path +
                                   "|" + row->facts.company
                             : "no row";
    (void)!::write(writeEnd.Get(), answer.data(), answer.size());
    ::_exit(0);
  }
  writeEnd.Reset();
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // For a process named systemd owned by root this is "systemd|root||": path and company are
  // empty, yet a row exists.
  EXPECT_EQ(answer, comm + "|" + owner->pw_name + "||");
}

// A process the service manager started for an app, in a transient scope made as the manager
// makes them (a cgroup of our own, on whichever hierarchy the manager would keep).
TEST(LiveProcessRows, UnitNamesTheAppAProcessWasStartedFor) {
  namespace fs = std::filesystem;
  std::optional<fs::path> root;
  // The more specific mounts come first, since /sys/fs/cgroup itself is a hierarchy only where a
  // single unified one is mounted there.
  for (const char* hierarchy :
       {"/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd", "/sys/fs/cgroup"}) {
    if (::access((std::string(hierarchy) + "/cgroup.procs").c_str(), W_OK) == 0) {
      root = hierarchy;
      break;
    }
  }
  if (!root) {
    GTEST_SKIP() << "no cgroup hierarchy we may write to: test not run";
  }
  // The pid in the name keeps test runs at the same time apart.
  const fs::path slice = *root / ("kalvoran-test-" + std::to_string(::getpid()) + ".slice");
  const fs::path scope = slice / "app-gnome-org.example.Live-77.scope";
  std::error_code error;
  fs::create_directories(scope, error);
  if (error) {
    GTEST_SKIP() << "cannot make a cgroup: " << error.message();
  }
  Sleeper sleeper;
  // Whatever happens below, the sleeper ends before its cgroups go.
  struct Cleanup {
    // Declared after the sleeper, so destroyed before it, while this reference is still valid. A
    // cgroup can be removed only once it holds no process and no child group: hence sleeper,
    // scope, slice.
    Sleeper& sleeper;
    fs::path slice;
    fs::path scope;
    ~Cleanup() {
      sleeper.End();
      std::error_code ignored;
      fs::remove(scope, ignored);
      fs::remove(slice, ignored);
    }
  } cleanup{sleeper, slice, scope};
  ASSERT_GT(sleeper.Pid(), 0u);
  // Writing a pid to cgroup.procs moves that process into the group. It must happen before the row
  // is built, or the row would show the test's own unit.
  std::ofstream(scope / "cgroup.procs") << sleeper.Pid() << std::endl;

  testing::TempDir cache;
  LinuxProcessSource source(LiveOptions(cache));
  ProcessRowBuilder builder(source);
  const auto row = builder.BuildRow(sleeper.Pid(), PortStatsTable(), true);
  ASSERT_TRUE(row.has_value());
  // From "app-gnome-org.example.Live-77.scope" the "app-gnome-" prefix and the "-77" suffix are
  // dropped, leaving the application's id.
  EXPECT_EQ(row->facts.unit, "org.example.Live");
}

}  // namespace
}  // namespace kalvoran
