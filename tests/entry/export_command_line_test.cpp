// The program itself, run headless against sockets this test holds on the loopback.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/xml_query.h"
#include "sysutil/unique_fd.h"

// Handed to the child when a run sets no environment of its own, and the source that
// EnvironmentWithout filters.
extern char** environ;

namespace kalvoran {
namespace {

using testing::TextsAt;

// exitCode stays -1 when the pipes or the spawn fail, and is also -1 when a signal ended the
// child. A normal exit gives 0 to 255, so the two cannot be confused.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // A program that starts kalvoran in its stead, such as one that changes the user.
  std::vector<std::string> launcher;
  // The environment instead of ours.
  std::optional<std::vector<std::string>> environment;
};

// Builds the null-terminated array that the spawn call takes for arguments and environment. The
// pointers refer to the strings inside texts, so that vector must outlive the result and must not
// be changed while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Runs kalvoran with the arguments (no shell) and collects what it writes.
ProgramRun RunKalvoran(std::vector<std::string> arguments, RunOptions how = {}) {
  // Both insertions go to the front, the launcher last, which gives the order launcher, program,
  // arguments: "setpriv --reuid=65534 kalvoran --export ...". They must be finished before
  // Pointers runs, because inserting moves the strings.
  arguments.insert(arguments.begin(), KALVORAN_PROGRAM);
  arguments.insert(arguments.begin(), how.launcher.begin(), how.launcher.end());
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp;
  if (how.environment) {
    envp = Pointers(*how.environment);
  }
  int outPipe[2];
  int errPipe[2];
  // The close-on-exec flag keeps these four descriptors out of the started program. The copies
  // that dup2 makes on standard output and standard error do not carry the flag, so those two stay
  // open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    return {};
  }
  const UniqueFd outRead(outPipe[0]);
  const UniqueFd errRead(errPipe[0]);
  UniqueFd outWrite(outPipe[1]);
  UniqueFd errWrite(errPipe[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  pid_t child = -1;
  // The variant that searches PATH is needed because a launcher such as setpriv is given by its
  // bare name. Failure comes back as the return value, not through errno.
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(),
                                   how.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write ends must be closed before reading. While this process held one, the pipe would
  // never report end of file and the loop below would not see the child finish.
  outWrite.Reset();
  errWrite.Reset();
  ProgramRun run;
  if (error != 0) {
    return run;
  }
  // Both pipes are drained side by side. Reading one to its end first could block forever, since a
  // child that fills the other pipe stops in write and never closes the first.
  pollfd fds[] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
  std::string* sinks[] = {&run.out, &run.err};
  int open = 2;
  // The 60 seconds limit the silence between two events, not the length of the whole run.
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Accepts whichever event is set, because a closed pipe may report only a hang-up without
      // POLLIN; the read then returns 0 and retires the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        // poll skips entries with a negative descriptor, so a finished pipe drops out while the
        // other goes on.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A listener, one connection to it (both ends held here) and a UDP socket, all on 127.0.0.1.
class LoopbackSockets {
 public:
  LoopbackSockets()
      : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        client_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        udp_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // The port is left at zero, so bind picks a free one and PortOf reads it back. This avoids
    // fixed port numbers that another program might hold.
    sockaddr_in address = Loopback();
    EXPECT_EQ(::bind(listener_.Get(), Raw(address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.Get(), 4), 0);
    listenPort_ = PortOf(listener_.Get());
    address.sin_port = htons(listenPort_);
    // The kernel completes the handshake from the listen queue, so connect returns before accept4
    // is called and one thread can play both sides.
    EXPECT_EQ(::connect(client_.Get(), Raw(address), sizeof address), 0);
    accepted_.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(accepted_.Valid());
    clientPort_ = PortOf(client_.Get());
    sockaddr_in udpAddress = Loopback();
    EXPECT_EQ(::bind(udp_.Get(), Raw(udpAddress), sizeof udpAddress), 0);
    udpPort_ = PortOf(udp_.Get());
  }

  // Kept in host byte order, as PortOf converts them, so they can be printed and compared directly
  // with the report.
  uint16_t listenPort_ = 0;
  uint16_t clientPort_ = 0;
  uint16_t udpPort_ = 0;

 private:
  static sockaddr_in Loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static sockaddr* Raw(sockaddr_in& address) { return reinterpret_cast<sockaddr*>(&address); }
  static uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  // Held for the lifetime of the object: the program can list these sockets only while this
  // process keeps them open.
  UniqueFd listener_;
  UniqueFd client_;
  UniqueFd accepted_;
  UniqueFd udp_;
};

// Lets unique_ptr release a libxml2 tree with xmlFreeDoc; such a tree must not go through delete.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(ExportCommandLine, XmlReportOfThisProcess) {
  const LoopbackSockets sockets;
  const testing::TempDir dir;
  const std::string report = dir.Str() + "/report.xml";
  const std::string pid = std::to_string(::getpid());

  const ProgramRun run = RunKalvoran({"--export", report, "--select", pid});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(Contains(TextsAt(doc.get(), "//process_list/process/process_id"), pid));
  // The expected count is 1 although this process holds three TCP sockets: the listener, the
  // client and the accepted end.
  EXPECT_EQ(TextsAt(doc.get(), "//process[process_id='" + pid + "']/TCP_Count"),
            std::vector<std::string>{"1"});
  const auto ports = TextsAt(doc.get(), "//open_port_list/port/port_number");
  EXPECT_TRUE(Contains(ports, std::to_string(sockets.listenPort_)));
  EXPECT_TRUE(Contains(ports, std::to_string(sockets.udpPort_)));
  // Both ends of the connection belong to this process, so it appears twice: once with the
  // client's port as the local one, and once with the listener's port, which the accepted socket
  // shares. That is also why two host names are expected below.
  const auto localPorts = TextsAt(doc.get(), "//open_connections_list/connection/local_port");
  EXPECT_TRUE(Contains(localPorts, std::to_string(sockets.clientPort_)));
  EXPECT_TRUE(Contains(localPorts, std::to_string(sockets.listenPort_)));
  // Loopback peers are named without asking a resolver.
  EXPECT_EQ(TextsAt(doc.get(), "//connection[remote_ipaddress='127.0.0.1']/remote_hostname"),
            (std::vector<std::string>{"localhost", "localhost"}));
}

// A listener on ::1 beside the IPv4 sockets: the report shows both families by default, and
// -4 or -6 keeps one of them.
TEST(ExportCommandLine, FamilyOptionsKeepOneFamilysSockets) {
  const LoopbackSockets sockets;
  const UniqueFd listener6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // A machine without IPv6 on its loopback fails here, which says nothing about the program, so
  // the test is skipped.
  if (::bind(listener6.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ASSERT_EQ(::listen(listener6.Get(), 4), 0);
  // The bind asked for port zero, so the address is read back to learn which port the kernel
  // chose.
  socklen_t length = sizeof address;
  ::getsockname(listener6.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port6 = std::to_string(ntohs(address.sin6_port));
  const std::string port4 = std::to_string(sockets.listenPort_);
  const std::string udp4 = std::to_string(sockets.udpPort_);

  const testing::TempDir dir;
  const std::string report = dir.Str() + "/report.xml";
  const std::string pid = std::to_string(::getpid());
  // Each expected list is compared in order, not just by membership: TCP, then TCPv6, then UDP.
  // With "-6" only the new listener remains, as the UDP socket is an IPv4 one.
  const struct {
    std::vector<std::string> families;
    std::vector<std::string> ports;
  } cases[] = {
      {{}, {port4 + " TCP", port6 + " TCPv6", udp4 + " UDP"}},
      {{"-4"}, {port4 + " TCP", udp4 + " UDP"}},
      {{"-6"}, {port6 + " TCPv6"}},
  };
  for (const auto& c : cases) {
    // Selecting this process keeps other programs' ports out of the list, without which the exact
    // comparison below could not hold. The rounds share one path, so a later report has to replace
    // the earlier one.
    std::vector<std::string> arguments = {"--export", report, "--select", pid, "-n"};
    arguments.insert(arguments.end(), c.families.begin(), c.families.end());
    const ProgramRun run = RunKalvoran(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_NE(doc, nullptr);
    const auto numbers = TextsAt(doc.get(), "//open_port_list/port/port_number");
    const auto types = TextsAt(doc.get(), "//open_port_list/port/port_type");
    // Numbers and types come from two separate queries and are paired by index, which is valid
    // only if both have the same length.
    ASSERT_EQ(numbers.size(), types.size());
    std::vector<std::string> ports;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      ports.push_back(numbers[i] + " " + types[i]);
    }
    EXPECT_EQ(ports, c.ports) << ::testing::PrintToString(c.families);
  }
}

TEST(ExportCommandLine, PortSearchToStandardOutputAsHtml) {
  const LoopbackSockets sockets;
  // The banner copy goes to a private directory of this test's own.
  const testing::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.Str().c_str(), 1);
  // No environment is passed, so the child inherits the XDG_RUNTIME_DIR set just above. The report
  // is parsed straight from the captured standard output.
  const ProgramRun run = RunKalvoran({"--export", "-", "--format", "html", "--port",
                                      std::to_string(sockets.listenPort_), "--numeric"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(run.out.data(), static_cast<int>(run.out.size()), "report.html", nullptr,
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
  ASSERT_NE(doc, nullptr);
  // Other programs on the machine may hold the same port number elsewhere.
  EXPECT_TRUE(Contains(TextsAt(doc.get(), "(//table)[1]//tr/td[2]"), std::to_string(::getpid())));

  const std::filesystem::path banner = runtime.Path() / "kalvoran" / "Kalvoran_banner7.0.bmp";
  // The page refers to the banner by file URL, so the link and the copied file are checked
  // together; the exact size would expose a copy cut short.
  EXPECT_NE(run.out.find("<img src=\"file://" + banner.string() + "\""), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(banner));
  EXPECT_EQ(std::filesystem::file_size(banner), 426854u);
}

// Tells the exit codes apart: 0 for success and for help, 2 for a request that cannot be met as
// given, and 1 for a report that cannot be written.
TEST(ExportCommandLine, ErrorsAndExitCodes) {
  const ProgramRun help = RunKalvoran({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--export FILE"), std::string::npos);

  // "report" has no ending and no --format is given, so the format cannot be determined.
  const ProgramRun bad = RunKalvoran({"--export", "report", "-n"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;

  const testing::TempDir dir;
  const ProgramRun unwritable = RunKalvoran({"--export", dir.Str() + "/no/such/r.xml", "-n"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_FALSE(unwritable.err.empty());

  // This process id is in range and passes the parser, so the refusal has to come later, when no
  // listed process matches. It must still come before the output file is created.
  const ProgramRun unlisted =
      RunKalvoran({"--export", dir.Str() + "/r.xml", "-n", "--select", "4294967295"});
  EXPECT_EQ(unlisted.exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.Str() + "/r.xml"));

  // A namespace choice that names nothing here is a mistake, not an empty namespace.
  const ProgramRun unknownNamespace =
      RunKalvoran({"--export", dir.Str() + "/r.json", "-n", "--netns", "no-such-namespace"});
  EXPECT_EQ(unknownNamespace.exitCode, 2);
  EXPECT_NE(unknownNamespace.err.find("no-such-namespace"), std::string::npos)
      << unknownNamespace.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Str() + "/r.json"));
  // The same path succeeds with a valid choice, so the refusal above was due to the namespace name
  // alone.
  EXPECT_EQ(RunKalvoran({"--export", dir.Str() + "/r.json", "-n", "--netns", "host"}).exitCode, 0);
}

// Copies our environment except for the variables named. The whole text before the first "=" is
// compared, so removing DISPLAY alone would leave WAYLAND_DISPLAY in place.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      kept.push_back(variable);
    }
  }
  return kept;
}

TEST(ExportCommandLine, WithoutADisplayTheWindowSaysSoInOneLineAndNamesTheReport) {
  RunOptions noDisplay;
  // QT_QPA_PLATFORM has to go as well: a value such as "offscreen" would let Qt start without a
  // display, and the message under test would not appear.
  noDisplay.environment = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
  const ProgramRun run = RunKalvoran({}, noDisplay);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("no graphical display"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kalvoran --export report.html"), std::string::npos) << run.err;
}

TEST(ExportCommandLine, FirstHtmlReportWithoutARuntimeDirectoryLeavesNoTraceButItsOwn) {
  // As for root started through pkexec: no runtime directory, a temporary directory of our own.
  const testing::TempDir tmp;
  const testing::TempDir out;
  RunOptions noRuntime;
  // The inherited TMPDIR is removed before ours is added, so the child sees a single entry and not
  // two competing ones.
  noRuntime.environment = EnvironmentWithout({"XDG_RUNTIME_DIR", "TMPDIR"});
  noRuntime.environment->push_back("TMPDIR=" + tmp.Str());
  const ProgramRun run =
      RunKalvoran({"--export", out.Str() + "/report.html", "--numeric"}, noRuntime);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Every diagnostic is one of our own lines.
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("kalvoran: ")) << line;
  }
  // The directory carries the effective user id, for example "kalvoran-0" for root. Comparing the
  // full listing with this one name also shows that nothing else was left in the temporary
  // directory.
  const std::string own = "kalvoran-" + std::to_string(::geteuid());
  std::vector<std::string> created;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.Path())) {
    created.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(created, std::vector<std::string>{own});
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / own / "Kalvoran_banner7.0.bmp"));
}

// Read from the kernel's own account of this process, as the program does not.
bool MayInspectOtherUsersProcesses() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("CapEff:")) {
      constexpr unsigned kSysPtrace = 19;
      // The field is a hexadecimal mask in which bit 19 is the ptrace capability: 0000000000080000
      // shifted right by 19 leaves 1. substr(7) drops "CapEff:", and stoull skips the white space
      // after it.
      return ((std::stoull(line.substr(7), nullptr, 16) >> kSysPtrace) & 1) != 0;
    }
  }
  return false;
}

