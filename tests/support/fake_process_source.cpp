/*
 * Answers questions about processes from two maps the test fills: processes by id, and program
 * files by path. The overrides take the mutex, since probes may come from several threads, and
 * most then go through Readable, which turns ended and hidden processes into "nothing known". The
 * counters rise on each call, whether or not a fact was found. Only opening a program file touches
 * the real file system.
 */
#include "support/fake_process_source.h"

#include <fcntl.h>

#include <thread>

namespace kalvoran::testing {

FakeProcess& FakeProcessSource::Add(FakeProcess process) {
  const uint32_t pid = process.pid;
  // An entry with the same id is replaced. The reference stays good while other processes are
  // added, because map nodes do not move.
  return processes.insert_or_assign(pid, std::move(process)).first->second;
}

// Takes no lock itself: the callers already hold the mutex, which is not recursive. The pointer
// leads into the map, so changes made through it last.
FakeProcess* FakeProcessSource::Readable(uint32_t pid) {
  const auto found = processes.find(pid);
  if (found == processes.end() || !found->second.alive || found->second.hidden) {
    return nullptr;
  }
  return &found->second;
}

std::optional<std::vector<uint32_t>> FakeProcessSource::RunningProcessIds() {
  const std::lock_guard lock(mutex_);
  if (enumerationFails) {
    return std::nullopt;
  }
  // The system process comes first without needing an entry, and counts toward the limit. The loop
  // skips its id so that it is not listed twice.
  std::vector<uint32_t> pids{kSystemProcessId};
  for (const auto& [pid, process] : processes) {
    if (pids.size() == kMaxEnumeratedProcesses) {
      break;
    }
    // Hidden processes are listed too; hiding affects only what can be read about them. Ids follow
    // in ascending order, so the limit cuts off the highest.
    if (pid != kSystemProcessId && process.alive) {
      pids.push_back(pid);
    }
  }
  return pids;
}

ProcessProbe FakeProcessSource::ProbeProcess(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  ++probes;
  probingThreads.insert(std::this_thread::get_id());
  const auto found = processes.find(pid);
  if (found == processes.end() || !found->second.alive) {
    return {};
  }
  // A hidden process is told apart from one that is gone, but its start time and image signature
  // are withheld.
  if (found->second.hidden) {
    return {ProcessPresence::kHidden, {}};
  }
  return {ProcessPresence::kReadable, {found->second.startTime, found->second.imageSignature}};
}

std::optional<ProgramPath> FakeProcessSource::GetProcessPath(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  ++pathReads;
  FakeProcess* process = Readable(pid);
  if (process == nullptr) {
    return std::nullopt;
  }
  // This call still returns the path; the next question about the process finds it ended.
  if (process->endsWhenRead) {
    process->alive = false;
  }
  if (!process->path) {
    return std::nullopt;
  }
  return ProgramPath{*process->path, process->replaced};
}

std::optional<std::string> FakeProcessSource::ProcessShortName(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  FakeProcess* process = Readable(pid);
  return process == nullptr ? std::nullopt : process->comm;
}

std::optional<std::string> FakeProcessSource::GetProcessUsername(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  FakeProcess* process = Readable(pid);
  return process == nullptr ? std::nullopt : process->user;
}

uint32_t FakeProcessSource::ProcessSessionId(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  // Answered before the lookup, so the system process needs no entry to have a session.
  if (pid == kSystemProcessId) {
    return kernelSessionId;
  }
  FakeProcess* process = Readable(pid);
  return process == nullptr ? 0 : process->sessionId;
}

bool FakeProcessSource::RunsThirtyTwoBitProgram(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  FakeProcess* process = Readable(pid);
  return process != nullptr && process->is32bit;
}

ProgramPackage FakeProcessSource::ProgramPackageOf(uint32_t /*pid*/, const ProgramPath& program) {
  const std::lock_guard lock(mutex_);
  ++fileReads;
  // Goes by the path alone, so a process that has ended meanwhile still gets its package facts.
  const auto found = files.find(program.path);
  if (found == files.end()) {
    return {};
  }
  return {found->second.maintainer, found->second.summary};
}

std::optional<std::string> FakeProcessSource::GetFileDate(uint32_t pid) {
  const std::lock_guard lock(mutex_);
  const FakeProcess* process = Readable(pid);
  if (process == nullptr || !process->path) {
    return std::nullopt;
  }
  const auto found = files.find(*process->path);
  return found == files.end() ? std::nullopt : found->second.date;
}

UniqueFd FakeProcessSource::OpenProgramFile(uint32_t pid, uint64_t startTime) {
  const std::lock_guard lock(mutex_);
  const FakeProcess* process = Readable(pid);
  // The start time guards against a reused id: a process declared with start time 2 is not opened
  // for a caller that saw 1.
  if (process == nullptr || process->startTime != startTime || !process->path) {
    return UniqueFd();
  }
  // Non-blocking, so that a FIFO at the path does not hold the call, and with it the mutex, until
  // a writer comes.
  return UniqueFd(::open(process->path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool FakeProcessSource::Is64bitSystem() {
  const std::lock_guard lock(mutex_);
  return system64;
}

void FakeProcessSource::EndOfPass() {
  const std::lock_guard lock(mutex_);
  ++endOfPassCalls;
}

}  // namespace kalvoran::testing
