#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inventory/port_stats.h"
#include "inventory/process_columns.h"
#include "seams/process_source.h"
#include "tables/text_table.h"

namespace kalvoran {

// Row colours, 0x00BBGGRR.
inline constexpr uint32_t kNetworkProcessTextColor = 0xFF4E00;  // blue text: uses the network
inline constexpr uint32_t kPlainTextColor = 0x000000;
inline constexpr uint32_t kSessionZeroBackColor = 0xE3E3FA;  // pale red: system services
inline constexpr uint32_t kPlainBackColor = 0xFFFFFF;

inline constexpr std::string_view kSystemIdleProcessName = "System Idle Process";
inline constexpr std::string_view kUnknownProcessName = "[Unknown]";
// Behind the path of a program file that was deleted or replaced since the process started it
// (after an upgrade, until the program is restarted): the kernel's own words for it.
inline constexpr std::string_view kReplacedProgramMark = " (deleted)";

// What the commands on a process row act on, beside the texts it shows: a path cell is text to
// read (decoded for the screen, marked when the file was replaced), not the file's name.
struct ProcessTarget {
  uint32_t pid = 0;
  uint64_t startTime = 0;   // tells this process apart from a later one with its id
  std::string programPath;  // bytes as the system gave them, without any mark
  friend bool operator==(const ProcessTarget&, const ProcessTarget&) = default;
};

// Turns process ids into rows of the process table. What cannot change while a process lives
// is read once per process and kept until the process is gone, so later refreshes cost one probe
// per process. One thread at a time may use a builder; BuildRows spreads its reads over threads
// of its own, which the source must allow (every ProcessSource does).
class ProcessRowBuilder {
 public:
  explicit ProcessRowBuilder(ProcessSource& source) : source_(source) {}

  // Which of the costly facts the rows built from now on read (all unless told otherwise); a
  // process read before for fewer facts is read again.
  void SetFactsToRead(ProcessFactMask wanted) { wanted_ = wanted; }

  // The facts of the process's row and its colours, or nullopt when the filter leaves it out (no
  // port statistics while showAllProcesses is false). A process that cannot be read, or that
  // ended since it was enumerated, gets a row named "[Unknown]".
  std::optional<ProcessRow> BuildRow(uint32_t pid, const PortStatsTable& stats,
                                     bool showAllProcesses);
  // The rows BuildRow gives for each pid in turn, in the same order, with the
  // processes read in parallel: what a refresh calls.
  std::vector<ProcessRow> BuildRows(const std::vector<uint32_t>& pids, const PortStatsTable& stats,
                                    bool showAllProcesses);
  // Forgets every process that is not among the ids of the last enumeration. Called once per
  // refresh, after its rows were built.
  void SweepCache(const std::vector<uint32_t>& enumeratedPids);

  // What the commands on the row of a process act on, as long as the process is remembered;
  // nullopt for a process whose program file is unknown.
  std::optional<ProcessTarget> TargetOf(uint32_t pid) const;

  std::size_t CachedProcessCount() const { return cache_.size(); }

 private:
  // What cannot change while the process lives: its row's facts but the counts and namespace.
  struct CachedProcess {
    ProcessIdentity identity;
    ProcessFacts facts;
    std::string programPath;  // as commands use it
    ProcessFactMask read = 0;
  };
  // One process's row and what the cache learned on the way; computed without touching the
  // cache, so several threads may compute outcomes at once.
  struct Outcome {
    std::optional<ProcessRow> row;
    std::optional<CachedProcess> learned;  // to keep
    bool forget = false;                   // the cached facts are stale or the process is gone
  };

  Outcome Compute(uint32_t pid, const PortStatsTable& stats, bool showAllProcesses);
  void Apply(uint32_t pid, Outcome& outcome);
  std::optional<CachedProcess> ReadProcess(uint32_t pid, ProcessIdentity identity);
  CachedProcess ReadFacts(uint32_t pid, bool& someReadFailed);

  ProcessSource& source_;
  std::unordered_map<uint32_t, CachedProcess> cache_;
  ProcessFactMask wanted_ = kReadAllProcessFacts;
};

}  // namespace kalvoran
