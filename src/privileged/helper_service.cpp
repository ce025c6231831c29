#include "privileged/helper_service.h"

#include <string>
#include <unordered_map>

#include "privileged/helper_messages.h"
#include "privileged/message_frames.h"

namespace kalvoran {
namespace {

class HelperService {
 public:
  explicit HelperService(HelperBackend backend) : backend_(backend) {}

  std::string Answer(const HelperRequest& request) {
    switch (request.kind) {
      case HelperRequestKind::kSnapshot:
        return EncodeSnapshot(TakeSnapshot(request.namespaces));
      case HelperRequestKind::kOwners: {
        const auto fetch =
            backend_.endpoints.For(request.namespaces).Begin(OwnerScope::OnlyProcess(request.pid));
        HelperOwners owners;
        owners.tcp = fetch->FetchTcpTable();
        owners.udp = fetch->FetchUdpTable();
        return EncodeOwners(owners);
      }
      case HelperRequestKind::kKill:
        return EncodeKillResult(Kill(request.pid, request.startTime));
      case HelperRequestKind::kClose:
        return EncodeCloseResult({backend_.closer.Close(request.connection)});
      case HelperRequestKind::kCloseAbility:
        return EncodeCloseAbility(backend_.closer.Probe());
    }
    return {};
  }

 private:
  HelperSnapshot TakeSnapshot(const NamespaceChoice& namespaces) {
    HelperSnapshot snapshot;
    ProcessSource& source = backend_.processes;
    snapshot.is64bitSystem = source.Is64bitSystem();
    snapshot.processIds = source.RunningProcessIds();
    const auto fetch = backend_.endpoints.For(namespaces).Begin(OwnerScope::AllProcesses());
    snapshot.tcp = fetch->FetchTcpTable();
    snapshot.udp = fetch->FetchUdpTable();
    std::unordered_map<uint32_t, HelperProcessFacts> seen;
    if (snapshot.processIds) {
      for (const uint32_t pid : *snapshot.processIds) {
        HelperProcessFacts facts = Facts(pid, snapshot.is64bitSystem);
        seen.emplace(pid, facts);
        snapshot.processes.push_back(std::move(facts));
      }
    }
    // The namespaces of the listed processes only: no row shows another, and the list stays
    // as bounded as the processes are. The unknown owner names the namespaces no process lives
    // in that were not read, a bounded few, which make the view partial.
    for (ProcessNamespace& entry : fetch->FetchProcessNamespaces()) {
      if (seen.contains(entry.pid) || (entry.pid == kUnknownOwner && entry.unreadable)) {
        snapshot.namespaces.push_back(std::move(entry));
      }
    }
    known_ = std::move(seen);
    source.EndOfPass();
    return snapshot;
  }

  // What the process table shows about one process. What was read about a process still holds
  // while its identity does, so a process seen before is only probed again.
  HelperProcessFacts Facts(uint32_t pid, bool is64bitSystem) {
    ProcessSource& source = backend_.processes;
    HelperProcessFacts facts;
    facts.pid = pid;
    facts.probe = source.ProbeProcess(pid);
    if (facts.probe.presence != ProcessPresence::kReadable) {
      facts.sessionId = source.ProcessSessionId(pid);
      return facts;
    }
    const auto known = known_.find(pid);
    if (known != known_.end() && known->second.probe == facts.probe) {
      return known->second;
    }
    facts.path = source.GetProcessPath(pid);
    if (!facts.path) {
      facts.baseName = source.ProcessShortName(pid);
    }
    facts.userName = source.GetProcessUsername(pid);
    facts.sessionId = source.ProcessSessionId(pid);
    facts.unit = source.ProcessUnit(pid);
    facts.thirtyTwoBit = is64bitSystem && source.RunsThirtyTwoBitProgram(pid);
    if (facts.path && !facts.path->path.empty()) {
      facts.package = source.ProgramPackageOf(pid, *facts.path);
      facts.fileDate = source.GetFileDate(pid);
    }
    return facts;
  }

  // The process is held first and its start time checked after, so the signal reaches the
  // process the window showed or nothing: a later process with the same id started later.
  KillOutcome Kill(uint32_t pid, uint64_t startTime) {
    if (pid == kSystemProcessId) {
      return KillOutcome::kFailed;
    }
    const std::unique_ptr<TerminationHandle> handle =
        backend_.terminator.OpenProcessForTermination(pid);
    if (!handle) {
      return KillOutcome::kFailed;
    }
    const ProcessProbe probe = backend_.processes.ProbeProcess(pid);
    if (probe.presence != ProcessPresence::kReadable || probe.identity.startTime != startTime) {
      return KillOutcome::kFailed;
    }
    return handle->Terminate();
  }

  HelperBackend backend_;
  std::unordered_map<uint32_t, HelperProcessFacts> known_;
};

const char* FrameProblem(FrameRead outcome) {
  switch (outcome) {
    case FrameRead::kTooLong:
      return "request too long";
    case FrameRead::kTruncated:
      return "request cut short";
    default:
      return "cannot read requests";
  }
}

}  // namespace

int ServeHelperRequests(int input, int output, HelperBackend backend, std::ostream& errors) {
  HelperService service(backend);
  std::string message;
  while (true) {
    const FrameRead outcome = ReadFrame(input, kMaxRequestBytes, message);
    if (outcome == FrameRead::kClosed) {
      return 0;
    }
    if (outcome != FrameRead::kMessage) {
      errors << "kalvoran-helper: " << FrameProblem(outcome) << '\n';
      return 1;
    }
    std::string error;
    const std::optional<HelperRequest> request = DecodeRequest(message, error);
    if (!request) {
      errors << "kalvoran-helper: malformed request: " << error << '\n';
      return 1;
    }
    if (!WriteFrame(output, service.Answer(*request))) {
      errors << "kalvoran-helper: cannot write the answer\n";
      return 1;
    }
  }
}

}  // namespace kalvoran