// Anyone but the administrator sees other users' processes only in part and is told so on
// standard error; the report itself is unchanged.
TEST(ExportCommandLine, TellsAUserWithoutAdministratorRightsThatTheListIsPartial) {
  const std::string notice = "Showing your own processes' sockets only";
  const std::vector<std::string> xmlToStandardOutput = {"--export", "-", "--format", "xml", "-n"};
  const ProgramRun asUs = RunKalvoran(xmlToStandardOutput);
  ASSERT_EQ(asUs.exitCode, 0) << asUs.err;
  EXPECT_NE(asUs.out.find("<process_list>"), std::string::npos);
  // The notice must appear exactly when the capability is missing, so this check holds for root,
  // for an ordinary user and inside a restricted container.
  EXPECT_EQ(asUs.err.find(notice) != std::string::npos, !MayInspectOtherUsersProcesses())
      << asUs.err;
  // The launchers below change the user or the capability bounding set, which an ordinary user may
  // not do.
  if (::geteuid() != 0) {
    return;
  }
  // An ordinary user, and root stripped of the right to inspect other users' processes (as in
  // many containers), both see only part.
  for (const std::vector<std::string>& launcher :
       {std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
        std::vector<std::string>{"setpriv", "--bounding-set=-sys_ptrace"}}) {
    // The second launcher keeps user id 0 but takes ptrace out of the bounding set, which limits
    // what root gains when a program is started. A check of the user id alone would miss this
    // case.
    RunOptions limited;
    limited.launcher = launcher;
    const ProgramRun run = RunKalvoran(xmlToStandardOutput, limited);
    // By convention a launcher returns 126 or 127 when it cannot execute or find the program, for
    // instance because the other user may not enter the build directory. That is a matter of the
    // machine, so the test is skipped.
    if (run.exitCode == 127 || run.exitCode == 126) {
      GTEST_SKIP() << "setpriv cannot run the program from here: " << run.err;
    }
    ASSERT_EQ(run.exitCode, 0) << launcher[1] << ": " << run.err;
    EXPECT_NE(run.err.find("kalvoran: " + notice), std::string::npos) << launcher[1];
    EXPECT_NE(run.out.find("<process_list>"), std::string::npos) << launcher[1];
  }
}

// --privileged asks pkexec for the helper; when it cannot be had (no pkexec, no agent to ask
// the password, a refusal) the report is still written, from what the user may see, and the
// user is told why.
TEST(ExportCommandLine, WritesTheReportFromItsOwnViewWhenTheHelperCannotBeHad) {
  // Switching to another user id through setpriv needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  RunOptions asNobody;
  asNobody.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Without a session bus or an agent, pkexec cannot ask anyone.
  asNobody.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C"};
  const ProgramRun run =
      RunKalvoran({"--export", "-", "--format", "xml", "-n", "--privileged"}, asNobody);
  if (run.exitCode == 127 || run.exitCode == 126) {
    GTEST_SKIP() << "setpriv cannot run the program from here: " << run.err;
  }
  // Losing the helper narrows what the report covers but does not make the run fail. The reason
  // goes to standard error, so the report on standard output stays parseable.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("<process_list>"), std::string::npos);
  EXPECT_NE(run.err.find("kalvoran: Administrator's helper not running"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace kalvoran
