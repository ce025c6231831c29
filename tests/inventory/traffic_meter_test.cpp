#include "inventory/traffic_meter.h"

#include <gtest/gtest.h>

#include "inventory/sort_rules.h"
#include "support/fake_endpoint_source.h"

namespace kalvoran::testing {
namespace {

using std::chrono::milliseconds;

TcpRow Counted(uint16_t localPort, uint32_t pid, uint64_t sent, uint64_t received,
               uint64_t inode = 0) {
  TcpRow row = Tcp(5, "10.0.0.5", localPort, "10.0.0.9", 443, pid);
  row.inode = inode;
  row.traffic = SocketTraffic{sent, received};
  return row;
}

TEST(TrafficMeter, TotalsAtOnceAndRatesFromTheSecondLookOn) {
  TrafficMeter meter;
  const TrafficMeter::Clock::time_point start{};
  TcpTable tcp;
  tcp.rows = {Counted(1000, 7, 100, 1000, 11), Counted(1001, 7, 50, 0, 12),
              Tcp(2, "0.0.0.0", 80, "0.0.0.0", 0, 7), Tcp(11, "10.0.0.5", 1002, "10.0.0.9", 1, 7),
              // Known by its ends alone.
              Counted(1003, 7, 0, 0)};
  const TrafficLook first = meter.Look(tcp, start);
  ASSERT_EQ(first.processes.count(7), 1u);
  EXPECT_EQ(first.processes.at(7).sent, 150u);
  EXPECT_EQ(first.processes.at(7).received, 1000u);
  EXPECT_FALSE(first.processes.at(7).sentPerSecond);
  // Listeners and sockets without counters have no figures at all.
  EXPECT_EQ(first.ConnectionsOf(7).size(), 3u);

  tcp.rows[0].traffic = SocketTraffic{300, 3000};
  // Another socket under the same ends whose counter started again: no rate.
  tcp.rows[1] = Counted(1001, 7, 10, 0, 13);
  tcp.rows[4].traffic = SocketTraffic{0, 50};
  const TrafficLook second = meter.Look(tcp, start + milliseconds(500));
  const auto connections = second.ConnectionsOf(7);
  const TrafficFigures& connection = connections.at(ConnectionTrafficKey(tcp.rows[0]));
  EXPECT_DOUBLE_EQ(*connection.sentPerSecond, 400);
  EXPECT_DOUBLE_EQ(*connection.receivedPerSecond, 4000);
  EXPECT_FALSE(connections.at(ConnectionTrafficKey(tcp.rows[1])).sentPerSecond);
  EXPECT_DOUBLE_EQ(*connections.at(ConnectionTrafficKey(tcp.rows[4])).receivedPerSecond, 100);
  EXPECT_DOUBLE_EQ(*second.processes.at(7).sentPerSecond, 400);
  EXPECT_DOUBLE_EQ(*second.processes.at(7).receivedPerSecond, 4100);
  EXPECT_EQ(second.processes.at(7).sent, 310u);
}

TEST(TrafficMeter, APeekAtOneProcessLeavesTheNextLookItsRates) {
  TrafficMeter meter;
  const TrafficMeter::Clock::time_point start{};
  TcpTable all;
  all.rows = {Counted(1000, 7, 0, 0, 11), Counted(2000, 8, 0, 0, 21)};
  meter.Look(all, start);
  TcpTable one;
  one.rows = {Counted(1000, 7, 1000, 0, 11)};
  EXPECT_DOUBLE_EQ(*meter.Peek(one, start + milliseconds(1000)).processes.at(7).sentPerSecond,
                   1000);
  all.rows[1].traffic = SocketTraffic{2000, 0};
  EXPECT_DOUBLE_EQ(*meter.Look(all, start + milliseconds(2000)).processes.at(8).sentPerSecond,
                   1000);
}

TEST(TrafficMeter, HumanUnits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1.0 MiB"},  // rounds up into the next unit rather than "1024.0 KiB"
      {5ull << 30, "5.0 GiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HumanBytes(c.bytes), c.text) << c.bytes;
    // The list sorts the texts back into about the amount.
    EXPECT_NEAR(ParseHumanBytes(c.text), static_cast<double>(c.bytes),
                static_cast<double>(c.bytes) * 0.05)
        << c.text;
  }
  EXPECT_EQ(HumanRate(0.4), "0 B/s");
  EXPECT_EQ(HumanRate(2560), "2.5 KiB/s");
}

}  // namespace
}  // namespace kalvoran::testing
