/*
 * Checks whole refreshes and port searches through Inventory, from the fake processes and socket
 * tables to the view with its sorted process list, selected row and detail lists. The statistics
 * first give each row raw counts. Selecting row 0 and then the kernel's row, where there is one,
 * fills the details and replaces those rows' counts with distinct ones. RefreshProcessList starts
 * from the enumerated processes, while ProcessesUsingPort starts from the owners it finds. The
 * fixture shares one row builder, and its cache, between the inventories of a test.
 */
#include "inventory/refresh.h"

#include <gtest/gtest.h>

#include <functional>

#include "inventory/family_filter.h"
#include "inventory/process_rows.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"

namespace kalvoran {
namespace {

using testing::FakeEndpointSource;
using testing::FakeProcess;
using testing::FakeProcessSource;
using testing::Tcp;
using testing::Udp;

FakeProcess Named(uint32_t pid, const std::string& name) {
  FakeProcess process;
  process.pid = pid;
  process.path = "/usr/bin/" + name;
  process.comm = name;
  process.user = "alice";
  return process;
}

// Three programs and the kernel. "beta" and the kernel listen on one port at two addresses, so
// their raw counts (2) differ from their distinct-port counts (1); "idle" owns nothing.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The processes are added in neither id nor name order, and "Alpha" has a capital, so the
    // expected order "Alpha", "beta", "zeta" does not come from the fixture itself.
    processes.Add(Named(30, "zeta"));
    processes.Add(Named(20, "beta"));
    processes.Add(Named(40, "Alpha"));
    processes.Add(Named(50, "idle"));
    endpoints.tcpRows = {
        Tcp(kTcpListen, "0.0.0.0", 111, "0.0.0.0", 0, 0),
        Tcp(kTcpListen, "10.0.0.1", 111, "0.0.0.0", 0, 0),
        Tcp(kTcpListen, "0.0.0.0", 445, "0.0.0.0", 0, 20),
        Tcp(kTcpListen, "10.0.0.1", 445, "0.0.0.0", 0, 20),
        Tcp(kTcpListen, "0.0.0.0", 8080, "0.0.0.0", 0, 30),
        Tcp(kTcpListen, "10.0.0.1", 8080, "0.0.0.0", 0, 30),
        Tcp(kTcpEstablished, "10.0.0.1", 5000, "8.8.8.8", 53, 40),
        Tcp(kTcpTimeWait, "10.0.0.1", 5001, "8.8.4.4", 443, 0),
        Tcp(kTcpListen, "0.0.0.0", 9999, "0.0.0.0", 0, 77),  // ended before the enumeration
    };
    endpoints.udpRows = {Udp("0.0.0.0", 53, 40)};
  }

  InventoryView Refresh(bool showAll) {
    Inventory inventory(endpoints, processes, builder, {"myhost", "10.0.0.1"});
    return inventory.RefreshProcessList(showAll);
  }

  // Collects one cell of each row as text. Process rows hold typed facts, so the overload below
  // first turns the table into texts and then comes back here.
  template <typename Row>
  static std::vector<std::string> Column(const RowTable<Row>& table, int column) {
    std::vector<std::string> cells;
    for (const auto& row : table.rows) {
      cells.push_back(row[static_cast<std::size_t>(column)]);
    }
    return cells;
  }
  static std::vector<std::string> Column(const ProcessTable& table, int column) {
    return Column(ProcessTextTable(table), column);
  }

  FakeEndpointSource endpoints;
  FakeProcessSource processes;
  // Must stay declared after the source it is built from, because members are constructed in that
  // order and destroyed in reverse.
  ProcessRowBuilder builder{processes};
};

