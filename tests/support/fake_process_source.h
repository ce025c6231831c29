#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "seams/process_source.h"

namespace kalvoran::testing {

// One process as a test declares it. Unset optionals are facts that cannot be read.
struct FakeProcess {
  uint32_t pid = 0;
  bool alive = true;
  bool hidden = false;          // runs, but nothing about it may be read
  bool endsWhenRead = false;    // ends right after its path was asked for
  uint64_t startTime = 1;       // change it to stand for a new process under the same id
  uint64_t imageSignature = 0;  // change it to stand for the same process running another program
  std::optional<std::string> path;
  bool replaced = false;  // its program file was deleted or replaced since it started
  std::optional<std::string> comm;
  std::optional<std::string> user;
  uint32_t sessionId = 1;
  bool is32bit = false;
};

// What is known of the program file at a path: its package's facts and its date.
struct FakeFile {
  std::optional<std::string> maintainer;
  std::optional<std::string> summary;
  std::optional<std::string> date;
};

// A process list fixed by the test, counting how often facts were read so tests can tell what
// was served from a cache. The test changes it only while nothing reads it.
class FakeProcessSource final : public ProcessSource {
 public:
  std::map<uint32_t, FakeProcess> processes;
  std::map<std::string, FakeFile> files;
  bool system64 = true;
  bool enumerationFails = false;
  uint32_t kernelSessionId = 0;

  int probes = 0;
  int pathReads = 0;
  int fileReads = 0;
  int endOfPassCalls = 0;
  std::set<std::thread::id> probingThreads;

  FakeProcess& Add(FakeProcess process);

  std::optional<std::vector<uint32_t>> RunningProcessIds() override;
  ProcessProbe ProbeProcess(uint32_t pid) override;
  std::optional<ProgramPath> GetProcessPath(uint32_t pid) override;
  std::optional<std::string> ProcessShortName(uint32_t pid) override;
  std::optional<std::string> GetProcessUsername(uint32_t pid) override;
  uint32_t ProcessSessionId(uint32_t pid) override;
  bool Is64bitSystem() override;
  bool RunsThirtyTwoBitProgram(uint32_t pid) override;
  // Reads the files entry of the process's path.
  ProgramPackage ProgramPackageOf(uint32_t pid, const ProgramPath& program) override;
  std::optional<std::string> GetFileDate(uint32_t pid) override;
  // Opens the file at the process's path when its start time matches.
  UniqueFd OpenProgramFile(uint32_t pid, uint64_t startTime) override;
  void EndOfPass() override;

 private:
  // The process when its facts may be read; the lock must be held.
  FakeProcess* Readable(uint32_t pid);

  std::mutex mutex_;
};

}  // namespace kalvoran::testing
