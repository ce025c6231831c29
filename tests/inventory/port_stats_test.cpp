/*
 * Checks the table of raw port counts that BuildProcessPortStats fills for each owning process.
 * Build fetches the fake tables for all processes and returns the filled table, whose entries
 * stand in the order their owners first appear, TCP rows before UDP rows. An entry reads owner id,
 * listening TCP, UDP, connections. A lookup by id gives the entry's index, or -1 for an owner
 * without rows.
 */
#include "inventory/port_stats.h"

#include <gtest/gtest.h>

#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

using testing::FakeEndpointSource;
using testing::Tcp;
using testing::Udp;

PortStatsTable Build(FakeEndpointSource& source) {
  PortStatsTable stats;
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  BuildProcessPortStats(*fetch, stats);
  return stats;
}

TEST(PortStats, RawCountsInFirstAppearanceOrder) {
  FakeEndpointSource source;
  source.tcpRows = {
      Tcp(kTcpListen, "0.0.0.0", 139, "0.0.0.0", 0, 30),
      Tcp(kTcpListen, "10.0.0.5", 139, "0.0.0.0", 0, 30),
      Tcp(kTcpTimeWait, "10.0.0.5", 5000, "1.1.1.1", 80, 0),
      Tcp(kTcpEstablished, "10.0.0.5", 5001, "1.1.1.1", 443, 20),
      Tcp(kTcpClosed, "10.0.0.5", 5002, "1.1.1.1", 443, 30),
  };
  source.udpRows = {Udp("0.0.0.0", 53, 40), Udp("0.0.0.0", 67, 20), Udp("0.0.0.0", 68, 40)};

  const PortStatsTable stats = Build(source);
  // Owner 30 listens on port 139 at two addresses and gets 2, because raw counts do not merge
  // equal ports. Its closed row still counts as a connection. Owner 20 already has an entry from
  // TCP, so its UDP row adds to that one, and only 40 is appended afterwards.
  const std::vector<PortStatsEntry> expected = {
      {30, 2, 0, 1}, {0, 0, 0, 1}, {20, 0, 1, 1}, {40, 0, 2, 0}};
  EXPECT_EQ(stats.Entries(), expected);
  EXPECT_EQ(stats.FindProcessStatsIndex(20), 2);
  EXPECT_EQ(stats.FindProcessStatsIndex(40), 3);
  EXPECT_EQ(stats.FindProcessStatsIndex(99), -1);
}

TEST(PortStats, EmptyTablesGiveNoEntries) {
  FakeEndpointSource source;
  EXPECT_TRUE(Build(source).Empty());
  EXPECT_EQ(source.udpFetches, 1);
}

// Either kind of TCP failure stops the build here, unlike the port search, which goes on to UDP
// after a failed retrieval.
TEST(PortStats, FailedTcpFetchLeavesTableEmptyAndSkipsUdp) {
  for (const FetchFailure failure : {FetchFailure::kAllocation, FetchFailure::kRetrieval}) {
    FakeEndpointSource source;
    source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 1)};
    source.udpRows = {Udp("0.0.0.0", 53, 2)};
    source.tcpFailure = failure;
    EXPECT_TRUE(Build(source).Empty());
    EXPECT_EQ(source.udpFetches, 0);
  }
}

TEST(PortStats, FailedUdpFetchKeepsTcpCounts) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 1)};
  source.udpRows = {Udp("0.0.0.0", 53, 2)};
  source.udpFailure = FetchFailure::kRetrieval;
  const std::vector<PortStatsEntry> expected = {{1, 1, 0, 0}};
  EXPECT_EQ(Build(source).Entries(), expected);
}

// More owners than a thousand-odd processes would leave room for: none is dropped, none stops
// the walk.
TEST(PortStats, EveryOwnerIsCountedHoweverManyThereAre) {
  constexpr uint32_t kOwners = 5000;
  FakeEndpointSource source;
  for (uint32_t pid = 1; pid <= kOwners; ++pid) {
    source.tcpRows.push_back(Tcp(kTcpListen, "0.0.0.0", 1000, "0.0.0.0", 0, pid));
  }
  source.tcpRows.push_back(Tcp(kTcpEstablished, "0.0.0.0", 2001, "1.1.1.1", 1, 1));
  source.udpRows = {Udp("0.0.0.0", 53, 2), Udp("0.0.0.0", 54, kOwners + 1)};

  const PortStatsTable stats = Build(source);
  // Owners 1 to 5000 come from TCP and 5001 from UDP alone; the extra rows for owners 1 and 2 must
  // find their existing entries instead of appending new ones.
  ASSERT_EQ(stats.Size(), kOwners + 1);
  EXPECT_EQ(stats.Entries()[0], (PortStatsEntry{1, 1, 0, 1}));
  EXPECT_EQ(stats.Entries()[1], (PortStatsEntry{2, 1, 1, 0}));
  EXPECT_EQ(stats.Entries().back(), (PortStatsEntry{kOwners + 1, 0, 1, 0}));
}

TEST(PortStats, RebuildStartsFromScratch) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 1)};
  PortStatsTable stats;
  BuildProcessPortStats(*source.Begin(OwnerScope::AllProcesses()), stats);
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 2)};
  // The second build reuses the same table, so it must drop the old entries and also the old id
  // lookup, or owner 1 would still be found.
  BuildProcessPortStats(*source.Begin(OwnerScope::AllProcesses()), stats);
  const std::vector<PortStatsEntry> expected = {{2, 1, 0, 0}};
  EXPECT_EQ(stats.Entries(), expected);
  EXPECT_EQ(stats.FindProcessStatsIndex(1), -1);
}

}  // namespace
}  // namespace kalvoran
