#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "privileged/helper_connection.h"
#include "seams/connection_closer.h"
#include "seams/endpoint_source.h"
#include "seams/process_source.h"
#include "seams/process_terminator.h"

namespace kalvoran {

enum class HelperState {
  kNone,              // never attached: this process's own view
  kRunning,           // the helper answers
  kEnded,             // the helper ended or answered nonsense: this process's own view again
  kStoppedAnswering,  // the helper missed a deadline and was let go: our own view again
};

// The sources the window and the report read. They answer with this process's own view until
// a privileged helper is attached, with the helper's view while it runs, and with their own
// view again once it has ended. A refresh lists the processes first: that takes one snapshot
// from the helper, whose tables then serve the refresh's endpoint fetch and whose facts answer
// every question about a process until the next snapshot. Connections are closed the same
// way: by the helper while it runs, by this process's own closer otherwise.
// Every question to the helper is bounded by its deadline; one it misses ends the helper.
class HelperBackedSources final : public EndpointSource,
                                  public ProcessSource,
                                  public ProcessTerminator,
                                  public ConnectionCloser {
 public:
  // Without a closer of its own, this process can close no connection. The helper reads the
  // namespaces `namespaces` chooses, as `endpoints` should.
  HelperBackedSources(std::shared_ptr<EndpointSource> endpoints,
                      std::shared_ptr<ProcessSource> processes,
                      std::shared_ptr<ProcessTerminator> terminator,
                      std::shared_ptr<ConnectionCloser> closer = nullptr,
                      NamespaceChoice namespaces = {});

  void Attach(std::shared_ptr<HelperConnection> helper);
  HelperState State();

  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;
  // Passed on to the in-process source; the helper's tables always carry the counts.
  void WantByteCounts(bool wanted) override;

  std::optional<std::vector<uint32_t>> RunningProcessIds() override;
  ProcessProbe ProbeProcess(uint32_t pid) override;
  std::optional<ProgramPath> GetProcessPath(uint32_t pid) override;
  std::optional<std::string> ProcessShortName(uint32_t pid) override;
  std::optional<std::string> ProcessUnit(uint32_t pid) override;
  std::optional<std::string> GetProcessUsername(uint32_t pid) override;
  uint32_t ProcessSessionId(uint32_t pid) override;
  bool Is64bitSystem() override;
  bool RunsThirtyTwoBitProgram(uint32_t pid) override;
  ProgramPackage ProgramPackageOf(uint32_t pid, const ProgramPath& program) override;
  std::optional<std::string> GetFileDate(uint32_t pid) override;
  UniqueFd OpenProgramFile(uint32_t pid, uint64_t startTime) override;
  void EndOfPass() override;

  std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) override;

  CloseAbility Probe() override;
  std::optional<CloseFailure> Close(const TcpRow& row) override;

 private:
  using FactsByPid = std::unordered_map<uint32_t, HelperProcessFacts>;
  struct Tables {
    TcpTable tcp;
    UdpTable udp;
    std::vector<ProcessNamespace> namespaces;
  };

  // The helper while it answers; nothing otherwise, and what it told us is forgotten.
  std::shared_ptr<HelperConnection> LiveHelper();
  // Lets an ended helper go, remembering how it ended; with mutex_ held.
  void DropEndedHelper();
  // A snapshot from the helper whose process facts now answer the process questions; nothing
  // when the helper ended.
  std::optional<HelperSnapshot> TakeSnapshot(const std::shared_ptr<HelperConnection>& helper);
  // The helper's facts while they answer for the processes; nothing means ask our own source.
  std::shared_ptr<const FactsByPid> Facts();
  // One fact of the helper's snapshot (the member's empty value for a process it lacks), or the
  // answer of our own source while no helper serves.
  template <typename Fact>
  Fact FactOf(uint32_t pid, Fact (ProcessSource::*own)(uint32_t), Fact HelperProcessFacts::*field);

  const std::shared_ptr<EndpointSource> endpoints_;
  const std::shared_ptr<ProcessSource> processes_;
  const std::shared_ptr<ProcessTerminator> terminator_;
  const std::shared_ptr<ConnectionCloser> closer_;
  const NamespaceChoice namespaces_;

  std::mutex mutex_;
  std::shared_ptr<HelperConnection> helper_;
  bool attached_ = false;
  bool stoppedAnswering_ = false;
  // The helper's ability to close connections, asked once with its first snapshot so that the
  // window's menu never waits on the helper.
  std::optional<CloseAbility> helperAbility_;
  std::shared_ptr<const FactsByPid> facts_;
  // The tables of the snapshot that listed the processes, for the fetch of the same refresh.
  std::optional<Tables> pendingTables_;
};

}  // namespace kalvoran
