/*
 * Checks how one process's socket rows become the port list, the connection list, the counts and
 * the messages of a detail view. A fake source supplies the tables and a single refresh builds all
 * of these together, along with the remote addresses that still need a name. Two steps follow
 * separately: the counts are copied into the process's row, and host names that arrive later are
 * written beside the address they belong to. The tests also cover column widths and what remains
 * of a refresh when a table cannot be read.
 */
#include "inventory/net_activity.h"

#include <gtest/gtest.h>

#include "inventory/process_columns.h"
#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

// A process row whose name and counts all read "9", so that what a fill writes shows.
ProcessFacts NinesEverywhere() {
  ProcessFacts facts;
  facts.name = "9";
  facts.tcpCount = 9;
  facts.udpCount = 9;
  facts.connectionCount = 9;
  return facts;
}

using testing::Address;
using testing::Address6;
using testing::FakeEndpointSource;
using testing::Tcp;
using testing::Udp;

constexpr uint32_t kPid = 77;
// Gives no IPv6 address; the IPv6 test builds its own identity with one.
const LocalHostIdentity kLocal{"myhost", "192.168.0.5"};

IpAddress Ipv4(const char* text) {
  return IpAddress{IpFamily::kIpv4, Address(text), {}};
}

// The process is named both in the scope of the fetch and in the refresh itself. The fetch is a
// temporary that ends with this statement, so the result must not refer back to it.
NetActivity Fill(FakeEndpointSource& source, uint32_t pid = kPid) {
  return RefreshNetActivity(*source.Begin(OwnerScope::OnlyProcess(pid)), pid, kLocal);
}

// Copies the first `columns` cells of every row into plain strings, which compare and print
// easily. `columns` must not exceed the cells a row has.
template <typename Row>
std::vector<std::vector<std::string>> Cells(const RowTable<Row>& table, std::size_t columns) {
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : table.rows) {
    cells.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(columns));
  }
  return cells;
}

TEST(NetActivity, DistinctPortsTcpFirstAndConnectionsInTableOrder) {
  FakeEndpointSource source;
  // Port 445 has two TCP listeners and two UDP sockets of this process, which become one row per
  // protocol. The rows of pid 1 on ports 22 and 53 must not appear anywhere.
  source.tcpRows = {
      Tcp(kTcpListen, "0.0.0.0", 445, "0.0.0.0", 0, kPid),
      Tcp(kTcpListen, "10.0.0.1", 445, "0.0.0.0", 0, kPid),
      Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 1),
      Tcp(kTcpEstablished, "10.0.0.1", 5000, "127.0.0.1", 80, kPid),
      Tcp(kTcpEstablished, "10.0.0.1", 5001, "192.168.0.5", 22, kPid),
      Tcp(kTcpTimeWait, "10.0.0.1", 5002, "8.8.8.8", 53, kPid),
      Tcp(kTcpFinWait2, "10.0.0.1", 5003, "8.8.8.8", 443, kPid),
      Tcp(kTcpEstablished, "10.0.0.1", 5004, "1.1.1.1", 443, kPid),
      Tcp(kTcpSynSent, "10.0.0.1", 5005, "8.8.8.8", 80, kPid),
  };
  source.udpRows = {Udp("0.0.0.0", 445, kPid), Udp("127.0.0.1", 445, kPid), Udp("0.0.0.0", 53, 1),
                    Udp("0.0.0.0", 68, kPid)};

  const NetActivity activity = Fill(source);
  const std::vector<std::vector<std::string>> ports = {
      {"445", "TCP"}, {"445", "UDP"}, {"68", "UDP"}};
  EXPECT_EQ(Cells(activity.ports, 2), ports);
  EXPECT_EQ(activity.ports.rows[2].colors, (RowColors{0x000000, 0xFFFFFF}));
  // The name column is filled at once for loopback and for this machine's own address. Other peers
  // start empty until a lookup answers. The view has no wording of its own for TIME-WAIT, which
  // reads "Unknown".
  const std::vector<std::vector<std::string>> connections = {
      {"10.0.0.1", "5000", "127.0.0.1", "localhost", "80", "Established"},
      {"10.0.0.1", "5001", "192.168.0.5", "myhost", "22", "Established"},
      {"10.0.0.1", "5002", "8.8.8.8", "", "53", "Unknown"},
      {"10.0.0.1", "5003", "8.8.8.8", "", "443", "FIN Waiting"},
      {"10.0.0.1", "5004", "1.1.1.1", "", "443", "Established"},
      {"10.0.0.1", "5005", "8.8.8.8", "", "80", "SYN Sent"},
  };
  EXPECT_EQ(Cells(activity.connections, 6), connections);
  for (const TextRow& row : activity.connections.rows) {
    EXPECT_EQ(row.colors, (RowColors{0x000000, 0xFFFFFF}));
  }
  // Loopback and our own address need no lookup; three rows to one address need one.
  EXPECT_EQ(activity.lookupAddresses,
            (std::vector<HostLookup>{{Ipv4("8.8.8.8"), "8.8.8.8"}, {Ipv4("1.1.1.1"), "1.1.1.1"}}));
  // These count distinct ports, not sockets: the two listeners on 445 make one, and the three UDP
  // sockets make two, 445 and 68. Connections are counted row by row.
  EXPECT_EQ(activity.tcpCount, 1u);
  EXPECT_EQ(activity.udpCount, 2u);
  EXPECT_EQ(activity.connectionCount, 6u);
  // Six connections are enough for the narrower of the two widths.
  EXPECT_EQ(activity.remoteHostNameWidth, 150);
  EXPECT_TRUE(activity.messages.empty());

  ProcessFacts facts = NinesEverywhere();
  ApplyNetActivityCounts(activity, facts);
  const TextRow row = ProcessTexts(facts);
  EXPECT_EQ(row[process_column::kTcpCount], "1");
  EXPECT_EQ(row[process_column::kUdpCount], "2");
  EXPECT_EQ(row[process_column::kConnections], "6");
  // Still the filler, so copying the counts leaves other facts alone.
  EXPECT_EQ(row[process_column::kName], "9");
}