TEST_F(RefreshTest, NetworkProcessesSortedByNameWithTheKernelSelected) {
  const InventoryView view = Refresh(false);
  EXPECT_FALSE(view.failureMessage);
  EXPECT_EQ(Column(view.processes, process_column::kName),
            (std::vector<std::string>{"Alpha", "beta", "System Idle Process", "zeta"}));
  EXPECT_EQ(view.processes.selectedRow, 2);
  // Row 0 and the selected row carry their detail fill's distinct counts, the others raw ones.
  EXPECT_EQ(Column(view.processes, process_column::kTcpCount),
            (std::vector<std::string>{"0", "2", "1", "2"}));
  EXPECT_EQ(Column(view.processes, process_column::kConnections),
            (std::vector<std::string>{"1", "0", "1", "0"}));
  EXPECT_EQ(Column(view.processes, process_column::kUdpCount),
            (std::vector<std::string>{"1", "0", "0", "0"}));
  // The typed counts, here in the order TCP, connections, UDP, must agree with the cells above:
  // the replaced counts go into the facts, not just into the shown texts.
  std::vector<std::vector<uint32_t>> counts;
  for (const ProcessRow& row : view.processes.rows) {
    counts.push_back({row.facts.tcpCount, row.facts.connectionCount, row.facts.udpCount});
  }
  EXPECT_EQ(counts,
            (std::vector<std::vector<uint32_t>>{{0, 1, 1}, {2, 0, 0}, {1, 1, 0}, {2, 0, 0}}));
  // The detail lists describe the kernel.
  EXPECT_EQ(Column(view.detail.ports, port_column::kPortNumber), (std::vector<std::string>{"111"}));
  EXPECT_EQ(Column(view.detail.connections, connection_column::kRemoteHostIp),
            (std::vector<std::string>{"8.8.4.4"}));
  ASSERT_EQ(view.detail.lookupAddresses.size(), 1u);
  EXPECT_EQ(view.detail.lookupAddresses[0].text, "8.8.4.4");
  // One look at the tables serves the statistics and every detail fill.
  EXPECT_EQ(endpoints.tcpFetches, 1);
  EXPECT_EQ(endpoints.udpFetches, 1);
  ASSERT_EQ(endpoints.scopes.size(), 1u);
  EXPECT_FALSE(endpoints.scopes[0].onlyPid.has_value());
  // Owners first appear in the order 0, 20, 30, 40, 77, so 77 has index 4. It has no row because
  // the list is made from the running processes.
  EXPECT_EQ(view.stats.FindProcessStatsIndex(77), 4);  // statistics without a row
}

TEST_F(RefreshTest, RowsNameTheContainerOfTheirNamespaceAndMarkOnesThatCouldNotBeRead) {
  // Two namespaces not read, one of them with two processes (one not listed).
  endpoints.namespaces = {{30, 7, false, "web", false},
                          {20, 8, false, "4026532001", true},
                          {40, 1, true, "", false},
                          {50, 8, false, "4026532001", true},
                          {60, 9, false, "db", true}};
  // Filtering one family away keeps the namespaces.
  FamilyFilterSource ipv4Only(endpoints, FamilyChoice{true, false});
  for (EndpointSource* source :
       {static_cast<EndpointSource*>(&endpoints), static_cast<EndpointSource*>(&ipv4Only)}) {
    Inventory inventory(*source, processes, builder, {"myhost", "10.0.0.1"});
    const InventoryView refresh = inventory.RefreshProcessList(false);
    EXPECT_EQ(Column(refresh.processes, process_column::kName),
              (std::vector<std::string>{"Alpha", "beta", "System Idle Process", "zeta"}));
    EXPECT_EQ(Column(refresh.processes, process_column::kContainer),
              (std::vector<std::string>{"", "4026532001 (not readable)", "", "web"}));
    // The kernel has no entry in the namespace list, so its cells stay empty.
    EXPECT_EQ(Column(refresh.processes, process_column::kNetNamespace),
              (std::vector<std::string>{"1", "8", "", "7"}));
    // Three processes are marked as not readable, but 20 and 50 share namespace 8, which leaves 8
    // and 9. Namespace 9 counts although process 60 is not in the list.
    EXPECT_EQ(refresh.unreadNamespaces, 2u);

    const InventoryView search = inventory.ProcessesUsingPort(8080);
    EXPECT_EQ(Column(search.processes, process_column::kContainer),
              (std::vector<std::string>{"web"}));
    // Only "zeta" is found, yet the count still covers all namespaces and not just those of the
    // rows shown.
    EXPECT_EQ(search.unreadNamespaces, 2u);
  }
}

