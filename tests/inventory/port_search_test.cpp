/*
 * Checks the search for the owners of one port, from the entry text to the counts for each
 * process. Search runs FindPortInPortTable over fake TCP and UDP tables, and the tests compare the
 * entries it leaves in order. An entry holds the owner's id, then its listening TCP, UDP and
 * connection counts. TCP rows are walked before UDP rows and an owner is counted from its first
 * match on, so the order of the fixture rows matters.
 */
#include "inventory/port_search.h"

#include <gtest/gtest.h>

#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

using testing::FakeEndpointSource;
using testing::Tcp;
using testing::Udp;

std::vector<PortStatsEntry> Search(FakeEndpointSource& source, int port) {
  PortStatsTable stats;
  // The fetch is a temporary that lives until this statement ends, which covers the whole search.
  FindPortInPortTable(*source.Begin(OwnerScope::AllProcesses()), port, stats);
  return stats.Entries();
}

// Leading blanks are skipped, a sign is accepted, reading stops at the first other character, and
// text without digits gives 0. The range is not checked: "70000" comes back whole.
TEST(PortSearch, EntryTextReadsLikeAtoi) {
  const struct {
    const char* text;
    int port;
  } cases[] = {{"0", 0},      {"abc", 0},   {"", 0},          {"   80", 80},
               {"80abc", 80}, {"-80", -80}, {"70000", 70000}, {"+443", 443}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePortEntry(c.text), c.port) << "'" << c.text << "'";
  }
}

TEST(PortSearch, CountsOnlyRowsAfterTheFirstMatch) {
  FakeEndpointSource source;
  source.tcpRows = {
      Tcp(kTcpListen, "0.0.0.0", 135, "0.0.0.0", 0, 10),          // before its match: left out
      Tcp(kTcpEstablished, "10.0.0.1", 5000, "1.2.3.4", 80, 10),  // match by remote port
      Tcp(kTcpListen, "0.0.0.0", 8080, "0.0.0.0", 0, 10),         // after: counted
      Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 80, 20),          // listening: remote ignored
      Tcp(kTcpEstablished, "10.0.0.1", 5001, "1.2.3.4", 443, 30),
      Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, 40),
  };
  source.udpRows = {Udp("0.0.0.0", 53, 10), Udp("0.0.0.0", 80, 50), Udp("0.0.0.0", 81, 50),
                    Udp("0.0.0.0", 82, 60)};
  // Owner 10 matches by its remote port 80, then gains 8080 and UDP 53, since a match among the
  // TCP rows carries over to UDP. Owner 50 starts at UDP 80 and adds 81.
  const std::vector<PortStatsEntry> expected = {{10, 1, 1, 1}, {40, 1, 0, 0}, {50, 0, 2, 0}};
  EXPECT_EQ(Search(source, 80), expected);
}

TEST(PortSearch, BrowserConnectedToRemotePortIsFound) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpEstablished, "10.0.0.1", 40000, "93.184.216.34", 443, 900)};
  const std::vector<PortStatsEntry> expected = {{900, 0, 0, 1}};
  EXPECT_EQ(Search(source, 443), expected);
}

TEST(PortSearch, NumbersNoPortHasFindNothing) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, 1),
                    Tcp(kTcpEstablished, "10.0.0.1", 4464, "1.1.1.1", 80, 2)};
  source.udpRows = {Udp("0.0.0.0", 4464, 3)};
  // Cut to sixteen bits, 70000 would become 4464 and 0x10000 + 80 would become 80, both present in
  // the rows, so the comparison must use the whole int.
  for (const int port : {-80, 70000, 0x10000 + 80, 9999}) {
    EXPECT_TRUE(Search(source, port).empty()) << port;
  }
}

TEST(PortSearch, TableFailures) {
  FakeEndpointSource source;
  source.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, 1)};
  source.udpRows = {Udp("0.0.0.0", 80, 2)};

  // A failed allocation ends the search before UDP is fetched, while a failed retrieval loses only
  // the TCP rows.
  source.tcpFailure = FetchFailure::kAllocation;
  EXPECT_TRUE(Search(source, 80).empty());
  EXPECT_EQ(source.udpFetches, 0);

  source.tcpFailure = FetchFailure::kRetrieval;
  EXPECT_EQ(Search(source, 80), (std::vector<PortStatsEntry>{{2, 0, 1, 0}}));

  source.tcpFailure.reset();
  source.udpFailure = FetchFailure::kRetrieval;
  EXPECT_EQ(Search(source, 80), (std::vector<PortStatsEntry>{{1, 1, 0, 0}}));
}

TEST(PortSearch, FindsEveryOwnerHoweverManyThereAre) {
  constexpr uint32_t kOwners = 5000;
  FakeEndpointSource source;
  for (uint32_t pid = 1; pid <= kOwners; ++pid) {
    source.tcpRows.push_back(Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, pid));
  }
  source.tcpRows.push_back(Tcp(kTcpListen, "0.0.0.0", 81, "0.0.0.0", 0, 1));
  source.udpRows = {Udp("0.0.0.0", 80, kOwners)};
  const std::vector<PortStatsEntry> entries = Search(source, 80);
  ASSERT_EQ(entries.size(), kOwners);
  EXPECT_EQ(entries[0], (PortStatsEntry{1, 2, 0, 0}));  // its port 81 row counts as well
  EXPECT_EQ(entries.back(), (PortStatsEntry{kOwners, 1, 1, 0}));
}

}  // namespace
}  // namespace kalvoran
