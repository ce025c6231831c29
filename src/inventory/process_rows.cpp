/*
 * Builds process table rows from port statistics and facts read from a ProcessSource, keeping
 * those facts in a cache keyed by process id. Compute works out one row and notes what the cache
 * should learn or forget; Apply carries that out afterwards on the calling thread. BuildRows
 * depends on this split: helper threads run Compute on separate slices, and once they are joined
 * the outcomes are applied in input order. A cached entry serves only while a fresh probe reports
 * the identity it was stored with. TargetOf answers from the cache alone, so it has to follow the
 * building of rows.
 */
#include "inventory/process_rows.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "sysutil/process_path.h"
#include "sysutil/work_threads.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

// A process that runs another program while it is read is read again, a few times at most.
constexpr int kReadAttempts = 3;
// Below this many processes per thread a further thread costs more than it saves.
constexpr std::size_t kProcessesPerThread = 64;
constexpr unsigned kMaxThreads = 4;

ProcessRow MakeRow(uint32_t pid, int statsIndex, const PortStatsTable& stats, ProcessFacts facts) {
  ProcessRow row;
  row.facts = std::move(facts);
  // Neither ReadFacts nor NamedFacts fills in the pid, so it is set here for every kind of row.
  row.facts.pid = pid;
  const uint32_t sessionId = row.facts.sessionId;
  // Without an entry the counts show as 0.
  const PortStatsEntry entry =
      statsIndex >= 0 ? stats.Entries()[static_cast<std::size_t>(statsIndex)] : PortStatsEntry{};
  row.SetCounts(entry.tcpCount, entry.udpCount, entry.connectionCount);
  // The two colours are chosen independently: a session 0 process with port statistics gets blue
  // text on pale red.
  const uint32_t back = sessionId == 0 ? kSessionZeroBackColor : kPlainBackColor;
  const uint32_t text = statsIndex >= 0 ? kNetworkProcessTextColor : kPlainTextColor;
  row.colors = RowColors{text, back};
  return row;
}

ProcessFacts NamedFacts(std::string_view name, uint32_t sessionId) {
  ProcessFacts facts;
  facts.name = name;
  facts.sessionId = sessionId;
  return facts;
}

}  // namespace

ProcessRowBuilder::CachedProcess ProcessRowBuilder::ReadFacts(uint32_t pid, bool& someReadFailed) {
  CachedProcess cached;
  // Records what was asked for, not what was obtained: a user name that could not be read counts
  // as read and is not asked for again while this entry stays valid.
  cached.read = wanted_;
  ProcessFacts& facts = cached.facts;
  const std::optional<ProgramPath> program = source_.GetProcessPath(pid);
  if (program) {
    facts.name = GetFileNameFromPath(program->path).name;
  } else if (std::optional<std::string> baseName = source_.ProcessShortName(pid)) {
    facts.name = std::move(*baseName);
  } else {
    facts.name = kUnknownProcessName;
    someReadFailed = true;
  }
  facts.is32Bit = source_.Is64bitSystem() && source_.RunsThirtyTwoBitProgram(pid);
  if ((wanted_ & kReadUserName) != 0) {
    if (std::optional<std::string> user = source_.GetProcessUsername(pid)) {
      facts.userName = std::move(*user);
    } else {
      someReadFailed = true;
    }
  }
  facts.sessionId = source_.ProcessSessionId(pid);
  if ((wanted_ & kReadUnit) != 0) {
    facts.unit = source_.ProcessUnit(pid);
  }
  if (program && !program->path.empty()) {
    cached.programPath = program->path;
    facts.path = program->path;
    if (program->replaced) {
      facts.path += kReplacedProgramMark;
    }
    if ((wanted_ & kReadPackage) != 0) {
      // A missing maintainer, summary or file date becomes empty text and does not set
      // someReadFailed, so it causes no second look.
      ProgramPackage package = source_.ProgramPackageOf(pid, *program);
      facts.company = std::move(package.maintainer).value_or("");
      facts.description = std::move(package.summary).value_or("");
    }
    if ((wanted_ & kReadFileDate) != 0) {
      facts.fileDate = DayFromDayFirstText(source_.GetFileDate(pid).value_or(""));
    }
  } else {
    // Unreadable paths are normal (kernel threads, other users' processes), but an ended
    // process looks the same, so it is worth a second look below.
    someReadFailed = true;
  }
  return cached;
}

std::optional<ProcessRowBuilder::CachedProcess> ProcessRowBuilder::ReadProcess(
    uint32_t pid, ProcessIdentity identity) {
  // A complete read is returned at once. After a failed one the process is probed again: if it is
  // gone the result is nullopt, if its identity is unchanged the failure is taken as lasting and
  // the partial facts are kept, and if the identity changed the facts are read anew under the new
  // one.
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    bool someReadFailed = false;
    CachedProcess read = ReadFacts(pid, someReadFailed);
    // This identity was probed before the facts were read, so a later change shows up as a
    // mismatch at the next refresh.
    read.identity = identity;
    if (!someReadFailed) {
      return read;
    }
    const ProcessProbe again = source_.ProbeProcess(pid);
    if (again.presence != ProcessPresence::kReadable) {
      return std::nullopt;
    }
    if (again.identity == identity) {
      return read;
    }
    identity = again.identity;
  }
  return std::nullopt;
}

