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

}  // namespace
}  // namespace kalvoran
