/*
 * Runs the lists' work against fake endpoint and process sources, without a window. The fixture
 * holds two processes with one TCP socket each, and the inventory reads them through shared
 * pointers that the tests also keep. A test can therefore change a process between two looks and
 * compare the results. The cases cover a port search, a plain refresh, and a watched process that
 * is replaced by another with its id.
 */
#include "app/list_looks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/list_records.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"

namespace kalvoran::testing {
namespace {

constexpr uint32_t kSshdPid = 100;
constexpr uint32_t kBrowserPid = 200;

// Keeps the records' order. The cast to a reference throws when a record is not a process record,
// so a wrong type fails the test.
std::vector<uint32_t> PidsOf(const LiveView& live) {
  std::vector<uint32_t> pids;
  for (const RecordPtr& record : live.processRecords) {
    pids.push_back(dynamic_cast<const ProcessRecord&>(*record).facts.pid);
  }
  return pids;
}

// The lists' work runs without a window: a look repeats what was asked, and brings the
// watched process's lists along only while that very process runs.
class ListLooksTest : public ::testing::Test {
 protected:
  // Only sshd's socket uses port 22, so a search for it must leave the browser out.
  void SetUp() override {
    endpoints->tcpRows = {
        Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, kSshdPid),
        Tcp(kTcpEstablished, "10.0.0.5", 51000, "93.184.216.34", 443, kBrowserPid),
    };
    processes->Add({.pid = kSshdPid, .path = "/usr/sbin/sshd", .comm = "sshd", .user = "root"});
    processes->Add(
        {.pid = kBrowserPid, .path = "/usr/bin/browser", .comm = "browser", .user = "ann"});
  }

  // Both sources must be declared before `inventory`: members are initialised in this order, and
  // it takes them in its initialiser.
  std::shared_ptr<FakeEndpointSource> endpoints = std::make_shared<FakeEndpointSource>();
  std::shared_ptr<FakeProcessSource> processes = std::make_shared<FakeProcessSource>();
  InventoryServices inventory{endpoints, processes, {"testhost", "10.0.0.5"}};
};

TEST_F(ListLooksTest, ALookRepeatsThePortSearchItWasAskedFor) {
  ListRequest search;
  search.kind = ListRequest::Kind::kPortSearch;
  search.port = 22;
  const LiveLook look = TakeLiveLook(inventory, search, std::nullopt);
  // No process was watched in this look, so it must bring no detail.
  EXPECT_EQ(PidsOf(look.live), std::vector<uint32_t>{kSshdPid});
  EXPECT_FALSE(look.detail.has_value());

  const LiveView refreshed = TakeListView(inventory, ListRequest{});
  // Records and rows must agree in number; the lower bound below allows rows beyond the two
  // processes added here.
  EXPECT_EQ(refreshed.processRecords.size(), refreshed.view.processes.rows.size());
  EXPECT_GE(refreshed.processRecords.size(), 2u);
}

TEST_F(ListLooksTest, TheWatchedProcessBringsItsListsOnlyWhileTheSameProcessRuns) {
  // The id together with the start time identifies the process.
  const WatchedProcess browser{kBrowserPid, processes->processes[kBrowserPid].startTime};
  const LiveLook same = TakeLiveLook(inventory, ListRequest{}, browser);
  // An ASSERT, because the lines after it dereference the optional.
  ASSERT_TRUE(same.detail.has_value());
  EXPECT_TRUE(same.detail->activity.completed);
  EXPECT_EQ(same.detail->connections.size(), 1u);
  EXPECT_EQ(same.detail->connectionRecords.size(), 1u);

  // A new process under the browser's id has none of its sockets: the lists empty.
  processes->processes[kBrowserPid].startTime = browser.startTime + 1;
  // The endpoint source still lists the browser's socket under this id, so the changed start time
  // alone must empty the lists. The detail itself is still present.
  const LiveLook replaced = TakeLiveLook(inventory, ListRequest{}, browser);
  ASSERT_TRUE(replaced.detail.has_value());
  EXPECT_TRUE(replaced.detail->connections.empty());
  EXPECT_TRUE(replaced.detail->portRecords.empty());
  EXPECT_TRUE(replaced.detail->connectionRecords.empty());
}

}  // namespace
}  // namespace kalvoran::testing
