/*
 * Checks that a window's sources answer from a helper while one is attached and from their own
 * fakes before and after. Attach hands over the window's end of a socket, RunningProcessIds then
 * takes a snapshot, and the later queries about processes, tables and closing ability rest on it,
 * so the tests list the processes before they ask for more. The fakes behind the helper stay
 * readable by the test, which compares their records with what the window got. Own fakes are
 * filled with different values from the helper's, so an answer shows which side gave it.
 */
#include "privileged/helper_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "privileged/helper_backed_sources.h"
#include "privileged/helper_connection.h"
#include "privileged/helper_messages.h"
#include "privileged/message_frames.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"
#include "support/fake_process_terminator.h"
#include "support/served_helper.h"

namespace kalvoran {
namespace {

using testing::FakeEndpointSource;
using testing::FakeProcessSource;
using testing::FakeProcessTerminator;
using testing::ServedHelper;
using testing::Tcp;

testing::FakeProcess Process(uint32_t pid, uint64_t startTime, const char* path, const char* user) {
  testing::FakeProcess process;
  process.pid = pid;
  process.startTime = startTime;
  process.path = path;
  process.user = user;
  return process;
}

TEST(HelperServiceTest, TheWindowSeesWhatTheHelperSeesUntilTheHelperEnds) {
  ServedHelper helper;
  helper.processes.Add(Process(4242, 9, "/usr/sbin/sshd", "root"));
  helper.endpoints.tcpRows = {Tcp(kTcpListen, "127.0.0.1", 22, "0.0.0.0", 0, 4242)};
  // Only the namespaces of listed processes travel (4343 is not listed), and those that no
  // process lives in and were not read, which make the view partial.
  const ProcessNamespace contained{4242, 4026532999, false, "web", false};
  const ProcessNamespace unread{kUnknownOwner, 4026533000, false, "4026533000", true};
  helper.endpoints.namespaces = {
      {0, 4026531840, true, "", false}, contained, {4343, 4026532999, false, "web", false}, unread};

  auto ownEndpoints = std::make_shared<FakeEndpointSource>();
  // The same socket as the helper's row but with an unknown owner: the owner alone tells the two
  // tables apart at the end of the test.
  ownEndpoints->tcpRows = {Tcp(kTcpListen, "127.0.0.1", 22, "0.0.0.0", 0, kUnknownOwner)};
  auto ownProcesses = std::make_shared<FakeProcessSource>();
  ownProcesses->Add(Process(77, 1, "/usr/bin/mine", "me"));
  HelperBackedSources sources(ownEndpoints, ownProcesses,
                              std::make_shared<FakeProcessTerminator>());
  EXPECT_EQ(sources.State(), HelperState::kNone);
  EXPECT_EQ(sources.RunningProcessIds(), (std::vector<uint32_t>{0, 77}));

  // Duplicated before TakeWindowEnd gives the descriptor away. The copy refers to the same socket,
  // so a frame written to it reaches the helper as if the connection had sent it.
  const UniqueFd sideDoor(::dup(helper.WindowEnd()));
  sources.Attach(std::make_shared<HelperConnection>(helper.TakeWindowEnd()));
  // The helper's list replaces the window's own instead of being merged with it: 77 is missing
  // although the own source still has it.
  EXPECT_EQ(sources.RunningProcessIds(), (std::vector<uint32_t>{0, 4242}));
  // The refresh's fetch is served by the snapshot that listed the processes.
  const auto refresh = sources.Begin(OwnerScope::AllProcesses());
  EXPECT_EQ(refresh->FetchTcpTable().rows, helper.endpoints.tcpRows);
  EXPECT_EQ(refresh->FetchProcessNamespaces(),
            (std::vector<ProcessNamespace>{helper.endpoints.namespaces[0], contained, unread}));
  // One fetch covers the process list, the TCP table and the namespaces, so these three describe
  // the same moment.
  EXPECT_EQ(helper.endpoints.tcpFetches, 1);
  EXPECT_EQ(sources.GetProcessUsername(4242), "root");
  EXPECT_EQ(sources.GetProcessPath(4242), (ProgramPath{"/usr/sbin/sshd", false}));
  EXPECT_EQ(sources.ProbeProcess(4242).identity.startTime, 9u);
  // An id the helper did not list counts as gone; the own source, which knows 77, is not asked
  // while the helper runs.
  EXPECT_EQ(sources.ProbeProcess(77).presence, ProcessPresence::kGone);
  // One process's owners are asked for that process.
  EXPECT_EQ(sources.Begin(OwnerScope::OnlyProcess(4242))->FetchTcpTable().rows,
            helper.endpoints.tcpRows);
  // Guards the call to back() below, which is undefined on an empty vector.
  ASSERT_FALSE(helper.endpoints.scopes.empty());
  EXPECT_EQ(helper.endpoints.scopes.back().onlyPid, 4242u);
  EXPECT_EQ(sources.State(), HelperState::kRunning);

  // The helper ends: something that is not a request reaches it (through a second handle on
  // the window's end), and it goes with one line of explanation.
  ASSERT_TRUE(WriteFrame(sideDoor.Get(), "\x01"));
  EXPECT_EQ(helper.ExitCode(), 1);
  EXPECT_EQ(helper.Errors().find('\n'), helper.Errors().size() - 1) << helper.Errors();
  // The first listing after the end already comes from the own source: 77 is back and 4242 has
  // left.
  EXPECT_EQ(sources.RunningProcessIds(), (std::vector<uint32_t>{0, 77}));
  EXPECT_EQ(sources.State(), HelperState::kEnded);
  EXPECT_EQ(sources.GetProcessUsername(77), "me");
  EXPECT_EQ(sources.Begin(OwnerScope::AllProcesses())->FetchTcpTable().rows, ownEndpoints->tcpRows);
}

TEST(HelperServiceTest, TheHelperReadsTheNamespacesTheWindowChose) {
  ServedHelper helper;
  HelperBackedSources sources(
      std::make_shared<FakeEndpointSource>(), std::make_shared<FakeProcessSource>(),
      std::make_shared<FakeProcessTerminator>(), nullptr, NamespaceChoice::Parse("web"));
  sources.Attach(std::make_shared<HelperConnection>(helper.TakeWindowEnd()));
  ASSERT_TRUE(sources.RunningProcessIds());
  // The table is dropped because only the request matters; 4242 need not exist in the fake for it
  // to be sent.
  sources.Begin(OwnerScope::OnlyProcess(4242))->FetchTcpTable();
  // Two requests were made, the snapshot and the one for a single process's owners, and the helper
  // got the choice with both.
  EXPECT_EQ(helper.chosenNamespaces,
            std::vector<NamespaceChoice>(2, NamespaceChoice::Parse("web")));
}

TEST(HelperServiceTest, KillsOnlyTheProcessThatStartedWhenTheWindowSawIt) {
  ServedHelper helper;
  helper.processes.Add(Process(4242, 9, "/usr/bin/victim", "root"));
  // The connection is used without the sources so that the test picks the start time sent with
  // each id; the sources would take it from their snapshot.
  HelperConnection connection(helper.TakeWindowEnd());
  // Both id and start time must match: 4242 with 8 is refused because the listed process started
  // at 9, and 4343 with 9 because no such process is listed. The kill that succeeds comes last, so
  // the refusals before it are tried while the process is still there.
  const struct {
    const char* what;
    uint32_t pid;
    uint64_t startTime;
    KillOutcome outcome;
  } cases[] = {
      {"the kernel", 0, 0, KillOutcome::kFailed},
      {"a later process under the same id", 4242, 8, KillOutcome::kFailed},
      {"a process that is gone", 4343, 9, KillOutcome::kFailed},
      {"the very process", 4242, 9, KillOutcome::kEnded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection.Kill(c.pid, c.startTime), c.outcome) << c.what;
  }
  EXPECT_EQ(helper.terminator.terminated, std::vector<uint32_t>{4242});
}

TEST(HelperServiceTest, KillThroughTheSourcesNamesTheProcessOfTheLastSnapshot) {
  ServedHelper helper;
  helper.processes.Add(Process(4242, 9, "/usr/bin/victim", "root"));
  auto own = std::make_shared<FakeProcessTerminator>();
  HelperBackedSources sources(std::make_shared<FakeEndpointSource>(),
                              std::make_shared<FakeProcessSource>(), own);
  sources.Attach(std::make_shared<HelperConnection>(helper.TakeWindowEnd()));
  // This snapshot fixes start time 9 for process 4242, which the handle opened below goes by.
  ASSERT_TRUE(sources.RunningProcessIds());
  EXPECT_EQ(sources.OpenProcessForTermination(0), nullptr);
  // The id was handed to another process after the window looked.
  helper.processes.processes[4242].startTime = 10;
  const auto handle = sources.OpenProcessForTermination(4242);
  // Opening succeeds although the process has changed. The mismatch, 9 remembered against 10 now,
  // comes out only when Terminate asks the helper.
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Terminate(), KillOutcome::kFailed);
  EXPECT_TRUE(helper.terminator.terminated.empty());
  // A refusal by the helper is final: the own terminator is not tried in its place.
  EXPECT_TRUE(own->opened.empty());
}

TEST(HelperServiceTest, ConnectionsAreClosedByTheHelperWhileItRunsAndByOurOwnCloserOtherwise) {
  ServedHelper helper;
  helper.closer.ability = {true, true};
  auto own = std::make_shared<testing::RecordingCloser>();
  // The own closer differs from the helper's in both ability and outcome, so each result below
  // shows who was asked.
  own->ability = {false, true};
  own->failure = CloseFailure::kNoPermission;
  HelperBackedSources sources(std::make_shared<FakeEndpointSource>(),
                              std::make_shared<FakeProcessSource>(),
                              std::make_shared<FakeProcessTerminator>(), own);
  const TcpRow ipv4 = Tcp(0, "127.0.0.1", 80, "127.0.0.1", 50000, 0);
  const TcpRow ipv6 = Tcp(0, "fe80::1%3", 22, "fe80::2%3", 50001, 0);

  EXPECT_EQ(sources.Probe(), own->ability);
  EXPECT_EQ(sources.Close(ipv4), CloseFailure::kNoPermission);

  const UniqueFd sideDoor(::dup(helper.WindowEnd()));
  sources.Attach(std::make_shared<HelperConnection>(helper.TakeWindowEnd()));
  // Until the helper's first snapshot, what it can do is not known yet.
  EXPECT_EQ(sources.Probe(), own->ability);
  ASSERT_TRUE(sources.RunningProcessIds());
  EXPECT_EQ(sources.Probe(), helper.closer.ability);
  EXPECT_EQ(sources.Close(ipv4), std::nullopt);
  EXPECT_EQ(sources.Close(ipv6), std::nullopt);
  // A failure of the helper's closer is passed on as it is. The own closer is not tried
  // afterwards, so its list still holds just the close made before Attach.
  helper.closer.failure = CloseFailure::kNotFound;
  EXPECT_EQ(sources.Close(ipv4), CloseFailure::kNotFound);
  EXPECT_EQ(helper.closer.closed, (std::vector<TcpRow>{ipv4, ipv6, ipv4}));
  EXPECT_EQ(own->closed, std::vector<TcpRow>{ipv4});

  ASSERT_TRUE(WriteFrame(sideDoor.Get(), "\x01"));
  EXPECT_EQ(helper.ExitCode(), 1);
  // The next request finds it gone.
  EXPECT_EQ(sources.Close(ipv6), CloseFailure::kNoPermission);
  EXPECT_EQ(sources.Probe(), own->ability);
  // The close that found the helper gone was carried out by the own closer within the same call,
  // so the caller did not have to repeat it.
  EXPECT_EQ(own->closed, (std::vector<TcpRow>{ipv4, ipv6}));
}

TEST(HelperServiceTest, EndsQuietlyWhenItsInputCloses) {
  ServedHelper helper;
  // The returned descriptor is not kept, so it closes at the end of this statement and the helper
  // reads the end of its input.
  helper.TakeWindowEnd();
  EXPECT_EQ(helper.ExitCode(), 0);
  EXPECT_EQ(helper.Errors(), "");
}

}  // namespace
}  // namespace kalvoran
