/*
 * Answers questions about sockets and processes, and requests to kill or close, from a privileged
 * helper while one is attached and from the in-process sources otherwise. A refresh calls
 * RunningProcessIds first: its snapshot is split into facts_, which FactOf reads process by
 * process, and pendingTables_, which the next whole-table Begin uses up. mutex_ guards the helper
 * pointer and that state but is released before a question goes to the helper, since the answer
 * may take seconds. Where a failed question sends the work back to the in-process sources,
 * LiveHelper runs first, so that an ended helper goes and its facts are forgotten.
 */
#include "privileged/helper_backed_sources.h"

#include <utility>

namespace kalvoran {
namespace {

// Hands out tables that were already read when it was built. Each call copies, so a repeated fetch
// gives the same answer; the namespaces stay empty for a one-process fetch.
class FixedFetch final : public EndpointFetch {
 public:
  FixedFetch(TcpTable tcp, UdpTable udp, std::vector<ProcessNamespace> namespaces = {})
      : tcp_(std::move(tcp)), udp_(std::move(udp)), namespaces_(std::move(namespaces)) {}
  TcpTable FetchTcpTable() override { return tcp_; }
  UdpTable FetchUdpTable() override { return udp_; }
  std::vector<ProcessNamespace> FetchProcessNamespaces() override { return namespaces_; }

 private:
  TcpTable tcp_;
  UdpTable udp_;
  std::vector<ProcessNamespace> namespaces_;
};

// Its share of the connection keeps that object alive after HelperBackedSources has dropped it;
// Kill on an ended connection then returns nothing, which Terminate reports as kFailed.
class HelperKill final : public TerminationHandle {
 public:
  HelperKill(std::shared_ptr<HelperConnection> helper, uint32_t pid, uint64_t startTime)
      : helper_(std::move(helper)), pid_(pid), startTime_(startTime) {}
  KillOutcome Terminate() override {
    return helper_->Kill(pid_, startTime_).value_or(KillOutcome::kFailed);
  }