// A dual-stack service and IPv6 peers: the families list their ports apart, ::1 is this machine
// like 127.0.0.x, our own IPv6 address is named like our IPv4 one, other IPv6 peers are looked up.
TEST(NetActivity, Ipv6RowsFollowTheSameRulesWithTheirOwnTypes) {
  FakeEndpointSource source;
  // The listeners on :: and ::1 share port 22 and merge into one TCPv6 row, while the IPv4
  // listener on the same port keeps its own. The last row belongs to pid 1 and is left out.
  source.tcpRows = {
      Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, kPid),
      Tcp(kTcpListen, "::", 22, "::", 0, kPid),
      Tcp(kTcpListen, "::1", 22, "::", 0, kPid),
      Tcp(kTcpEstablished, "::1", 22, "::1", 40000, kPid),
      Tcp(kTcpEstablished, "2001:db8::5", 22, "2001:db8::5", 40001, kPid),
      Tcp(kTcpEstablished, "fe80::1%lo", 22, "fe80::2%lo", 40002, kPid),
      Tcp(kTcpEstablished, "fe80::1%lo", 22, "fe80::2%lo", 40003, kPid),
      Tcp(kTcpEstablished, "2001:db8::5", 5000, "127.0.0.1", 1, 1),
  };
  source.udpRows = {Udp("0.0.0.0", 53, kPid), Udp("::", 53, kPid), Udp("::1", 53, kPid)};
  const LocalHostIdentity local{"myhost", "192.168.0.5", "2001:db8::5"};
  const NetActivity activity =
      RefreshNetActivity(*source.Begin(OwnerScope::OnlyProcess(kPid)), kPid, local);

  EXPECT_EQ(Cells(activity.ports, 2), (std::vector<std::vector<std::string>>{
                                          {"22", "TCP"},
                                          {"22", "TCPv6"},
                                          {"53", "UDP"},
                                          {"53", "UDPv6"},
                                      }));
  // Two, although there is one port number: port 22 counts once for each family.
  EXPECT_EQ(activity.tcpCount, 2u);
  EXPECT_EQ(activity.udpCount, 2u);
  const std::vector<std::vector<std::string>> connections = {
      {"::1", "22", "::1", "localhost", "40000", "Established"},
      {"2001:db8::5", "22", "2001:db8::5", "myhost", "40001", "Established"},
      {"fe80::1%lo", "22", "fe80::2%lo", "", "40002", "Established"},
      {"fe80::1%lo", "22", "fe80::2%lo", "", "40003", "Established"},
  };
  EXPECT_EQ(Cells(activity.connections, 6), connections);
  // Both link-local connections go to this peer, so it is looked up once. The interface stays part
  // of the address, because a link-local address means nothing without it.
  const IpAddress peer{IpFamily::kIpv6, 0, Address6("fe80::2%lo")};
  EXPECT_EQ(activity.lookupAddresses, (std::vector<HostLookup>{{peer, "fe80::2%lo"}}));
}

