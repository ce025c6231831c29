/*
 * Checks how ProcessRowBuilder turns a process id and the port statistics into a typed, coloured
 * row, and what it keeps between refreshes. BuildRow probes the process and reads its facts only
 * when the cache cannot serve them; BuildRows does the same for a list of ids, possibly on several
 * threads. SweepCache ends a pass by dropping the ids that are no longer running. The fake source
 * counts probes and reads, which is how the tests tell a cached row from a fresh one.
 */
#include "inventory/process_rows.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <thread>
#include <type_traits>

#include "support/fake_process_source.h"
#include "sysutil/work_threads.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

using testing::FakeFile;
using testing::FakeProcess;
using testing::FakeProcessSource;
using Row = std::vector<std::string>;

// The row's texts, as the list shows them.
Row TextsOf(const ProcessRow& row) {
  return ProcessTexts(row.facts);
}

// Plain texts never overwrite a row, nor a plain row a typed one: either would drop the colours
// or the values the row holds beside its texts. Rows are still written whole, and made from texts.
using Texts = std::vector<std::string>;
using TextList = std::initializer_list<std::string>;
static_assert(!std::is_assignable_v<TextRow&, const Texts&>);
static_assert(!std::is_assignable_v<TextRow&, TextList>);
static_assert(!std::is_convertible_v<const Texts&, TextRow>);
static_assert(!std::is_assignable_v<ProcessRow&, const TextRow&>);
static_assert(!std::is_assignable_v<ProcessRow&, TextList>);
static_assert(!std::is_assignable_v<PortRow&, const TextRow&>);
static_assert(!std::is_assignable_v<ConnectionRow&, const TextRow&>);
static_assert(!std::is_assignable_v<ConnectionRow&, TextList>);
static_assert(std::is_assignable_v<TextRow&, const TextRow&>);
static_assert(std::is_constructible_v<TextRow, const Texts&>);

// In the cases below, the text is blue when the process has statistics and black when it has none.
// Separately, the background is pale red when the session cell is 0, including for processes that
// could not be read, and white otherwise.
constexpr uint32_t kBlueText = 0xFF4E00;
constexpr uint32_t kBlackText = 0x000000;
constexpr uint32_t kPaleRed = 0xE3E3FA;
constexpr uint32_t kWhite = 0xFFFFFF;

// The three counts differ, so a row that swaps two of the columns fails the comparison.
PortStatsTable StatsFor(uint32_t pid) {
  PortStatsTable stats;
  PortStatsEntry& entry = stats.FindOrAppend(pid);
  entry.tcpCount = 2;
  entry.udpCount = 3;
  entry.connectionCount = 4;
  return stats;
}

FakeProcess Sleeper(uint32_t pid) {
  FakeProcess process;
  process.pid = pid;
  process.path = "/usr/bin/sleep";
  process.comm = "sleep";
  process.user = "alice";
  process.sessionId = 3;
  // Each id gets its own start time, so a row holding another process's start time is noticed.
  process.startTime = 9000 + pid;
  return process;
}

struct RowCase {
  const char* what;
  FakeProcess process;
  bool withStats;
  bool system64;
  // Holds the eleven cells up to the path; the loop pads the rest with empty texts.
  std::optional<Row> expected;
  RowColors colors;
  // A row made without reading the process knows no start time.
  bool processRead = true;
};

