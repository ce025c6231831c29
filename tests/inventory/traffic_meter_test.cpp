#include "inventory/traffic_meter.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(first.ConnectionsOf(tcp, 7).size(), 3u);

  tcp.rows[0].traffic = SocketTraffic{300, 3000};
  // Another socket under the same ends whose counter started again: no rate.
  tcp.rows[1] = Counted(1001, 7, 10, 0, 13);
  tcp.rows[4].traffic = SocketTraffic{0, 50};
  const TrafficLook second = meter.Look(tcp, start + milliseconds(500));
  const auto connections = second.ConnectionsOf(tcp, 7);
  const TrafficFigures& connection = connections.at(ConnectionTrafficKey(tcp.rows[0]));
  EXPECT_DOUBLE_EQ(*connection.sentPerSecond, 400);
  EXPECT_DOUBLE_EQ(*connection.receivedPerSecond, 4000);
  EXPECT_FALSE(connections.at(ConnectionTrafficKey(tcp.rows[1])).sentPerSecond);
  EXPECT_DOUBLE_EQ(*connections.at(ConnectionTrafficKey(tcp.rows[4])).receivedPerSecond, 100);
  EXPECT_DOUBLE_EQ(*second.processes.at(7).sentPerSecond, 400);
  EXPECT_DOUBLE_EQ(*second.processes.at(7).receivedPerSecond, 4100);
  EXPECT_EQ(second.processes.at(7).sent, 310u);
}

// A connection's key tells rows apart exactly where the list's texts would: by owner and both
// ends; not by state, inode or counters, nor by the interface a socket bound to a global IPv6
// address names, which no text shows.
TEST(TrafficMeter, ConnectionKeyFollowsOwnerAndEndsOnly) {
  const TcpRow base = Tcp(5, "10.0.0.5", 1000, "10.0.0.9", 443, 7);
  const TcpRow base6 = Tcp(5, "2001:db8::5", 1000, "fe80::9%lo", 443, 7);
  const auto changed = [](TcpRow row, auto change) {
    change(row);
    return row;
  };
  const struct {
    const char* what;
    TcpRow row;
    TcpRow other;
    bool same;
  } cases[] = {
      {"owner", base, changed(base, [](TcpRow& r) { r.owningPid = 8; }), false},
      {"local address", base, Tcp(5, "10.0.0.6", 1000, "10.0.0.9", 443, 7), false},
      {"local port", base, Tcp(5, "10.0.0.5", 1001, "10.0.0.9", 443, 7), false},
      {"remote address", base, Tcp(5, "10.0.0.5", 1000, "10.0.0.8", 443, 7), false},
      {"remote port", base, Tcp(5, "10.0.0.5", 1000, "10.0.0.9", 444, 7), false},
      {"ports swapped", base, Tcp(5, "10.0.0.5", 443, "10.0.0.9", 1000, 7), false},
      {"family", Tcp(5, "0.0.0.0", 1, "0.0.0.0", 2, 7), Tcp(5, "::", 1, "::", 2, 7), false},
      {"link-local interface", base6, changed(base6, [](TcpRow& r) { r.remoteAddr6.scopeId += 1; }),
       false},
      {"state, inode and counters", base,
       changed(base,
               [](TcpRow& r) {
                 r.state = kTcpCloseWait;
                 r.inode = 99;
                 r.traffic = SocketTraffic{1, 2};
               }),
       true},
      {"interface of a global address", base6,
       changed(base6, [](TcpRow& r) { r.localAddr6.scopeId = 3; }), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionTrafficKey(c.row) == ConnectionTrafficKey(c.other), c.same) << c.what;
  }
}

// What a look remembers serves the next look only: each rate is over the time since the last
// look that listed the socket, every row of a socket several processes hold gets the same one,
// and a socket missing from one look starts again without a rate.
TEST(TrafficMeter, RatesAreOverTheLastLookForEveryHolderOfASocket) {
  TrafficMeter meter;
  const TrafficMeter::Clock::time_point start{};
  TcpTable tcp;
  tcp.rows = {Counted(1000, 7, 0, 0, 11), Counted(1000, 8, 0, 0, 11), Counted(2000, 9, 0, 0, 21)};
  meter.Look(tcp, start);
  const auto sent = [&](std::size_t row, uint64_t bytes) {
    tcp.rows[row].traffic->bytesSent = bytes;
  };
  sent(0, 100);
  sent(1, 100);
  sent(2, 100);
  const TrafficLook second = meter.Look(tcp, start + milliseconds(1000));
  EXPECT_DOUBLE_EQ(*second.processes.at(7).sentPerSecond, 100);
  EXPECT_DOUBLE_EQ(*second.processes.at(8).sentPerSecond, 100);

  // Socket 21 is missing from the third look.
  TcpTable shared = tcp;
  shared.rows.pop_back();
  shared.rows[0].traffic->bytesSent = 400;
  shared.rows[1].traffic->bytesSent = 400;
  const TrafficLook third = meter.Look(shared, start + milliseconds(3000));
  EXPECT_DOUBLE_EQ(*third.processes.at(7).sentPerSecond, 150);
  EXPECT_DOUBLE_EQ(*third.processes.at(8).sentPerSecond, 150);
  EXPECT_DOUBLE_EQ(*third.ConnectionsOf(shared, 8).begin()->second.sentPerSecond, 150);

  sent(2, 500);
  const TrafficLook fourth = meter.Look(tcp, start + milliseconds(4000));
  EXPECT_FALSE(fourth.processes.at(9).sentPerSecond);
  EXPECT_EQ(fourth.processes.at(9).sent, 500u);
  EXPECT_FALSE(fourth.rows[2]->sentPerSecond);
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
  }
  EXPECT_EQ(HumanRate(0.4), "0 B/s");
  EXPECT_EQ(HumanRate(2560), "2.5 KiB/s");
}

}  // namespace
}  // namespace kalvoran::testing
