/*
 * Checks the live view from end to end: a snapshot joins the socket tables with their processes,
 * two snapshots are compared into a list of changes, a change is written as one line, and the
 * watch loop repeats this at every tick. The loop runs against a fake clock that jumps to its
 * deadlines, so hours could pass without a real wait. The fakes are altered from the clock's wake
 * callback, which runs after a sleep ends and before the next look, so a test decides exactly
 * which tick sees a change.
 */
#include "inventory/live_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "inventory/live_watch.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"

namespace kalvoran {
namespace {

using Kind = LiveChange::Kind;
using Protocol = LiveSocket::Protocol;

// Local end and process name are fixed, so test cases differ just in what is passed. It hides
// testing::Tcp in this namespace, which is why that one is written out in full further down.
LiveSocket Tcp(uint32_t pid, uint64_t start, const char* remote, uint32_t state) {
  return {Protocol::kTcp, pid, start, "p", "127.0.0.1:80", remote, state};
}

TEST(DiffLiveSnapshots, NamesWhatAppearedWentAndChangedState) {
  const LiveSocket listener = Tcp(10, 5, "0.0.0.0:0", kTcpListen);
  const LiveSocket connection = Tcp(10, 5, "127.0.0.1:5000", kTcpSynRcvd);
  // Differs from `connection` in its state alone, so the comparison has to treat it as the same
  // socket.
  LiveSocket established = connection;
  established.state = kTcpEstablished;
  const LiveSocket udp{Protocol::kUdp, 10, 5, "p", "127.0.0.1:80", "", 0};
  // The same pid with another start time is another process; the same ends in another process
  // are another socket.
  const LiveSocket reused = Tcp(10, 6, "0.0.0.0:0", kTcpListen);
  const LiveSocket moved = Tcp(11, 1, "127.0.0.1:5000", kTcpSynRcvd);

  struct Case {
    const char* name;
    LiveSnapshot before, after;
    std::vector<LiveChange> expected;
  };
  // Where one socket replaces another, the closing comes before the opening. A state change
  // carries the socket as it is now, with the earlier state in the third field, which is 0 for the
  // other kinds. "unchanged" swaps the order of its sockets to show that position does not matter,
  // and "one of two alike" shows that equal sockets are counted: two before and one after give one
  // closing.
  const std::vector<Case> cases = {
      {"unchanged", {listener, udp}, {udp, listener}, {}},
      {"new", {listener}, {listener, udp}, {{Kind::kNew, udp, 0}}},
      {"closed", {listener, udp}, {listener}, {{Kind::kClosed, udp, 0}}},
      {"state", {connection}, {established}, {{Kind::kState, established, kTcpSynRcvd}}},
      {"pid reused", {listener}, {reused}, {{Kind::kClosed, listener, 0}, {Kind::kNew, reused, 0}}},
      {"moved", {connection}, {moved}, {{Kind::kClosed, connection, 0}, {Kind::kNew, moved, 0}}},
      {"one of two alike", {listener, listener}, {listener}, {{Kind::kClosed, listener, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffLiveSnapshots(c.before, c.after), c.expected) << c.name;
  }
}

TEST(LiveChangeLine, SaysWhatWhoAndWhere) {
  const LiveSocket connection{Protocol::kTcp, 812, 1, "sshd", "[::1]:22", "[::1]:50122",
                              kTcpEstablished};
  // The word for the kind is padded to the six letters of "closed", so the fields after it line up
  // from one line to the next.
  EXPECT_EQ(LiveChangeLine({Kind::kNew, connection, 0}, "12:00:01"),
            "12:00:01 new    tcp 812 sshd [::1]:22 [::1]:50122 ESTAB");
  EXPECT_EQ(LiveChangeLine({Kind::kState, connection, kTcpSynRcvd}, "12:00:02"),
            "12:00:02 state  tcp 812 sshd [::1]:22 [::1]:50122 SYN-RECV -> ESTAB");
  // A UDP socket has no remote end and no state here, so the line stops after the local address.
  // An unknown owner is shown as "?" in place of its number.
  const LiveSocket udp{Protocol::kUdp, kUnknownOwner, 0, "?", "0.0.0.0:53", "", 0};
  EXPECT_EQ(LiveChangeLine({Kind::kClosed, udp, 0}, "12:00:03"),
            "12:00:03 closed udp ? ? 0.0.0.0:53");
}

TEST(TakeLiveSnapshot, GivesEverySocketItsProcess) {
  testing::FakeEndpointSource endpoints;
  endpoints.tcpRows = {testing::Tcp(kTcpListen, "::1", 80, "::", 0, 7),
                       testing::Tcp(kTcpTimeWait, "127.0.0.1", 5, "127.0.0.1", 80, 0)};
  endpoints.udpRows = {testing::Udp("127.0.0.1", 53, 7)};
  testing::FakeProcessSource processes;
  testing::FakeProcess web;
  web.pid = 7;
  web.startTime = 42;
  web.comm = "web";
  processes.Add(web);
  const std::optional<LiveSnapshot> snapshot = TakeLiveSnapshot(endpoints, processes);
  ASSERT_TRUE(snapshot.has_value());
  // TCP rows come first, then UDP. The socket in TIME-WAIT belongs to pid 0, which is labelled
  // "kernel" and has start time 0, without an entry in the process source.
  const LiveSnapshot expected = {
      {Protocol::kTcp, 7, 42, "web", "[::1]:80", "[::]:0", kTcpListen},
      {Protocol::kTcp, 0, 0, "kernel", "127.0.0.1:5", "127.0.0.1:80", kTcpTimeWait},
      {Protocol::kUdp, 7, 42, "web", "127.0.0.1:53", "", 0},
  };
  EXPECT_EQ(*snapshot, expected);

  // One unreadable table voids the whole snapshot. Compared with a full one, a snapshot lacking
  // its UDP rows would report all UDP sockets as closed.
  endpoints.udpFailure = FetchFailure::kRetrieval;
  EXPECT_FALSE(TakeLiveSnapshot(endpoints, processes).has_value());
}

// A clock the test drives: sleeping jumps to the deadline; every look at the machine takes
// `lookCost`. It records every deadline it was asked to sleep until, and when.
class FakeClock final : public WatchClock {
 public:
  std::chrono::steady_clock::time_point now{};
  std::vector<
      std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
      sleeps;  // (asked at, deadline)
  // Number of the sleep, counted from 1, that reports an interruption. The default of -1 matches
  // no count.
  int interruptAfter = -1;
  // Called with the number of the sleep that just ended, also counted from 1.
  std::function<void(int)> onWake;

  std::chrono::steady_clock::time_point Now() override { return now; }
  bool SleepUntil(std::chrono::steady_clock::time_point when) override {
    sleeps.emplace_back(now, when);
    // Tested after the sleep is recorded but before time moves, so an interrupted sleep still
    // shows in `sleeps` and wakes nobody.
    if (static_cast<int>(sleeps.size()) == interruptAfter) {
      return false;
    }
    // A deadline already in the past leaves the time as it is, since a steady clock never runs
    // backwards.
    now = std::max(now, when);
    if (onWake) {
      onWake(static_cast<int>(sleeps.size()));
    }
    return true;
  }
  // Names the tick instead of a time, so expected output can say "t3" for the third wake.
  std::string TimeOfDay() override { return "t" + std::to_string(sleeps.size()); }
};

// Charges a fixed cost to the fake clock whenever a look begins, and counts the looks. It holds
// references, so the wrapped source and the clock must outlive it.
class SlowEndpoints final : public EndpointSource {
 public:
  SlowEndpoints(EndpointSource& inner, FakeClock& clock, std::chrono::milliseconds cost)
      : inner_(inner), clock_(clock), cost_(cost) {}
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override {
    clock_.now += cost_;
    ++looks;
    return inner_.Begin(scope);
  }
  int looks = 0;

 private:
  EndpointSource& inner_;
  FakeClock& clock_;
  std::chrono::milliseconds cost_;
};

TEST(RunWatch, PrintsTheChangesOfEachTickAndStopsAfterTheCount) {
  testing::FakeEndpointSource endpoints;
  testing::FakeProcessSource processes;
  testing::FakeProcess web;
  web.pid = 7;
  web.comm = "web";
  processes.Add(web);
  endpoints.tcpRows = {testing::Tcp(kTcpListen, "127.0.0.1", 80, "0.0.0.0", 0, 7)};
  FakeClock clock;
  // Tick 2 changes nothing and must therefore print nothing.
  clock.onWake = [&](int tick) {
    if (tick == 1) {
      endpoints.udpRows = {testing::Udp("127.0.0.1", 53, 7)};
    } else if (tick == 3) {
      endpoints.tcpRows.clear();
    }
  };
  SlowEndpoints slow(endpoints, clock, std::chrono::milliseconds(10));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunWatch({std::chrono::seconds(1), 3}, slow, processes, clock, out, err), 0);
  EXPECT_EQ(out.str(),
            "t1 new    udp 7 web 127.0.0.1:53\n"
            "t3 closed tcp 7 web 127.0.0.1:80 0.0.0.0:0 LISTEN\n");
  // Three ticks need four looks: the first is the baseline, and the listener it finds is not
  // printed as new.
  EXPECT_EQ(slow.looks, 4);
  EXPECT_EQ(err.str(), "");
}

// The tables are read before the processes are asked about: a process that ends in between is
// still named as their holder. Its sockets stay what they were, under its name and start time,
// until they go with it.
TEST(RunWatch, AProcessThatEndsAfterItsTableWasReadInventsNoChange) {
  testing::FakeEndpointSource endpoints;
  testing::FakeProcessSource processes;
  testing::FakeProcess python;
  python.pid = 7;
  python.startTime = 42;
  python.comm = "python3";
  processes.Add(python);
  endpoints.udpRows = {testing::Udp("127.0.0.1", 53, 7)};
  FakeClock clock;
  clock.onWake = [&](int tick) {
    if (tick == 1) {
      // The UDP row stays in the table while its process can no longer be looked up. Taking it for
      // an unknown process would give the socket another identity and print a closing and an
      // opening at t1.
      processes.processes.erase(7);
    } else if (tick == 2) {
      endpoints.udpRows.clear();
    }
  };
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunWatch({std::chrono::seconds(1), 2}, endpoints, processes, clock, out, err), 0);
  EXPECT_EQ(out.str(), "t2 closed udp 7 python3 127.0.0.1:53\n");
}

// Looks that take 2.5 intervals: the ticks they overran are skipped, every sleep is to a time
// still ahead, and the ticks stay on the interval's grid.
TEST(RunWatch, SkipsTicksALongLookOverranInsteadOfQueueingThem) {
  testing::FakeEndpointSource endpoints;
  testing::FakeProcessSource processes;
  FakeClock clock;
  // A look that begins at tick T ends at T + 2.5 s. Ticks T + 1 and T + 2 have passed by then, so
  // the next sleep is to T + 3, which gives the three seconds between deadlines checked below.
  SlowEndpoints slow(endpoints, clock, std::chrono::milliseconds(2500));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunWatch({std::chrono::seconds(1), 3}, slow, processes, clock, out, err), 0);
  ASSERT_EQ(clock.sleeps.size(), 3u);
  for (std::size_t i = 0; i < clock.sleeps.size(); ++i) {
    // Strictly greater: a deadline equal to the current time would be a sleep of no length.
    EXPECT_GT(clock.sleeps[i].second, clock.sleeps[i].first) << i;
    if (i > 0) {
      EXPECT_EQ(clock.sleeps[i].second - clock.sleeps[i - 1].second, std::chrono::seconds(3));
    }
  }
  EXPECT_EQ(slow.looks, 4);
}

TEST(RunWatch, EndsWhenInterruptedAndFailsWhenTheFirstLookFails) {
  testing::FakeEndpointSource endpoints;
  testing::FakeProcessSource processes;
  FakeClock clock;
  // The first sleep completes and the second reports the interruption. The watch has no count, so
  // this is what ends it, and it still returns 0.
  clock.interruptAfter = 2;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(
      RunWatch({std::chrono::seconds(1), std::nullopt}, endpoints, processes, clock, out, err), 0);
  EXPECT_EQ(clock.sleeps.size(), 2u);

  // Without a baseline there is nothing to compare with, so the watch gives up with 1 and a
  // message, although five ticks were asked for.
  endpoints.tcpFailure = FetchFailure::kRetrieval;
  EXPECT_EQ(RunWatch({std::chrono::seconds(1), 5}, endpoints, processes, clock, out, err), 1);
  EXPECT_NE(err.str(), "");
}

}  // namespace
}  // namespace kalvoran
