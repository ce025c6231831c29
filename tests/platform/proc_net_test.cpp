#include "platform/linux/proc_net.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(ParseProcNetLine(good, SocketProtocol::kTcp).has_value());
}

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

// A small /proc: pid 100 holds inode 500 twice and a file, pid 200 shares inode 500 and holds
// 600, pid 300 ended while we looked (no fd folder), inode 700 is held by nobody, the time-wait
// row has inode 0, and one line of the table is cut short.
class ProcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("net/tcp", std::string(kTcpHeader) +
                             TcpLine("0100007F:1F90", "00000000:0000", "0A", "500") +
                             TcpLine("0100007F:1F90", "0100007F:C000", "01", "600") +
                             TcpLine("0100007F:C001", "0100007F:1F90", "06", "0") +
                             "   3: 0100007F:C002 0100007F:1F90 01 000000\n" +
                             TcpLine("00000000:0016", "00000000:0000", "0A", "700"));
    dir.Write("net/udp", std::string(kTcpHeader) +
                             TcpLine("0100007F:0035", "00000000:0000", "07", "800") +
                             TcpLine("00000000:0044", "00000000:0000", "07", "900"));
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

  TempDir dir;
};

TEST_F(ProcFixture, OneRowPerHolderSortedWithUnheldSocketsOnProcessZero) {
  auto source = Source();
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  // Each row keeps its socket's inode; time-wait has none.
  const auto withInode = [](auto row, uint64_t inode) {
    row.inode = inode;
    return row;
  };
  const std::vector<TcpRow> expected = {
      withInode(testing::Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 0), 700),
      withInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 100), 500),
      withInode(testing::Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 200), 500),
      withInode(testing::Tcp(kTcpEstablished, "127.0.0.1", 8080, "127.0.0.1", 49152, 200), 600),
      testing::Tcp(kTcpTimeWait, "127.0.0.1", 49153, "127.0.0.1", 8080, 0),
  };
  EXPECT_EQ(tcp.rows, expected);

  const UdpTable udp = fetch->FetchUdpTable();
  ASSERT_TRUE(udp.Ok());
  const std::vector<UdpRow> expectedUdp = {withInode(testing::Udp("0.0.0.0", 68, 0), 900),
                                           withInode(testing::Udp("127.0.0.1", 53, 100), 800)};
  EXPECT_EQ(udp.rows, expectedUdp);
}

TEST_F(ProcFixture, SingleProcessScopeMarksOtherSocketsUnknown) {
  auto source = Source();
  const TcpTable tcp = source.Begin(OwnerScope::OnlyProcess(200))->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  ASSERT_EQ(tcp.rows.size(), 4u);
  EXPECT_EQ(tcp.rows[0].owningPid, kUnknownOwner);  // inode 700: not ours to judge
  EXPECT_EQ(tcp.rows[1].owningPid, 200u);
  EXPECT_EQ(tcp.rows[2].owningPid, 200u);
  EXPECT_EQ(tcp.rows[3].owningPid, 0u);  // time-wait, held by nobody
}

TEST_F(ProcFixture, MissingTableIsARetrievalFailure) {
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