 private:
  std::shared_ptr<HelperConnection> helper_;
  uint32_t pid_;
  uint64_t startTime_;
};

}  // namespace

HelperBackedSources::HelperBackedSources(std::shared_ptr<EndpointSource> endpoints,
                                         std::shared_ptr<ProcessSource> processes,
                                         std::shared_ptr<ProcessTerminator> terminator,
                                         std::shared_ptr<ConnectionCloser> closer,
                                         NamespaceChoice namespaces)
    : endpoints_(std::move(endpoints)),
      processes_(std::move(processes)),
      terminator_(std::move(terminator)),
      closer_(std::move(closer)),
      namespaces_(std::move(namespaces)) {}

// Everything learned from an earlier helper is cleared along with the swap, so no fact, table or
// ability of the old one is served in the new one's name. attached_ is never set back: State uses
// it to tell kNone from an ended helper.
void HelperBackedSources::Attach(std::shared_ptr<HelperConnection> helper) {
  std::lock_guard lock(mutex_);
  helper_ = std::move(helper);
  attached_ = true;
  stoppedAnswering_ = false;
  helperAbility_.reset();
  facts_.reset();
  pendingTables_.reset();
}

HelperState HelperBackedSources::State() {
  std::lock_guard lock(mutex_);
  if (!attached_) {
    return HelperState::kNone;
  }
  DropEndedHelper();
  if (helper_) {
    return HelperState::kRunning;
  }
  return stoppedAnswering_ ? HelperState::kStoppedAnswering : HelperState::kEnded;
}

void HelperBackedSources::DropEndedHelper() {
  if (helper_ && helper_->Ended()) {
    // Read before the pointer goes. For a missed deadline the connection stores this flag before
    // its ended mark, so it is already set here.
    stoppedAnswering_ = helper_->StoppedAnswering();
    // Closing our end lets the helper go, and our own view takes over.
    helper_.reset();
    helperAbility_.reset();
    facts_.reset();
    pendingTables_.reset();
  }
}

std::shared_ptr<HelperConnection> HelperBackedSources::LiveHelper() {
  std::lock_guard lock(mutex_);
  DropEndedHelper();
  return helper_;
}

std::optional<HelperSnapshot> HelperBackedSources::TakeSnapshot(
    const std::shared_ptr<HelperConnection>& helper) {
  std::optional<HelperSnapshot> snapshot = helper->Snapshot(namespaces_);
  if (!snapshot) {
    // Called for its effect alone: if the question ended the helper, its pointer and facts go now.
    // If the line was merely busy, the helper and the earlier facts stay.
    LiveHelper();
    return std::nullopt;
  }
  auto facts = std::make_shared<FactsByPid>();
  for (HelperProcessFacts& process : snapshot->processes) {
    const uint32_t pid = process.pid;
    facts->insert_or_assign(pid, std::move(process));
  }
  snapshot->processes.clear();
  // Asked here, off the window's thread, and once: the ability lasts as long as the helper.
  std::optional<CloseAbility> ability;
  {
    std::lock_guard lock(mutex_);
    facts_ = std::move(facts);
    ability = helperAbility_;
  }
  if (!ability) {
    // Asked without the lock, because the answer may take up to its deadline while State and Probe
    // need mutex_. With no answer helperAbility_ stays empty and the next snapshot asks again.
    if ((ability = helper->ProbeClose())) {
      std::lock_guard lock(mutex_);
      helperAbility_ = ability;
    }
  }
  return snapshot;
}

std::shared_ptr<const HelperBackedSources::FactsByPid> HelperBackedSources::Facts() {
  std::lock_guard lock(mutex_);
  return facts_;
}

void HelperBackedSources::WantByteCounts(bool wanted) {
  endpoints_->WantByteCounts(wanted);
}

std::unique_ptr<EndpointFetch> HelperBackedSources::Begin(OwnerScope scope) {
  const std::shared_ptr<HelperConnection> helper = LiveHelper();
  if (!helper) {
    return endpoints_->Begin(scope);
  }
  // A one-process fetch asks for that process's sockets alone and leaves pendingTables_ for the
  // whole fetch still to come.
  if (scope.onlyPid) {
    if (std::optional<HelperOwners> owners = helper->Owners(*scope.onlyPid, namespaces_)) {
      return std::make_unique<FixedFetch>(std::move(owners->tcp), std::move(owners->udp));
    }
    LiveHelper();
    return endpoints_->Begin(scope);
  }
  std::optional<Tables> tables;
  {
    std::lock_guard lock(mutex_);
    // Taking the tables out makes them serve once: a second whole fetch without a new process list
    // finds none and takes a snapshot of its own instead of repeating old rows.
    tables = std::exchange(pendingTables_, std::nullopt);
  }
  if (!tables) {
    std::optional<HelperSnapshot> snapshot = TakeSnapshot(helper);
    if (!snapshot) {
      return endpoints_->Begin(scope);
    }
    tables =
        Tables{std::move(snapshot->tcp), std::move(snapshot->udp), std::move(snapshot->namespaces)};
  }
  return std::make_unique<FixedFetch>(std::move(tables->tcp), std::move(tables->udp),
                                      std::move(tables->namespaces));
}

// The caller names the same fact twice, as a ProcessSource method and as a HelperProcessFacts
// member. If the snapshot lacks pid 4321, ProcessSessionId gives uint32_t{}, which is 0, and the
// in-process source is not asked, so the two views do not mix.
template <typename Fact>
Fact HelperBackedSources::FactOf(uint32_t pid, Fact (ProcessSource::*own)(uint32_t),
                                 Fact HelperProcessFacts::*field) {
  const auto facts = Facts();
  if (!facts) {
    return ((*processes_).*own)(pid);
  }
  const auto found = facts->find(pid);
  return found == facts->end() ? Fact{} : found->second.*field;
}

std::optional<std::vector<uint32_t>> HelperBackedSources::RunningProcessIds() {
  const std::shared_ptr<HelperConnection> helper = LiveHelper();
  if (helper) {
    // The ids come with a whole snapshot, whose tables wait for the fetch that follows.
    if (std::optional<HelperSnapshot> snapshot = TakeSnapshot(helper)) {
      std::lock_guard lock(mutex_);
      pendingTables_ = Tables{std::move(snapshot->tcp), std::move(snapshot->udp),
                              std::move(snapshot->namespaces)};
      // The ids may be absent in an answered snapshot; that absence is returned as it is, without
      // trying processes_.
      return std::move(snapshot->processIds);
    }
  }
  return processes_->RunningProcessIds();
}

ProcessProbe HelperBackedSources::ProbeProcess(uint32_t pid) {
  return FactOf(pid, &ProcessSource::ProbeProcess, &HelperProcessFacts::probe);
}

std::optional<ProgramPath> HelperBackedSources::GetProcessPath(uint32_t pid) {
  return FactOf(pid, &ProcessSource::GetProcessPath, &HelperProcessFacts::path);
}

std::optional<std::string> HelperBackedSources::ProcessShortName(uint32_t pid) {
  return FactOf(pid, &ProcessSource::ProcessShortName, &HelperProcessFacts::baseName);
}

std::optional<std::string> HelperBackedSources::ProcessUnit(uint32_t pid) {
  return FactOf(pid, &ProcessSource::ProcessUnit, &HelperProcessFacts::unit);
}

std::optional<std::string> HelperBackedSources::GetProcessUsername(uint32_t pid) {
  return FactOf(pid, &ProcessSource::GetProcessUsername, &HelperProcessFacts::userName);
}

uint32_t HelperBackedSources::ProcessSessionId(uint32_t pid) {
  return FactOf(pid, &ProcessSource::ProcessSessionId, &HelperProcessFacts::sessionId);
}

bool HelperBackedSources::Is64bitSystem() {
  return processes_->Is64bitSystem();
}

bool HelperBackedSources::RunsThirtyTwoBitProgram(uint32_t pid) {
  return FactOf(pid, &ProcessSource::RunsThirtyTwoBitProgram, &HelperProcessFacts::thirtyTwoBit);
}

ProgramPackage HelperBackedSources::ProgramPackageOf(uint32_t pid, const ProgramPath& program) {
  const auto facts = Facts();
  if (!facts) {
    return processes_->ProgramPackageOf(pid, program);
  }
  const auto found = facts->find(pid);
  // The package belongs to the path held in the same facts. A different path, or none, gives an
  // empty package, so that one program's maintainer is not shown for another.
  if (found == facts->end() || found->second.path != program) {
    return {};
  }
  return found->second.package;
}

std::optional<std::string> HelperBackedSources::GetFileDate(uint32_t pid) {
  return FactOf(pid, &ProcessSource::GetFileDate, &HelperProcessFacts::fileDate);
}

UniqueFd HelperBackedSources::OpenProgramFile(uint32_t pid, uint64_t startTime) {
  // The helper opens no files for us: what the user may read, the user reads.
  return processes_->OpenProgramFile(pid, startTime);
}

void HelperBackedSources::EndOfPass() {
  processes_->EndOfPass();
}

std::unique_ptr<TerminationHandle> HelperBackedSources::OpenProcessForTermination(uint32_t pid) {
  const std::shared_ptr<HelperConnection> helper = LiveHelper();
  const auto facts = Facts();
  // Both are needed: a helper attached but without a snapshot yet has no start time to offer, so
  // the in-process terminator is used.
  if (!helper || !facts) {
    return terminator_->OpenProcessForTermination(pid);
  }
  const auto found = facts->find(pid);
  // No handle for the system process, for one the snapshot lacks, or for one not marked readable;
  // the in-process terminator is not tried instead.
  if (pid == kSystemProcessId || found == facts->end() ||
      found->second.probe.presence != ProcessPresence::kReadable) {
    return nullptr;
  }
  // The snapshot's start time goes along with the pid, since the system may give the number to a
  // new process after the first has ended.
  return std::make_unique<HelperKill>(helper, pid, found->second.probe.identity.startTime);
}

CloseAbility HelperBackedSources::Probe() {
  // The window asks this on its own thread as a menu opens: it is answered from what is known,
  // never by asking the helper.
  {
    std::lock_guard lock(mutex_);
    DropEndedHelper();
    if (helper_ && helperAbility_) {
      return *helperAbility_;
    }
  }
  return closer_ ? closer_->Probe() : CloseAbility{};
}

std::optional<CloseFailure> HelperBackedSources::Close(const TcpRow& row) {
  if (const std::shared_ptr<HelperConnection> helper = LiveHelper()) {
    // An outer nothing means no answer was had; an answer whose failure is empty means the
    // connection was closed.
    if (const std::optional<HelperCloseResult> result = helper->Close(row)) {
      return result->failure;
    }
    if (!helper->Ended()) {
      // Still busy with an earlier request at the deadline: not closed, nothing else tried.
      return CloseFailure::kFailed;
    }
    // The helper went while asked: this process's own closer answers, as it will from now on.
    LiveHelper();
  }
  return closer_ ? closer_->Close(row) : CloseFailure::kFailed;
}

}  // namespace kalvoran