TEST(NetActivity, AddressColumnsFitTheWidestIpv6Address) {
  // Stands in for font measuring, so the expected widths can be worked out by hand.
  const auto sevenPerCharacter = [](const std::string& text) {
    return static_cast<int>(text.size()) * 7;
  };
  constexpr IpFamily kV4 = IpFamily::kIpv4;
  constexpr IpFamily kV6 = IpFamily::kIpv6;
  // The long address has 38 characters: eight groups with 31 digits and seven colons. At 7 each
  // plus 16 of padding that makes 282. The shorter lists stay at the default width, which also
  // holds for a table without rows.
  const struct {
    std::vector<std::pair<const char*, IpFamily>> remotes;
    int width;
  } cases[] = {
      {{}, kAddressColumnWidth},
      {{{"255.255.255.255", kV4}}, kAddressColumnWidth},
      {{{"::1", kV6}}, kAddressColumnWidth},
      {{{"::1", kV6}, {"2001:db8:1234:5678:9abc:def0:1234:5678", kV6}, {"fe80::1%lo", kV6}},
       38 * 7 + 16},
  };
  for (const auto& c : cases) {
    ConnectionTable connections = MakeConnectionRowTable();
    for (const auto& [remote, family] : c.remotes) {
      ConnectionRow& row = connections.AppendRow();
      // Cell and family are set by hand, as no refresh fills this table. The local address cells
      // stay empty, so that column must keep its default width even when the rows are IPv6.
      row[connection_column::kRemoteHostIp] = remote;
      row.ends.family = family;
    }
    EXPECT_EQ(AddressColumnWidth(connections, connection_column::kRemoteHostIp, sevenPerCharacter),
              c.width);
    EXPECT_EQ(AddressColumnWidth(connections, connection_column::kLocalHost, sevenPerCharacter),
              kAddressColumnWidth);
  }
}

TEST(NetActivity, ColumnWidthFollowsTheRowCount) {
  EXPECT_EQ(RemoteHostNameColumnWidth(0), 170);
  // The change falls between five and six rows.
  EXPECT_EQ(RemoteHostNameColumnWidth(5), 170);
  EXPECT_EQ(RemoteHostNameColumnWidth(6), 150);
}

TEST(NetActivity, ProcessWithoutRowsGivesEmptyListsAndZeroCounts) {
  FakeEndpointSource source;
  // The one socket belongs to another process, so the refresh succeeds but finds nothing.
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 1)};
  const NetActivity activity = Fill(source);
  EXPECT_TRUE(activity.ports.rows.empty());
  EXPECT_TRUE(activity.connections.rows.empty());
  ProcessFacts facts = NinesEverywhere();
  ApplyNetActivityCounts(activity, facts);
  const TextRow row = ProcessTexts(facts);
  // An empty result is still a result: the nines have to be replaced by zeros, not left standing.
  EXPECT_EQ(row[process_column::kTcpCount], "0");
  EXPECT_EQ(row[process_column::kConnections], "0");
  EXPECT_EQ(activity.remoteHostNameWidth, 170);
}

