#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysutil/unique_fd.h"

namespace kalvoran {

// The kernel: it holds the endpoints no process holds and stands where other systems show their
// "System" process.
inline constexpr uint32_t kSystemProcessId = 0;
// The most process ids one enumeration hands out: as many as the kernel can number at once, so a
// busy machine's processes are all listed, and a bound for lists that come from elsewhere.
inline constexpr std::size_t kMaxEnumeratedProcesses = std::size_t{1} << 22;

// Tells one process apart from any other that had or will have its id. Two probes of the same
// process compare equal until it exits, runs another program or changes its owner, so whatever
// was read about it before still holds while the identity does.
struct ProcessIdentity {
  uint64_t startTime = 0;
  uint64_t imageSignature = 0;
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

enum class ProcessPresence {
  kGone,      // no such process: it never ran or it has ended
  kHidden,    // it runs but nothing about it may be read (hidden by the system)
  kReadable,  // it runs and at least what every user may see can be read
};

struct ProcessProbe {
  ProcessPresence presence = ProcessPresence::kGone;
  ProcessIdentity identity;  // meaningful for kReadable only
  friend bool operator==(const ProcessProbe&, const ProcessProbe&) = default;
};

// The program file a process runs, as the system names it.
struct ProgramPath {
  std::string path;       // bytes; absolute in the process's own view of the file system
  bool replaced = false;  // the file was deleted or replaced on disk since the process started
  friend bool operator==(const ProgramPath&, const ProgramPath&) = default;
};

// What the package that installed a program file says of itself. Each is nullopt where the
// package names none.
struct ProgramPackage {
  std::optional<std::string> maintainer;
  std::optional<std::string> summary;
  friend bool operator==(const ProgramPackage&, const ProgramPackage&) = default;
};

// The facts about processes and their program files that the process table shows. Texts are
// bytes as the system gives them. A fact that cannot be read is nullopt (or 0/false), never an
// exception; a process that ends while it is read simply yields nothing more. Sources must
// allow calls from several threads at once: rows are built in parallel.
class ProcessSource {
 public:
  virtual ~ProcessSource() = default;

  // The kernel first, then the running processes in ascending order, at most
  // kMaxEnumeratedProcesses in all; nullopt when the process list cannot be read.
  virtual std::optional<std::vector<uint32_t>> RunningProcessIds() = 0;
  // Whether the process runs, and who it is.
  virtual ProcessProbe ProbeProcess(uint32_t pid) = 0;
  // The full path of the process's program file.
  virtual std::optional<ProgramPath> GetProcessPath(uint32_t pid) = 0;
  // The process's own short name, used when its path cannot be read.
  virtual std::optional<std::string> ProcessShortName(uint32_t pid) = 0;
  // The service manager's unit the process runs in, or the app it was started for.
  virtual std::optional<std::string> ProcessUnit(uint32_t /*pid*/) { return std::nullopt; }
  // The account the process runs as; the user id as text when it has no account entry.
  virtual std::optional<std::string> GetProcessUsername(uint32_t pid) = 0;
  // The login session of the process; 0 when it has none or it cannot be read.
  virtual uint32_t ProcessSessionId(uint32_t pid) = 0;
  virtual bool Is64bitSystem() = 0;
  // True for a 32-bit program on a 64-bit system.
  virtual bool RunsThirtyTwoBitProgram(uint32_t pid) = 0;
  // The package of the program file the process runs, which `program` (from GetProcessPath)
  // names; nothing when no package installed it, or when the package's file at that path is not
  // the very file the process runs.
  virtual ProgramPackage ProgramPackageOf(uint32_t pid, const ProgramPath& program) = 0;
  // The day the program file the process runs was created, local time, "DD-MM-YYYY".
  virtual std::optional<std::string> GetFileDate(uint32_t pid) = 0;
  // The program file the process runs, open for reading, while the process that started at
  // `startTime` runs it; invalid when that process is gone or the file is not a regular file.
  // Opening never waits (a device or a pipe is refused, not read).
  virtual UniqueFd OpenProgramFile(uint32_t pid, uint64_t startTime) = 0;
  // Called once a refresh has read what it needs (ProcessRowBuilder::SweepCache does): what a
  // source remembered during the refresh may be out of date by the next one.
  virtual void EndOfPass() {}
};

}  // namespace kalvoran
