/*
 * Tests the reading of the kernel's socket tables at two levels. Single lines built by TcpLine and
 * Endpoint6 go to ParseProcNetLine; whole tables made of such lines go into a small fake /proc,
 * which LinuxEndpointSource reads. There, Begin() takes the scope of processes to look at, and the
 * fetches join rows to their holders by socket inode. The beforeOwnerScan hook lets a test change
 * the tree in the gap between reading a table and looking for holders.
 */
#include "platform/linux/proc_net.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/linux/linux_endpoint_source.h"
#include "support/fake_endpoint_source.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using testing::Address;
using testing::PortField;
using testing::TempDir;

constexpr const char* kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// The inode is the tenth field, after a user id of 1000 and a timeout of 0, so a parser that
// miscounts picks up another number. The UDP tables are built with this too.
std::string TcpLine(const char* local, const char* remote, const char* state, const char* inode) {
  return std::string("   0: ") + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
         " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ProcNet, ParsesAddressesPortsStateAndInode) {
  const auto socket = ParseProcNetLine(TcpLine("0100007F:0050", "0200A8C0:01BB", "01", "4242"),
                                       SocketProtocol::kTcp);
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(socket->localAddr, Address("127.0.0.1"));
  EXPECT_EQ(socket->localPort, PortField(80));
  EXPECT_EQ(socket->remoteAddr, Address("192.168.0.2"));
  EXPECT_EQ(socket->remotePort, PortField(443));
  EXPECT_EQ(socket->state, kTcpEstablished);
  EXPECT_EQ(socket->inode, 4242u);
}

// The codes are hex, so 0A is ten. Both 03 and 0C give kTcpSynRcvd, so the kernel's code cannot be
// recovered from a row's state.
TEST(ProcNet, MapsEveryKernelState) {
  const struct {
    const char* kernel;
    uint32_t state;
  } cases[] = {{"01", kTcpEstablished}, {"02", kTcpSynSent},   {"03", kTcpSynRcvd},
               {"04", kTcpFinWait1},    {"05", kTcpFinWait2},  {"06", kTcpTimeWait},
               {"07", kTcpClosed},      {"08", kTcpCloseWait}, {"09", kTcpLastAck},
               {"0A", kTcpListen},      {"0B", kTcpClosing},   {"0C", kTcpSynRcvd}};
  for (const auto& c : cases) {
    const auto socket = ParseProcNetLine(TcpLine("00000000:0016", "00000000:0000", c.kernel, "1"),
                                         SocketProtocol::kTcp);
    ASSERT_TRUE(socket.has_value()) << c.kernel;
    EXPECT_EQ(socket->state, c.state) << c.kernel;
  }
}

TEST(ProcNet, RejectsMalformedAndTruncatedLines) {
  // The TcpLine cases below change one field of this line: a missing colon, a five-digit port, a
  // digit that is not hex, a state past 0C, an inode that is not plain digits. The cut at 30
  // characters falls inside the remote address.
  const std::string good = TcpLine("0100007F:0050", "00000000:0000", "0A", "77");
  const std::string cases[] = {
      kTcpHeader,
      "",
      "   0:",
      good.substr(0, 30),
      good.substr(0, good.find(" 77")),
      TcpLine("0100007F0050", "00000000:0000", "0A", "77"),
      TcpLine("0100007F:10050", "00000000:0000", "0A", "77"),
      TcpLine("ZZ00007F:0050", "00000000:0000", "0A", "77"),
      TcpLine("0100007F:0050", "00000000:0000", "0D", "77"),
      TcpLine("0100007F:0050", "00000000:0000", "0A", "77x"),
      TcpLine("0100007F:0050", "00000000:0000", "0A", "-1"),
      "garbage garbage garbage\n",
  };
  for (const std::string& line : cases) {
    EXPECT_FALSE(ParseProcNetLine(line, SocketProtocol::kTcp).has_value()) << line;
  }
  // The unchanged line parses, so the rejections above come from the changes and not from the
  // template.
  EXPECT_TRUE(ParseProcNetLine(good, SocketProtocol::kTcp).has_value());
}

// The kernel prints an IPv6 address as four 32-bit words in memory order; on this (little-endian)
// machine ::1 is "00000000000000000000000001000000".
constexpr const char* kLoopback6 = "00000000000000000000000001000000";
constexpr const char* kAny6 = "00000000000000000000000000000000";
// Each word is turned by itself: 000080FE gives the bytes FE 80 00 00, and the last word 01000000
// gives 00 00 00 01.
constexpr const char* kLinkLocal6 = "000080FE000000000000000001000000";      // fe80::1
constexpr const char* kMappedLoopback = "0000000000000000FFFF00000100007F";  // ::ffff:127.0.0.1