TEST(NetActivity, FailuresGiveTheirMessages) {
  // Running out of memory on the TCP table ends the refresh before UDP is fetched, and it counts
  // as not completed. A TCP table that merely cannot be retrieved gives a message and the UDP
  // table is still read. Either kind of UDP failure leaves a completed refresh with the TCP port
  // in it. With both tables unreadable the refresh completes with no ports and two messages, TCP
  // first.
  const struct {
    std::optional<FetchFailure> tcp;
    std::optional<FetchFailure> udp;
    std::vector<std::string> messages;
    bool completed;
    std::size_t ports;
    int udpFetches;
  } cases[] = {
      {FetchFailure::kAllocation, std::nullopt, {kNoMemoryMessage}, false, 0, 0},
      {FetchFailure::kRetrieval, std::nullopt, {kTcpRetrievalMessage}, true, 1, 1},
      {std::nullopt, FetchFailure::kRetrieval, {kUdpRetrievalMessage}, true, 1, 1},
      {std::nullopt, FetchFailure::kAllocation, {kNoMemoryMessage}, true, 1, 1},
      {FetchFailure::kRetrieval,
       FetchFailure::kRetrieval,
       {kTcpRetrievalMessage, kUdpRetrievalMessage},
       true,
       0,
       1},
  };
  for (const auto& c : cases) {
    FakeEndpointSource source;
    source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, kPid)};
    source.udpRows = {Udp("0.0.0.0", 53, kPid)};
    source.tcpFailure = c.tcp;
    source.udpFailure = c.udp;
    const NetActivity activity = Fill(source);
    EXPECT_EQ(activity.messages, c.messages);
    EXPECT_EQ(activity.completed, c.completed);
    EXPECT_EQ(activity.ports.rows.size(), c.ports);
    EXPECT_EQ(source.udpFetches, c.udpFetches);

    // A fill that never began leaves the row alone; one whose TCP read failed writes zeros.
    ProcessFacts facts = NinesEverywhere();
    ApplyNetActivityCounts(activity, facts);
    const TextRow row = ProcessTexts(facts);
    // Read as three outcomes: "9" if the refresh did not complete, "0" if it completed without a
    // TCP table, and "1" if the listener was counted.
    EXPECT_EQ(row[process_column::kTcpCount], c.completed ? (c.tcp ? "0" : "1") : "9");
  }
}

TEST(NetActivity, LateNamesLandOnlyBesideTheirAddress) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpEstablished, "10.0.0.1", 1, "8.8.8.8", 53, kPid),
                    Tcp(kTcpEstablished, "10.0.0.1", 2, "1.1.1.1", 53, kPid),
                    Tcp(kTcpEstablished, "10.0.0.1", 3, "8.8.8.8", 443, kPid)};
  NetActivity activity = Fill(source);
  EXPECT_EQ(ApplyRemoteHostName(activity.connections, Ipv4("8.8.8.8"), "dns.example"), 2);
  EXPECT_EQ(activity.connections.rows[0][connection_column::kRemoteHostName], "dns.example");
  EXPECT_EQ(activity.connections.rows[1][connection_column::kRemoteHostName], "");
  EXPECT_EQ(activity.connections.rows[2][connection_column::kRemoteHostName], "dns.example");

  // A socket bound to an interface names it, even for a global peer: still the one address.
  source.tcpRows = {Tcp(kTcpEstablished, "2001:db8::5", 1, "2001:db8::9", 53, kPid),
                    Tcp(kTcpEstablished, "2001:db8::5", 2, "2001:db8::9", 53, kPid)};
  // Gives the second row an interface number while the first has none. The two must still merge
  // into one lookup, listed without an interface, and the answer for it must reach both rows.
  source.tcpRows[1].remoteAddr6.scopeId = 2;
  NetActivity bound = Fill(source);
  const IpAddress global{IpFamily::kIpv6, 0, Address6("2001:db8::9")};
  EXPECT_EQ(bound.lookupAddresses, (std::vector<HostLookup>{{global, "2001:db8::9"}}));
  EXPECT_EQ(ApplyRemoteHostName(bound.connections, global, "v6.example"), 2);

  // The list was refilled for another process before the answer for 1.1.1.1 came back.
  source.tcpRows = {Tcp(kTcpEstablished, "10.0.0.1", 9, "9.9.9.9", 53, 5)};
  NetActivity refilled = Fill(source, 5);
  // Rows are matched by address and not by position, so a late answer finds no row here, returns 0
  // and leaves the new process's connection without a name.
  EXPECT_EQ(ApplyRemoteHostName(refilled.connections, Ipv4("1.1.1.1"), "one.example"), 0);
  EXPECT_EQ(refilled.connections.rows[0][connection_column::kRemoteHostName], "");
}

}  // namespace
}  // namespace kalvoran