TEST(ProcessRows, BuildsAllCellsOfEveryKindOfProcess) {
  const std::string oddPath = "/opt/a b\n<&>\xff\xfe/ev il (deleted)";
  // A default process is enough for id 0, whose row is made without a probe.
  FakeProcess kernel;
  kernel.pid = 0;
  FakeProcess vanished = Sleeper(700);
  vanished.alive = false;
  FakeProcess service = Sleeper(701);
  service.sessionId = 0;
  FakeProcess thirtyTwo = Sleeper(702);
  thirtyTwo.is32bit = true;
  FakeProcess noPath = Sleeper(703);
  noPath.path.reset();
  noPath.comm = "kworker/0:1";
  FakeProcess nothing = Sleeper(704);
  nothing.path.reset();
  nothing.comm.reset();
  // With neither path nor name the process still counts as read: it keeps its session, user and
  // 32-bit mark, and only the name becomes "[Unknown]". A hidden process instead loses all of
  // these, like one that has ended.
  nothing.is32bit = true;
  FakeProcess hidden = Sleeper(705);
  hidden.hidden = true;
  // Id 4 gets no special treatment; only id 0 is named without being read.
  FakeProcess four = Sleeper(4);
  FakeProcess odd = Sleeper(706);
  // The name is what follows the last slash, here "ev il (deleted)", and the path keeps its line
  // break and its bytes that are not valid UTF-8. No file is registered under this path, so the
  // package and date cells stay empty.
  odd.path = oddPath;
  FakeProcess noAccount = Sleeper(707);
  noAccount.user.reset();

  const std::vector<RowCase> cases = {
      {"kernel",
       kernel,
       true,
       true,
       Row{"System Idle Process", "0", "0", "2", "3", "4", "", "", "", "", ""},
       {kBlueText, kPaleRed},
       false},
      {"vanished",
       vanished,
       true,
       true,
       Row{"[Unknown]", "700", "0", "2", "3", "4", "", "", "", "", ""},
       {kBlueText, kPaleRed},
       false},
      {"session 0 with stats",
       service,
       true,
       true,
       Row{"sleep", "701", "0", "2", "3", "4", "Coreutils Team", "alice", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlueText, kPaleRed}},
      {"no stats",
       Sleeper(708),
       false,
       true,
       Row{"sleep", "708", "3", "0", "0", "0", "Coreutils Team", "alice", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlackText, kWhite}},
      {"32-bit on 64-bit",
       thirtyTwo,
       true,
       true,
       Row{"sleep *32", "702", "3", "2", "3", "4", "Coreutils Team", "alice", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlueText, kWhite}},
      {"32-bit system",
       thirtyTwo,
       true,
       false,
       Row{"sleep", "702", "3", "2", "3", "4", "Coreutils Team", "alice", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlueText, kWhite}},
      {"path unreadable",
       noPath,
       true,
       true,
       Row{"kworker/0:1", "703", "3", "2", "3", "4", "", "alice", "", "", ""},
       {kBlueText, kWhite}},
      {"no path, no name",
       nothing,
       true,
       true,
       Row{"[Unknown] *32", "704", "3", "2", "3", "4", "", "alice", "", "", ""},
       {kBlueText, kWhite}},
      {"hidden",
       hidden,
       true,
       true,
       Row{"[Unknown]", "705", "0", "2", "3", "4", "", "", "", "", ""},
       {kBlueText, kPaleRed},
       false},
      {"a real process 4",
       four,
       false,
       true,
       Row{"sleep", "4", "3", "0", "0", "0", "Coreutils Team", "alice", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlackText, kWhite}},
      {"bytes pass unchanged",
       odd,
       false,
       true,
       Row{"ev il (deleted)", "706", "3", "0", "0", "0", "", "alice", "", "", oddPath},
       {kBlackText, kWhite}},
      {"no account",
       noAccount,
       false,
       true,
       Row{"sleep", "707", "3", "0", "0", "0", "Coreutils Team", "", "sleep for a while",
           "05-03-2012", "/usr/bin/sleep"},
       {kBlackText, kWhite}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessSource source;
    // The " *32" mark appears only on a 64-bit system, so the same 32-bit process is listed as
    // plain "sleep" when this is false.
    source.system64 = c.system64;
    source.files["/usr/bin/sleep"] = FakeFile{"Coreutils Team", "sleep for a while", "05-03-2012"};
    source.Add(c.process);
    ProcessRowBuilder builder(source);
    const PortStatsTable stats = c.withStats ? StatsFor(c.process.pid) : PortStatsTable();
    // The last argument asks for rows of processes without statistics too; with false they would
    // yield no row.
    const auto row = builder.BuildRow(c.process.pid, stats, true);
    ASSERT_EQ(row.has_value(), c.expected.has_value());
    if (row) {
      // The namespace cells are the refresh's to fill.
      Row expected = *c.expected;
      expected.resize(process_column::kCount);
      EXPECT_EQ(TextsOf(*row), expected);
      EXPECT_EQ(row->colors, c.colors);
      EXPECT_EQ(row->facts.pid, c.process.pid);
      // The name is held without the mark the list shows behind it.
      EXPECT_EQ(row->facts.is32Bit, expected[process_column::kName].ends_with(" *32"));
      EXPECT_FALSE(row->facts.name.ends_with(" *32"));
      EXPECT_EQ(row->facts.startTime,
                c.processRead ? std::optional<uint64_t>(c.process.startTime) : std::nullopt);
    }
  }
}

// What decides is whether the statistics table has an entry for the id, so the same process can
// appear or vanish from one refresh to the next.
TEST(ProcessRows, FilterLeavesOutProcessesWithoutStatistics) {
  FakeProcessSource source;
  source.Add(Sleeper(10));
  source.Add(Sleeper(11));
  ProcessRowBuilder builder(source);
  const PortStatsTable stats = StatsFor(11);
  EXPECT_FALSE(builder.BuildRow(10, stats, false).has_value());
  EXPECT_TRUE(builder.BuildRow(11, stats, false).has_value());
  // The kernel is filtered like any other process.
  EXPECT_FALSE(builder.BuildRow(0, stats, false).has_value());
  EXPECT_TRUE(builder.BuildRow(0, StatsFor(0), false).has_value());
}

TEST(ProcessRows, LaterRefreshesReadOnlyTheProbe) {
  FakeProcessSource source;
  for (uint32_t pid = 100; pid < 110; ++pid) {
    source.Add(Sleeper(pid));
  }
  ProcessRowBuilder builder(source);
  const PortStatsTable stats;
  for (int pass = 0; pass < 3; ++pass) {
    const std::vector<uint32_t> pids = source.RunningProcessIds().value();
    for (const uint32_t pid : pids) {
      ASSERT_TRUE(builder.BuildRow(pid, stats, true).has_value());
    }
    builder.SweepCache(pids);
  }
  // Ten processes are read once, in the first pass, and probed in each of the three, giving 30
  // probes. They all run the same file, yet there are ten file reads: facts are kept for each
  // process, not for each program.
  EXPECT_EQ(source.pathReads, 10);
  EXPECT_EQ(source.fileReads, 10);
  EXPECT_EQ(source.probes, 30);  // the kernel needs none
  // SweepCache also tells the source that the pass is over, so it must follow the builds of each
  // pass.
  EXPECT_EQ(source.endOfPassCalls, 3);
}

// The costly facts are read only when asked for; a process read for fewer is read again once
// more are asked for.
TEST(ProcessRows, ReadsOnlyTheFactsAskedFor) {
  FakeProcessSource source;
  source.files["/usr/bin/sleep"] = FakeFile{"Coreutils Team", "sleep for a while", "05-03-2012"};
  source.Add(Sleeper(60));
  ProcessRowBuilder builder(source);
  const PortStatsTable stats;
  // Zero still gives the name, session and path; the maintainer, user, summary and date stay
  // empty. A builder that is never told what to read reads all of them, as the table of cases
  // above relies on.
  builder.SetFactsToRead(0);
  EXPECT_EQ(TextsOf(*builder.BuildRow(60, stats, true)),
            (Row{"sleep", "60", "3", "0", "0", "0", "", "", "", "", "/usr/bin/sleep", "", "", ""}));
  EXPECT_EQ(source.fileReads, 0);

  builder.SetFactsToRead(kReadPackage);
  EXPECT_EQ(TextsOf(*builder.BuildRow(60, stats, true)),
            (Row{"sleep", "60", "3", "0", "0", "0", "Coreutils Team", "", "sleep for a while", "",
                 "/usr/bin/sleep", "", "", ""}));
  EXPECT_EQ(source.fileReads, 1);  // maintainer and summary in one read of the package
  // Asking for more reads the process again from the start, its path included, rather than filling
  // in the missing facts.
  EXPECT_EQ(source.pathReads, 2);

  // What was read serves a later refresh that asks for no more.
  builder.SetFactsToRead(kReadPackage);
  builder.BuildRow(60, stats, true);
  EXPECT_EQ(source.pathReads, 2);
}

TEST(ProcessRows, RecycledIdOrNewProgramIsReadAfresh) {
  FakeProcessSource source;
  // The reference points at the source's own record, so later changes to it are what the builder's
  // next probe sees.
  FakeProcess& process = source.Add(Sleeper(50));
  ProcessRowBuilder builder(source);
  const PortStatsTable stats;
  ASSERT_EQ(TextsOf(*builder.BuildRow(50, stats, true)).at(process_column::kName), "sleep");

  // Another process under the same id, same program file: its own user and session.
  process.startTime = 2;
  process.user = "bob";
  process.sessionId = 0;
  auto row = builder.BuildRow(50, stats, true);
  EXPECT_EQ(TextsOf(*row).at(process_column::kUserName), "bob");
  EXPECT_EQ(TextsOf(*row).at(process_column::kSessionId), "0");
  EXPECT_EQ(row->facts.startTime, 2u);

  // The same process runs another program.
  process.imageSignature = 7;
  process.path = "/usr/bin/yes";
  row = builder.BuildRow(50, stats, true);
  EXPECT_EQ(TextsOf(*row).at(process_column::kName), "yes");
  EXPECT_EQ(TextsOf(*row).at(process_column::kPath), "/usr/bin/yes");
  // One read for each identity: the first process, the one that took its id, and the new program.
  EXPECT_EQ(source.pathReads, 3);
}

TEST(ProcessRows, SweepForgetsProcessesThatAreGone) {
  FakeProcessSource source;
  source.Add(Sleeper(20));
  source.Add(Sleeper(21));
  ProcessRowBuilder builder(source);
  const PortStatsTable stats;
  builder.BuildRow(20, stats, true);
  builder.BuildRow(21, stats, true);
  source.processes.at(21).alive = false;
  // Process 21 is missing from the running ids, so its cached facts are dropped although it was
  // never probed again.
  builder.SweepCache(*source.RunningProcessIds());
  EXPECT_EQ(builder.CachedProcessCount(), 1u);

  // A process seen gone by its probe is forgotten at once; its row says it is unknown.
  source.processes.at(20).alive = false;
  const auto row = builder.BuildRow(20, stats, true);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(TextsOf(*row).at(process_column::kName), "[Unknown]");
  EXPECT_EQ(builder.CachedProcessCount(), 0u);
}

// Enough processes for several threads; every third one ends while it is read, every fifth has
// network statistics.
void AddManyProcesses(FakeProcessSource& source, PortStatsTable& stats) {
  for (uint32_t pid = 1000; pid < 1300; ++pid) {
    FakeProcess& process = source.Add(Sleeper(pid));
    process.sessionId = pid % 2;
    process.endsWhenRead = pid % 3 == 0;
    if (pid % 5 == 0) {
      stats.FindOrAppend(pid).tcpCount = 1;
    }
  }
}

TEST(ProcessRows, BuildRowsGivesWhatSingleInsertsGive) {
  PortStatsTable stats;
  FakeProcessSource single;
  AddManyProcesses(single, stats);
  // The ids are listed before anything is read, so the processes that end during the build are
  // still asked for and still produce rows.
  const std::vector<uint32_t> pids = single.RunningProcessIds().value();
  ProcessRowBuilder oneByOne(single);
  std::vector<ProcessRow> expected;
  for (const uint32_t pid : pids) {
    if (auto row = oneByOne.BuildRow(pid, stats, true)) {
      expected.push_back(std::move(*row));
    }
  }
  ASSERT_EQ(expected.size(), 301u);  // the kernel and all 300, the ended ones as "[Unknown]"

  FakeProcessSource source;
  PortStatsTable sameStats;
  AddManyProcesses(source, sameStats);
  ProcessRowBuilder parallel(source);
  // Comparing the vectors checks the order as well: the rows must follow the ids, whichever thread
  // finishes first.
  EXPECT_EQ(parallel.BuildRows(pids, stats, true), expected);
  // 300 processes less the 100 that ended; neither those nor the kernel are cached.
  EXPECT_EQ(parallel.CachedProcessCount(), 200u);

  // The second refresh serves everything from the cache.
  const int pathReads = source.pathReads;
  EXPECT_EQ(parallel.BuildRows(pids, stats, true), expected);
  EXPECT_EQ(source.pathReads, pathReads);
  // Only the 60 ids with statistics remain. Twenty of them, the multiples of fifteen, have ended
  // and still get a row.
  EXPECT_EQ(parallel.BuildRows(pids, stats, false).size(), 60u);
}

TEST(ProcessRows, KeptWorkBuildsEveryRowOnTheAskingThread) {
  FakeProcessSource source;
  PortStatsTable stats;
  AddManyProcesses(source, stats);
  const std::vector<uint32_t> pids = source.RunningProcessIds().value();
  ProcessRowBuilder rows(source);
  // The effect lasts as long as this object, so it must exist before BuildRows is called and
  // outlive the call.
  const KeepWorkOnThisThread kept;
  EXPECT_EQ(rows.BuildRows(pids, stats, true).size(), 301u);
  EXPECT_EQ(source.probingThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ProcessRows, ProcessEndingWhileReadShowsUnknown) {
  FakeProcessSource source;
  FakeProcess& process = source.Add(Sleeper(30));
  // The probe still finds the process and the end comes during the read. What was read by then is
  // thrown away, so neither the path nor a cache entry survives.
  process.endsWhenRead = true;
  ProcessRowBuilder builder(source);
  const auto row = builder.BuildRow(30, PortStatsTable(), true);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(TextsOf(*row).at(process_column::kName), "[Unknown]");
  EXPECT_EQ(TextsOf(*row).at(process_column::kPath), "");
  EXPECT_EQ(builder.CachedProcessCount(), 0u);
}

}  // namespace
}  // namespace kalvoran