std::string Endpoint6(const char* address, const char* port) {
  return std::string(address) + ":" + port;
}

// A mapped local end makes an IPv4 row when the remote end is mapped too or is the unset address,
// which then reads 0.0.0.0. A mapped end beside a real IPv6 address leaves the row IPv6, since an
// IPv4 row could not hold both.
TEST(ProcNet, ParsesIpv6LinesAndFoldsMappedOnesIntoIpv4) {
  const struct {
    std::string local;
    std::string remote;
    IpFamily family;
    const char* localText;
    const char* remoteText;
  } cases[] = {
      {Endpoint6(kLoopback6, "0016"), Endpoint6(kAny6, "0000"), IpFamily::kIpv6, "::1", "::"},
      {Endpoint6(kLinkLocal6, "0016"), Endpoint6(kLinkLocal6, "C000"), IpFamily::kIpv6, "fe80::1",
       "fe80::1"},
      {Endpoint6(kMappedLoopback, "0016"), Endpoint6(kMappedLoopback, "C000"), IpFamily::kIpv4,
       "127.0.0.1", "127.0.0.1"},
      {Endpoint6(kMappedLoopback, "0016"), Endpoint6(kAny6, "0000"), IpFamily::kIpv4, "127.0.0.1",
       "0.0.0.0"},
      // A real IPv6 end beside a mapped-looking one is no IPv4 socket.
      {Endpoint6(kLoopback6, "0016"), Endpoint6(kMappedLoopback, "C000"), IpFamily::kIpv6, "::1",
       "::ffff:127.0.0.1"},
  };
  for (const auto& c : cases) {
    // The family passed in says which file the line is from; row.family is the parser's own
    // finding and can differ from it.
    const auto socket = ParseProcNetLine(TcpLine(c.local.c_str(), c.remote.c_str(), "01", "31"),
                                         SocketProtocol::kTcp, IpFamily::kIpv6);
    ASSERT_TRUE(socket.has_value()) << c.local;
    const TcpRow& row = *socket;
    EXPECT_EQ(row.family, c.family) << c.local;
    EXPECT_EQ(LocalAddressText(row), c.localText);
    EXPECT_EQ(RemoteAddressText(row), c.remoteText);
    EXPECT_EQ(PortNumber(row.localPort), 22);
    EXPECT_EQ(socket->inode, 31u);
  }
}

TEST(ProcNet, RejectsIpv6LinesOfTheWrongShape) {
  const std::string any = Endpoint6(kAny6, "0000");
  // Appended, not "0" + ...: GCC 12 at -O3 warns falsely about that operator's copy.
  std::string oneDigitTooMany = "0";
  // Now 33 digits stand before the colon, while the substr(1) case below has 31. The width must be
  // exactly 32, or the words would be split at the wrong places.
  oneDigitTooMany += Endpoint6(kLoopback6, "0016");
  const std::string cases[] = {
      TcpLine("0100007F:0050", "00000000:0000", "0A", "77"),  // IPv4 width in an IPv6 file
      TcpLine(Endpoint6(kLoopback6, "0016").substr(1).c_str(), any.c_str(), "0A", "77"),
      TcpLine(oneDigitTooMany.c_str(), any.c_str(), "0A", "77"),
      TcpLine(Endpoint6(kLoopback6, "0016").c_str(), "00000000:0000", "0A", "77"),
      TcpLine(Endpoint6("0000000000000000000000000100000G", "0016").c_str(), any.c_str(), "0A",
              "77"),
      TcpLine((std::string(kLoopback6) + "0016").c_str(), any.c_str(), "0A", "77"),
      TcpLine(Endpoint6(kLoopback6, "0016").c_str(), any.c_str(), "0A", "77").substr(0, 90),
  };
  // The last case is cut at 90 characters. Each IPv6 endpoint takes 37, so the cut falls in the
  // queue field just after the state, and the inode is lost.
  for (const std::string& line : cases) {
    EXPECT_FALSE(ParseProcNetLine(line, SocketProtocol::kTcp, IpFamily::kIpv6).has_value()) << line;
  }
  // And an IPv6 line is no IPv4 line.
  EXPECT_FALSE(
      ParseProcNetLine(TcpLine(Endpoint6(kLoopback6, "0016").c_str(), any.c_str(), "0A", "77"),
                       SocketProtocol::kTcp)
          .has_value());
}

