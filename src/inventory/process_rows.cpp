#include "inventory/process_rows.h"

#include <algorithm>

#include "inventory/text_table.h"
#include "sysutil/process_path.h"

namespace kalvoran {
namespace {

// A process that runs another program while it is read is read again, a few times at most.
constexpr int kReadAttempts = 3;

}  // namespace

ProcessRowBuilder::ProcessFacts ProcessRowBuilder::ReadFacts(uint32_t pid, bool& someReadFailed) {
  ProcessFacts facts;
  const std::optional<std::string> path = source_.GetProcessPath(pid);
  if (path) {
    facts.name = GetFileNameFromPath(*path).name;
  } else if (std::optional<std::string> baseName = source_.GetModuleBaseName(pid)) {
    facts.name = std::move(*baseName);
  } else {
    facts.name = kUnknownProcessName;
    someReadFailed = true;
  }
  if (source_.Is64bitSystem() && source_.IsProcessWow64(pid)) {
    facts.name += kWow64Marker;
  }
  if (std::optional<std::string> user = source_.GetProcessUsername(pid)) {
    facts.userName = std::move(*user);
  } else {
    someReadFailed = true;
  }
  facts.sessionId = source_.ProcessIdToSessionId(pid);
  if (path && !path->empty()) {
    facts.path = *path;
    facts.company = source_.GetFileVersionString(*path, kCompanyName).value_or("");
    facts.description = source_.GetFileVersionString(*path, kFileDescription).value_or("");
    facts.fileDate = source_.GetFileDate(*path).value_or("");
  } else {
    // Unreadable paths are normal (kernel threads, other users' processes), but an ended
    // process looks the same, so it is worth a second look below.
    someReadFailed = true;
  }
  return facts;
}

std::optional<ProcessRowBuilder::CachedProcess> ProcessRowBuilder::ReadProcess(
    uint32_t pid, ProcessIdentity identity) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    bool someReadFailed = false;
    ProcessFacts facts = ReadFacts(pid, someReadFailed);
    if (!someReadFailed) {
      return CachedProcess{identity, std::move(facts)};
    }
    const ProcessProbe again = source_.ProbeProcess(pid);
    if (again.presence != ProcessPresence::kReadable) {
      return std::nullopt;
    }
    if (again.identity == identity) {
      return CachedProcess{identity, std::move(facts)};
    }
    identity = again.identity;
  }
  return std::nullopt;
}

const ProcessRowBuilder::ProcessFacts* ProcessRowBuilder::FactsOf(uint32_t pid,
                                                                  ProcessFacts& uncached) {
  if (pid == kSystemProcessId) {
    uncached.name = kSystemIdleProcessName;
    uncached.sessionId = source_.ProcessIdToSessionId(pid);
    return &uncached;
  }
  const ProcessProbe probe = source_.ProbeProcess(pid);
  if (probe.presence != ProcessPresence::kReadable) {
    cache_.erase(pid);
    if (probe.presence == ProcessPresence::kGone) {
      return nullptr;
    }
    uncached.name = kUnknownProcessName;
    uncached.sessionId = source_.ProcessIdToSessionId(pid);
    return &uncached;
  }
  const auto cached = cache_.find(pid);
  if (cached != cache_.end() && cached->second.identity == probe.identity) {
    return &cached->second.facts;
  }
  std::optional<CachedProcess> fresh = ReadProcess(pid, probe.identity);
  if (!fresh) {
    cache_.erase(pid);
    return nullptr;
  }
  CachedProcess& stored = cache_.insert_or_assign(pid, std::move(*fresh)).first->second;
  return &stored.facts;
}

std::optional<std::vector<std::string>> ProcessRowBuilder::InsertProcessIntoList(
    uint32_t pid, const PortStatsTable& stats, bool showAllProcesses) {
  const int statsIndex = stats.FindProcessStatsIndex(pid);
  if (!showAllProcesses && statsIndex < 0) {
    return std::nullopt;
  }
  ProcessFacts uncached;
  const ProcessFacts* facts = FactsOf(pid, uncached);
  if (facts == nullptr) {
    return std::nullopt;
  }

  std::vector<std::string> row(process_column::kCount);
  row[process_column::kName] = facts->name;
  row[process_column::kPid] = std::to_string(pid);
  row[process_column::kSessionId] = std::to_string(facts->sessionId);
  if (statsIndex >= 0) {
    const PortStatsEntry& entry = stats.Entries()[static_cast<std::size_t>(statsIndex)];
    row[process_column::kTcpCount] = std::to_string(entry.tcpCount);
    row[process_column::kUdpCount] = std::to_string(entry.udpCount);
    row[process_column::kConnections] = std::to_string(entry.connectionCount);
  } else {
    row[process_column::kTcpCount] = "0";
    row[process_column::kUdpCount] = "0";
    row[process_column::kConnections] = "0";
  }
  row[process_column::kCompany] = facts->company;
  row[process_column::kUserName] = facts->userName;
  row[process_column::kDescription] = facts->description;
  row[process_column::kFileDate] = facts->fileDate;
  row[process_column::kPath] = facts->path;
  const uint32_t back = facts->sessionId == 0 ? kSessionZeroBackColor : kPlainBackColor;
  const uint32_t text = statsIndex >= 0 ? kNetworkProcessTextColor : kPlainTextColor;
  row[process_column::kBackColor] = std::to_string(back);
  row[process_column::kTextColor] = std::to_string(text);
  return row;
}

void ProcessRowBuilder::SweepCache(const std::vector<uint32_t>& enumeratedPids) {
  std::vector<uint32_t> alive = enumeratedPids;
  std::sort(alive.begin(), alive.end());
  std::erase_if(cache_, [&alive](const auto& entry) {
    return !std::binary_search(alive.begin(), alive.end(), entry.first);
  });
  source_.EndOfPass();
}

}  // namespace kalvoran