TEST_F(RefreshTest, ShowAllListsProcessesWithoutPortsWithZeroCounts) {
  const InventoryView view = Refresh(true);
  EXPECT_EQ(Column(view.processes, process_column::kName),
            (std::vector<std::string>{"Alpha", "beta", "idle", "System Idle Process", "zeta"}));
  // "idle" sorts before the kernel and moves it from row 2 to row 3, so the selection follows the
  // kernel and not a fixed row.
  EXPECT_EQ(view.processes.selectedRow, 3);
  EXPECT_EQ(ProcessTextTable(view.processes).rows[2][process_column::kTcpCount], "0");
  ASSERT_TRUE(view.processes.rows[2].colors.has_value());
  EXPECT_EQ(view.processes.rows[2].colors->text, 0x000000u);
}

TEST_F(RefreshTest, WithoutTheKernelRowRowZeroIsSelected) {
  // The first erase removes the kernel's two listeners. That moves its remaining connection from
  // index 7 to 5, where the second erase takes it, so the kernel has no statistics and no row.
  endpoints.tcpRows.erase(endpoints.tcpRows.begin(), endpoints.tcpRows.begin() + 2);
  endpoints.tcpRows.erase(endpoints.tcpRows.begin() + 5);
  const InventoryView view = Refresh(false);
  EXPECT_EQ(Column(view.processes, process_column::kName),
            (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(view.processes.selectedRow, 0);
  EXPECT_EQ(view.detail.connectionCount, 1u);
  // "beta" is neither row 0 nor the kernel, so it keeps its raw count of 2 for one port at two
  // addresses.
  EXPECT_EQ(ProcessTextTable(view.processes).rows[1][process_column::kTcpCount], "2");
}

TEST_F(RefreshTest, EmptyListSelectsNothingAndDetailsTheKernel) {
  endpoints.tcpRows.clear();
  endpoints.udpRows.clear();
  const InventoryView view = Refresh(false);
  EXPECT_TRUE(view.processes.rows.empty());
  // There is no row to select, but the detail fill still runs to its end.
  EXPECT_EQ(view.processes.selectedRow, -1);
  EXPECT_TRUE(view.detail.completed);
  EXPECT_TRUE(view.detail.ports.rows.empty());
}

TEST_F(RefreshTest, FailedEnumerationSaysSo) {
  processes.enumerationFails = true;
  const InventoryView view = Refresh(false);
  EXPECT_EQ(view.failureMessage, std::string("Enumeration of processes failed"));
  EXPECT_TRUE(view.processes.rows.empty());
  // The processes are enumerated before the socket tables are fetched, so a failure there costs no
  // fetch.
  EXPECT_EQ(endpoints.tcpFetches, 0);
}

TEST_F(RefreshTest, PortSearchListsUsersByNameWithRowZeroDetailed) {
  endpoints.tcpRows.push_back(Tcp(kTcpEstablished, "10.0.0.1", 6000, "1.2.3.4", 8080, 20));
  // Sorting by local address puts "beta"'s two listeners on 445 ahead of its connection to port
  // 8080. The search therefore gives it one connection and no listener, and the detail fill of row
  // 0 then makes that one distinct port. "zeta" matches at its first row and keeps the raw count
  // of 2.
  std::sort(endpoints.tcpRows.begin(), endpoints.tcpRows.end(), TcpRowLess);
  Inventory inventory(endpoints, processes, builder, {"myhost", "10.0.0.1"});
  const InventoryView view = inventory.ProcessesUsingPort(8080);
  EXPECT_EQ(Column(view.processes, process_column::kName),
            (std::vector<std::string>{"beta", "zeta"}));
  EXPECT_EQ(view.processes.selectedRow, 0);
  // Row 0's counts come from its detail fill; "beta"'s listeners came before its match.
  EXPECT_EQ(ProcessTextTable(view.processes).rows[0][process_column::kTcpCount], "1");
  EXPECT_EQ(ProcessTextTable(view.processes).rows[0][process_column::kConnections], "1");
  EXPECT_EQ(ProcessTextTable(view.processes).rows[1][process_column::kTcpCount], "2");
  EXPECT_EQ(view.detail.connectionCount, 1u);
}

// A report without detail lists still writes the counts the selections give row 0 and the
// kernel's row: they are the same as with the lists filled.
TEST_F(RefreshTest, CountsOnlySelectionsGiveTheSameRowsWithoutDetailLists) {
  endpoints.tcpRows.push_back(Tcp(kTcpEstablished, "10.0.0.1", 6000, "1.2.3.4", 8080, 20));
  // The added IPv6 rows put both address families into the counts, and the kernel's connection to
  // port 8080 makes it a result of the port search too.
  endpoints.tcpRows.push_back(Tcp(kTcpListen, "::", 445, "::", 0, 20));
  endpoints.tcpRows.push_back(Tcp(kTcpEstablished, "::1", 7000, "::1", 8080, 0));
  endpoints.udpRows.push_back(Udp("::", 53, 40));
  std::sort(endpoints.tcpRows.begin(), endpoints.tcpRows.end(), TcpRowLess);
  Inventory inventory(endpoints, processes, builder, {"myhost", "10.0.0.1"});
  // The three ways to a view are run alike below, so that each is compared with its own
  // counts-only form.
  const std::function<InventoryView(DetailLists)> views[] = {
      [&](DetailLists lists) { return inventory.RefreshProcessList(false, lists); },
      [&](DetailLists lists) { return inventory.RefreshProcessList(true, lists); },
      [&](DetailLists lists) { return inventory.ProcessesUsingPort(8080, lists); },
  };
  for (const auto& view : views) {
    const InventoryView full = view(DetailLists::kRows);
    const InventoryView counts = view(DetailLists::kCountsOnly);
    EXPECT_EQ(counts.processes.rows, full.processes.rows);
    EXPECT_EQ(counts.processes.selectedRow, full.processes.selectedRow);
    // Shows that there were ports to list, so the empty list in the other view comes from the mode
    // and not from a lack of data.
    EXPECT_FALSE(full.detail.ports.rows.empty());
    EXPECT_TRUE(counts.detail.ports.rows.empty());
    EXPECT_TRUE(counts.detail.connections.rows.empty());
    EXPECT_EQ(counts.detail.tcpCount, full.detail.tcpCount);
    EXPECT_EQ(counts.detail.udpCount, full.detail.udpCount);
    EXPECT_EQ(counts.detail.connectionCount, full.detail.connectionCount);
    EXPECT_EQ(counts.detail.remoteHostNameWidth, full.detail.remoteHostNameWidth);
  }
}

// Owner 77 holds port 9999 but is not a known process. A refresh would leave it out, while the
// search lists the owners it finds and so shows it without a name.
TEST_F(RefreshTest, PortSearchShowsAnEndedOwnerAsUnknown) {
  Inventory inventory(endpoints, processes, builder, {"myhost", "10.0.0.1"});
  const InventoryView view = inventory.ProcessesUsingPort(9999);
  EXPECT_EQ(Column(view.processes, process_column::kName), (std::vector<std::string>{"[Unknown]"}));
  EXPECT_EQ(Column(view.processes, process_column::kPid), (std::vector<std::string>{"77"}));
}

TEST_F(RefreshTest, PortSearchWithoutResultLeavesEverythingEmpty) {
  Inventory inventory(endpoints, processes, builder, {"myhost", "10.0.0.1"});
  // One valid port that nobody uses and two numbers outside the port range must end the same way.
  for (const int port : {4242, -80, 70000}) {
    const InventoryView view = inventory.ProcessesUsingPort(port);
    EXPECT_TRUE(view.processes.rows.empty());
    EXPECT_EQ(view.processes.selectedRow, -1);
    // The kernel listens on port 111 in these tables, so a fall back to its details, as an empty
    // refresh does, would put a row here.
    EXPECT_TRUE(view.detail.ports.rows.empty());
    EXPECT_TRUE(view.detail.connections.rows.empty());
  }
}

}  // namespace
}  // namespace kalvoran