// For TCP the code 07 would give kTcpClosed; a UDP row gets 0 instead.
TEST(ProcNet, UdpIgnoresTheStateColumn) {
  const auto socket =
      ParseProcNetLine(TcpLine("00000000:0035", "00000000:0000", "07", "9"), SocketProtocol::kUdp);
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(socket->localPort, PortField(53));
  EXPECT_EQ(socket->state, 0u);
}

TEST(ProcNet, MissingTableIsRefused) {
  const TempDir dir;
  EXPECT_EQ(ReadProcNetTable(dir.Str(), SocketProtocol::kTcp).status, SocketDump::Status::kRefused);
}

// 1F90 is port 8080, C000 is 49152 and C001 is 49153. The listener on port 22 (0016) comes last
// here but first in the expected rows, so sorting is tested too. The cut line, port 49154, must
// leave no row.
const std::string kTcpTable = std::string(kTcpHeader) +
                              TcpLine("0100007F:1F90", "00000000:0000", "0A", "500") +
                              TcpLine("0100007F:1F90", "0100007F:C000", "01", "600") +
                              TcpLine("0100007F:C001", "0100007F:1F90", "06", "0") +
                              "   3: 0100007F:C002 0100007F:1F90 01 000000\n" +
                              TcpLine("00000000:0016", "00000000:0000", "0A", "700");
const std::string kUdpTable = std::string(kTcpHeader) +
                              TcpLine("0100007F:0035", "00000000:0000", "07", "800") +
                              TcpLine("00000000:0044", "00000000:0000", "07", "900");

// A small /proc: pid 100 holds inode 500 twice and a file, pid 200 shares inode 500 and holds
// 600, pid 300 ended while we looked (no fd folder), inode 700 is held by nobody, the time-wait
// row has inode 0, and one line of the table is cut short.
class ProcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("net/tcp", kTcpTable);
    dir.Write("net/udp", kUdpTable);
    // These links point at no real file; the text of the target carries the inode, as it does for
    // a process's fd links in the real /proc.
    dir.Link("100/fd/3", "socket:[500]");
    dir.Link("100/fd/4", "socket:[500]");
    dir.Link("100/fd/5", "/dev/null");
    dir.Link("100/fd/6", "socket:[800]");
    dir.Link("200/fd/0", "socket:[500]");
    dir.Link("200/fd/7", "socket:[600]");
    dir.Link("200/fd/8", "pipe:[600]");
    dir.Write("300/status", "Name: gone\n");
    dir.Write("self/stat", "1 (x) R\n");
    dir.Write("notapid/fd/1", "");
  }

  LinuxEndpointSource Source() {
    return LinuxEndpointSource({dir.Str(), LinuxEndpointOptions::TableSource::kProcFiles});
  }

  // Each row keeps its socket's inode; time-wait has none.
  template <typename Row>
  static Row WithInode(Row row, uint64_t inode) {
    row.inode = inode;
    return row;
  }
  // Rows are ordered by local address, then local port. Inode 500 gives one row for each process
  // holding it, and pid 100 gets a single row although it holds the socket through two
  // descriptors.
  static std::vector<TcpRow> ExpectedTcp() {
    return {
        WithInode(testing::Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 0), 700),
        WithInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 100), 500),
        WithInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 200), 500),
        WithInode(testing::Tcp(kTcpEstablished, "127.0.0.1", 8080, "127.0.0.1", 49152, 200), 600),
        testing::Tcp(kTcpTimeWait, "127.0.0.1", 49153, "127.0.0.1", 8080, 0),
    };
  }
  static std::vector<UdpRow> ExpectedUdp() {
    return {WithInode(testing::Udp("0.0.0.0", 68, 0), 900),
            WithInode(testing::Udp("127.0.0.1", 53, 100), 800)};
  }

  TempDir dir;
};

TEST_F(ProcFixture, OneRowPerHolderSortedWithUnheldSocketsOnProcessZero) {
  auto source = Source();
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  EXPECT_EQ(tcp.rows, ExpectedTcp());

  const UdpTable udp = fetch->FetchUdpTable();
  ASSERT_TRUE(udp.Ok());
  EXPECT_EQ(udp.rows, ExpectedUdp());
}