ProcessRowBuilder::Outcome ProcessRowBuilder::Compute(uint32_t pid, const PortStatsTable& stats,
                                                      bool showAllProcesses) {
  Outcome outcome;
  const int statsIndex = stats.FindProcessStatsIndex(pid);
  // A row that is filtered out costs no probe, and since forget stays false its cached facts
  // remain for a later refresh that shows it.
  if (!showAllProcesses && statsIndex < 0) {
    return outcome;
  }
  // This id is neither probed nor cached, so TargetOf has no target for it.
  if (pid == kSystemProcessId) {
    outcome.row = MakeRow(pid, statsIndex, stats,
                          NamedFacts(kSystemIdleProcessName, source_.ProcessSessionId(pid)));
    return outcome;
  }
  // A process we may not look into, or one that ended since the enumeration, still gets its
  // row: the user sees that something held those ports.
  const auto unknownRow = [&] {
    return MakeRow(pid, statsIndex, stats,
                   NamedFacts(kUnknownProcessName, source_.ProcessSessionId(pid)));
  };
  const ProcessProbe probe = source_.ProbeProcess(pid);
  if (probe.presence != ProcessPresence::kReadable) {
    outcome.forget = true;
    outcome.row = unknownRow();
    return outcome;
  }
  const CachedProcess* known = nullptr;
  const auto cached = cache_.find(pid);
  // A process read for fewer facts than are wanted now is read again.
  if (cached != cache_.end() && cached->second.identity == probe.identity &&
      (wanted_ & ~cached->second.read) == 0) {
    // The mask test leaves the bits that are wanted but were not read. With user name and unit
    // wanted and only the user name read, the unit bit remains and the entry is passed over; an
    // entry read for more than is wanted now still serves.
    known = &cached->second;
  } else {
    // Set before the read so that a failed read still drops the stale entry; after a successful
    // one, learned takes precedence in Apply.
    outcome.forget = true;
    outcome.learned = ReadProcess(pid, probe.identity);
    if (!outcome.learned) {
      outcome.row = unknownRow();
      return outcome;
    }
    known = &*outcome.learned;
  }
  // MakeRow takes the facts by value, so the row has its own copy and Apply can move the learned
  // facts into the cache.
  ProcessRow row = MakeRow(pid, statsIndex, stats, known->facts);
  row.facts.startTime = known->identity.startTime;
  outcome.row = std::move(row);
  return outcome;
}

void ProcessRowBuilder::Apply(uint32_t pid, Outcome& outcome) {
  if (outcome.learned) {
    cache_.insert_or_assign(pid, std::move(*outcome.learned));
  } else if (outcome.forget) {
    cache_.erase(pid);
  }
}

std::optional<ProcessRow> ProcessRowBuilder::BuildRow(uint32_t pid, const PortStatsTable& stats,
                                                      bool showAllProcesses) {
  Outcome outcome = Compute(pid, stats, showAllProcesses);
  Apply(pid, outcome);
  return std::move(outcome.row);
}

std::vector<ProcessRow> ProcessRowBuilder::BuildRows(const std::vector<uint32_t>& pids,
                                                     const PortStatsTable& stats,
                                                     bool showAllProcesses) {
  std::vector<Outcome> outcomes(pids.size());
  // The cache is only read while the outcomes are computed, and written afterwards.
  const auto computeSlice = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      outcomes[i] = Compute(pids[i], stats, showAllProcesses);
    }
  };
  // The result must be at least 1, since the next line divides by it.
  const std::size_t threads =
      WorkThreads(std::min<std::size_t>(pids.size() / kProcessesPerThread + 1, kMaxThreads));
  // Rounded up so that the slices cover every pid. With 130 pids and 3 threads a slice is 132 / 3
  // = 44: the helpers take 0 to 43 and 44 to 87, the calling thread 88 to 129.
  const std::size_t slice = (pids.size() + threads - 1) / threads;
  {
    // Leaving this block joins the helpers, so all outcomes are complete before the merge below
    // reads them.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 0; t + 1 < threads; ++t) {
      const std::size_t first = std::min(pids.size(), t * slice);
      const std::size_t last = std::min(pids.size(), first + slice);
      try {
        helpers.emplace_back(computeSlice, first, last);
      } catch (const std::system_error&) {
        // When no further thread can be started, the calling thread does this slice itself and no
        // row is lost.
        computeSlice(first, last);
      }
    }
    computeSlice(std::min(pids.size(), (threads - 1) * slice), pids.size());
  }

  std::vector<ProcessRow> rows;
  rows.reserve(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    Apply(pids[i], outcomes[i]);
    if (outcomes[i].row) {
      rows.push_back(std::move(*outcomes[i].row));
    }
  }
  return rows;
}

std::optional<ProcessTarget> ProcessRowBuilder::TargetOf(uint32_t pid) const {
  const auto cached = cache_.find(pid);
  if (cached == cache_.end() || cached->second.programPath.empty()) {
    return std::nullopt;
  }
  return ProcessTarget{pid, cached->second.identity.startTime, cached->second.programPath};
}

void ProcessRowBuilder::SweepCache(const std::vector<uint32_t>& enumeratedPids) {
  // Sorted in a copy, as the caller's list is const, so that each cache entry needs only a binary
  // search. The list holds all enumerated ids, so processes the filter hid keep their facts.
  std::vector<uint32_t> alive = enumeratedPids;
  std::sort(alive.begin(), alive.end());
  std::erase_if(cache_, [&alive](const auto& entry) {
    return !std::binary_search(alive.begin(), alive.end(), entry.first);
  });
  source_.EndOfPass();
}

}  // namespace kalvoran
