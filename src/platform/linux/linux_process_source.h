#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/linux/account_names.h"
#include "platform/linux/dpkg_database.h"
#include "platform/linux/program_packages.h"
#include "seams/process_source.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

struct LinuxProcessOptions {
  // Root of the process file system; tests point it at a fixture tree.
  std::string procRoot = "/proc";
  // The package database and where its index is kept between runs.
  DpkgOptions dpkg = DefaultDpkgOptions();

  static DpkgOptions DefaultDpkgOptions();
};

// Process facts of this machine from /proc, the user database and dpkg's database. Processes of
// other users show what /proc lets everyone read. Safe to share between threads.
class LinuxProcessSource final : public ProcessSource {
 public:
  explicit LinuxProcessSource(LinuxProcessOptions options = {});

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

  // Where the package index in use came from; for tests and benchmarks.
  DpkgDatabase::IndexOrigin PackageIndexOrigin();

 private:
  // Identifies one version of a file: a file replaced or rewritten gets another key.
  struct FileKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifiedNs = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;
  };
  struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const;
  };

  // A known process's stat file, kept open from one probe to the next. Reading it again needs no
  // path lookup, and it answers for that process only: once the process is gone its reads fail,
  // and a later process under the same pid has a stat file of its own.
  struct HeldStat {
    HeldStat(UniqueFd file, uint64_t serialNumber, uint64_t lastPass)
        : fd(std::move(file)), serial(serialNumber), pass(lastPass) {}
    UniqueFd fd;
    uint64_t serial;             // tells it from a later file held for the same pid
    std::atomic<uint64_t> pass;  // the last pass that probed it
  };

  int OpenStat(uint32_t pid);
  std::optional<ProcessProbe> ProbeThrough(int statFd, uint32_t pid) const;
  void Hold(uint32_t pid, UniqueFd statFd);
  void LetGo(uint32_t pid, uint64_t serial);

  const LinuxProcessOptions options_;
  const UniqueFd procFd_;
  const bool is64bit_;

  // /proc is read without the lock; it guards what is remembered below.
  std::mutex mutex_;
  ProgramPackages packages_;
  AccountNames accounts_;
  // Many processes run the same few programs; what a refresh learned about a file serves the
  // rest of that refresh.
  std::unordered_map<FileKey, bool, FileKeyHash> is32bitByFile_;
  // Probes read the held files side by side under a shared lock; holding, letting go and the end
  // of a pass take it alone, so no file is closed while a probe reads it.
  std::shared_mutex heldMutex_;
  // Stat files are held only from the kernel's proc file system (a file of a fixture tree stands
  // for no process), and only so many: every one is a descriptor of this program's.
  std::size_t maxHeldStats_;
  std::unordered_map<uint32_t, HeldStat> heldStats_;
  // Processes probed without a held file, by the pass that probed them.
  std::unordered_map<uint32_t, uint64_t> probedOnce_;
  uint64_t heldSerial_ = 0;
  uint64_t pass_ = 0;
};

}  // namespace kalvoran