// Pid 400 holds a TCP listener and a UDP socket, and ends after the first table is read and
// before the owners are scanned: its sockets close with it and are nobody's, not the kernel's,
// while inode 700, which nobody holds and which stays open, stays on the kernel's row.
TEST_F(ProcFixture, SocketsOfAProcessEndingBeforeTheScanAreNotTheKernels) {
  for (const bool tcpFirst : {true, false}) {
    SCOPED_TRACE(tcpFirst ? "TCP read first" : "UDP read first");
    // Each pass has to write these again, since the hook of the pass before took pid 400 and its
    // rows away. The added ports are 9000 and 9001.
    dir.Write("net/tcp", kTcpTable + TcpLine("0100007F:2328", "00000000:0000", "0A", "1000"));
    dir.Write("net/udp", kUdpTable + TcpLine("0100007F:2329", "00000000:0000", "07", "1100"));
    dir.Link("400/fd/3", "socket:[1000]");
    dir.Link("400/fd/4", "socket:[1100]");
    LinuxEndpointOptions options{dir.Str(), LinuxEndpointOptions::TableSource::kProcFiles};
    // Plays the end of the process: its folder goes, and so do its table rows. Inode 700 has no
    // holder either but is still in the rewritten table, which sets an open socket apart from a
    // closed one.
    options.beforeOwnerScan = [this] {
      std::filesystem::remove_all(dir.Path() / "400");
      dir.Write("net/tcp", kTcpTable);
      dir.Write("net/udp", kUdpTable);
    };
    LinuxEndpointSource source(options);
    const auto fetch = source.Begin(OwnerScope::AllProcesses());
    UdpTable udp;
    if (!tcpFirst) {
      udp = fetch->FetchUdpTable();
    }
    const TcpTable tcp = fetch->FetchTcpTable();
    if (tcpFirst) {
      udp = fetch->FetchUdpTable();
    }
    ASSERT_TRUE(tcp.Ok());
    ASSERT_TRUE(udp.Ok());
    EXPECT_EQ(tcp.rows, ExpectedTcp());
    EXPECT_EQ(udp.rows, ExpectedUdp());
  }
}

