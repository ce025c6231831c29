/*
 * Checks a filter that wraps an endpoint source and passes on the sockets of the chosen address
 * families. Rows go into a fake source, come out through the filter's fetch, and are either
 * totalled per process or inspected directly. A failure of the wrapped source has to come through
 * the filter unchanged.
 */
#include "inventory/family_filter.h"

#include <gtest/gtest.h>

#include "inventory/port_stats.h"
#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

using testing::Tcp;
using testing::Udp;

TEST(FamilyFilter, KeepsTheChosenFamilyAndPassesFailuresOn) {
  testing::FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 7),
                    Tcp(kTcpListen, "::", 22, "::", 0, 7),
                    Tcp(kTcpEstablished, "::1", 22, "::1", 40000, 8)};
  source.udpRows = {Udp("0.0.0.0", 53, 7), Udp("::1", 53, 9)};

  // Each entry reads pid, listening TCP sockets, UDP sockets, connections. Pid 7 listens on port
  // 22 in both families, so it counts 1 under either family alone and 2 under both. Pids 8 and 9
  // have IPv6 rows alone and vanish from the IPv4 view.
  const struct {
    FamilyChoice keep;
    std::vector<PortStatsEntry> stats;
  } cases[] = {
      {{true, false}, {{7, 1, 1, 0}}},
      {{false, true}, {{7, 1, 0, 0}, {8, 0, 0, 1}, {9, 0, 1, 0}}},
      {{true, true}, {{7, 2, 1, 0}, {8, 0, 0, 1}, {9, 0, 1, 0}}},
  };
  for (const auto& c : cases) {
    FamilyFilterSource filtered(source, c.keep);
    PortStatsTable stats;
    BuildProcessPortStats(*filtered.Begin(OwnerScope::AllProcesses()), stats);
    EXPECT_EQ(stats.Entries(), c.stats) << c.keep.ipv4 << c.keep.ipv6;
  }

  source.udpFailure = FetchFailure::kRetrieval;
  FamilyFilterSource filtered(source, {false, true});
  EXPECT_EQ(filtered.Begin(OwnerScope::AllProcesses())->FetchUdpTable().failure,
            FetchFailure::kRetrieval);
}

// An IPv6 socket on every address that takes IPv4 too is reachable over IPv4, so an IPv4 view
// keeps it; one that takes IPv6 alone, one bound to an IPv6 address, and one the kernel said
// nothing of are left out.
TEST(FamilyFilter, AnIpv4ViewKeepsDualStackSockets) {
  testing::FakeEndpointSource source;
  source.tcpRows = {
      Tcp(kTcpListen, "::", 17002, "::", 0, 7), Tcp(kTcpListen, "::", 17003, "::", 0, 8),
      Tcp(kTcpListen, "::1", 17004, "::", 0, 9), Tcp(kTcpListen, "::", 17005, "::", 0, 10)};
  // The fourth TCP row keeps its `ipv6Only` unset, which stands for a socket the kernel said
  // nothing of.
  source.tcpRows[0].ipv6Only = false;
  source.tcpRows[1].ipv6Only = true;
  // Taking IPv4 is not enough here: the socket is bound to ::1, which IPv4 traffic cannot reach.
  source.tcpRows[2].ipv6Only = false;
  source.udpRows = {Udp("::", 5353, 7), Udp("::", 5354, 8)};
  source.udpRows[0].ipv6Only = false;
  source.udpRows[1].ipv6Only = true;

  FamilyFilterSource filtered(source, {true, false});
  const auto fetch = filtered.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  ASSERT_EQ(tcp.rows.size(), 1u);
  // The ports differ from row to row, so the number shows which socket was kept, not just that one
  // was.
  EXPECT_EQ(PortNumber(tcp.rows[0].localPort), 17002);
  const UdpTable udp = fetch->FetchUdpTable();
  ASSERT_EQ(udp.rows.size(), 1u);
  EXPECT_EQ(PortNumber(udp.rows[0].localPort), 5353);
}

}  // namespace
}  // namespace kalvoran