// The same where one table cannot be read, so that a socket no process holds goes under no
// known process rather than the kernel: the closed sockets are still left out. Played in a
// child as an ordinary user (nobody), to whom pid 500's table is closed.
TEST_F(ProcFixture, SocketsOfAProcessEndingBeforeTheScanAreLeftOutThoughATableIsUnreadable) {
  namespace fs = std::filesystem;
  dir.Write("net/tcp", kTcpTable + TcpLine("0100007F:2328", "00000000:0000", "0A", "1000"));
  dir.Write("net/udp", kUdpTable + TcpLine("0100007F:2329", "00000000:0000", "07", "1100"));
  dir.Link("400/fd/3", "socket:[1000]");
  dir.Link("400/fd/4", "socket:[1100]");
  dir.Link("500/fd/3", "socket:[900]");
  // The child has to enter the top folder, which keeps its owner because the walk below does not
  // visit the folder it starts from.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // The child changes the tree as it goes, so it owns it.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    // lchown changes the link itself. Plain chown would follow it: the socket links lead nowhere,
    // so it would fail, and 100/fd/5 leads to the machine's real /dev/null.
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  // Mode 0 shuts out even the owner, but not root, hence the change of user in the child. It comes
  // after the walk, which has to read this folder.
  fs::permissions(dir.Path() / "500/fd", fs::perms::none);
  // Giving up root cannot be undone, so a child does it and the parent keeps its rights. Leaving
  // through _exit keeps the child from running the destructors and the rest of the tests.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is no longer root, the group could not be changed.
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(100);
    }
    std::error_code ignored;
    LinuxEndpointOptions options{dir.Str(), LinuxEndpointOptions::TableSource::kProcFiles};
    options.beforeOwnerScan = [this, &ignored] {
      dir.Write("net/tcp", kTcpTable);
      dir.Write("net/udp", kUdpTable);
      // The child may empty 400 yet be unable to remove it from a top folder it does not own. The
      // overload with an error code keeps that from throwing.
      fs::remove_all(dir.Path() / "400", ignored);
    };
    LinuxEndpointSource source(options);
    const auto fetch = source.Begin(OwnerScope::AllProcesses());
    const TcpTable tcp = fetch->FetchTcpTable();
    const UdpTable udp = fetch->FetchUdpTable();
    // The exit code has one bit for each failed check: 1 for TCP, 2 for UDP, 4 for inode 900. A
    // code of 5 means that inode 1000 was still listed and 900 was not under kUnknownOwner.
    const bool tcpLeftOut = std::none_of(tcp.rows.begin(), tcp.rows.end(),
                                         [](const TcpRow& row) { return row.inode == 1000; });
    const bool udpLeftOut = std::none_of(udp.rows.begin(), udp.rows.end(),
                                         [](const UdpRow& row) { return row.inode == 1100; });
    const bool unknownKept = std::any_of(udp.rows.begin(), udp.rows.end(), [](const UdpRow& row) {
      return row.inode == 900 && row.owningPid == kUnknownOwner;
    });
    ::_exit(!tcp.Ok() || !udp.Ok()
                ? 101
                : (tcpLeftOut ? 0 : 1) | (udpLeftOut ? 0 : 2) | (unknownKept ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Opened again before the ASSERT on the exit status, which could leave the test early.
  fs::permissions(dir.Path() / "500/fd", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProcFixture, SingleProcessScopeMarksOtherSocketsUnknown) {
  auto source = Source();
  // Pid 100 is out of scope, so inode 500 gives one row here instead of two, and the table has
  // four rows in place of five.
  const TcpTable tcp = source.Begin(OwnerScope::OnlyProcess(200))->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  ASSERT_EQ(tcp.rows.size(), 4u);
  EXPECT_EQ(tcp.rows[0].owningPid, kUnknownOwner);  // inode 700: not ours to judge
  EXPECT_EQ(tcp.rows[1].owningPid, 200u);
  EXPECT_EQ(tcp.rows[2].owningPid, 200u);
  EXPECT_EQ(tcp.rows[3].owningPid, 0u);  // time-wait, held by nobody
}

// The IPv6 files join the same owner scan: their rows follow the IPv4 rows, a mapped socket
// sorts among the IPv4 rows, and a malformed line is skipped without disturbing the others.
TEST_F(ProcFixture, Ipv6FilesAddTheirRowsAfterTheIpv4Rows) {
  const std::string any = Endpoint6(kAny6, "0000");
  dir.Write("net/tcp6", std::string(kTcpHeader) +
                            TcpLine(Endpoint6(kAny6, "1F90").c_str(), any.c_str(), "0A", "1001") +
                            TcpLine(Endpoint6(kMappedLoopback, "1F90").c_str(),
                                    Endpoint6(kMappedLoopback, "C005").c_str(), "01", "1002") +
                            "   2: " + Endpoint6(kLoopback6, "0016") + " 0000\n" +
                            TcpLine(Endpoint6(kLinkLocal6, "0016").c_str(),
                                    Endpoint6(kLinkLocal6, "C006").c_str(), "01", "1003"));
  dir.Write("net/udp6", std::string(kTcpHeader) + TcpLine(Endpoint6(kLoopback6, "0035").c_str(),
                                                          any.c_str(), "07", "1004"));
  dir.Link("100/fd/10", "socket:[1001]");
  dir.Link("200/fd/11", "socket:[1002]");
  dir.Link("200/fd/12", "socket:[1003]");
  dir.Link("100/fd/13", "socket:[1004]");

  auto source = Source();
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  const std::vector<TcpRow> expected = {
      WithInode(testing::Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 0), 700),
      WithInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 100), 500),
      WithInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 200), 500),
      WithInode(testing::Tcp(kTcpEstablished, "127.0.0.1", 8080, "127.0.0.1", 49152, 200), 600),
      WithInode(testing::Tcp(kTcpEstablished, "127.0.0.1", 8080, "127.0.0.1", 49157, 200), 1002),
      testing::Tcp(kTcpTimeWait, "127.0.0.1", 49153, "127.0.0.1", 8080, 0),
      WithInode(testing::Tcp(kTcpListen, "::", 8080, "::", 0, 100), 1001),
      WithInode(testing::Tcp(kTcpEstablished, "fe80::1", 22, "fe80::1", 49158, 200), 1003),
  };
  EXPECT_EQ(tcp.rows, expected);

  const UdpTable udp = fetch->FetchUdpTable();
  ASSERT_TRUE(udp.Ok());
  const std::vector<UdpRow> expectedUdp = {WithInode(testing::Udp("0.0.0.0", 68, 0), 900),
                                           WithInode(testing::Udp("127.0.0.1", 53, 100), 800),
                                           WithInode(testing::Udp("::1", 53, 100), 1004)};
  EXPECT_EQ(udp.rows, expectedUdp);
}

TEST_F(ProcFixture, MissingTableIsARetrievalFailure) {
  // One failed table does not spoil the other. The fixture has no net/tcp6 or net/udp6 either, yet
  // its other fetches succeed: a missing IPv4 file is a failure, a missing IPv6 file is not.
  std::filesystem::remove(dir.Path() / "net/udp");
  auto source = Source();
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  EXPECT_TRUE(fetch->FetchTcpTable().Ok());
  const UdpTable udp = fetch->FetchUdpTable();
  EXPECT_EQ(udp.failure, FetchFailure::kRetrieval);
  EXPECT_TRUE(udp.rows.empty());
}

}  // namespace
}  // namespace kalvoran
