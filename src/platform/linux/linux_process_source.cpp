#include "platform/linux/linux_process_source.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/elf_class.h"
#include "platform/linux/proc_process.h"
#include "platform/linux/running_program.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/systemd_unit.h"
#include "platform/linux/xdg_dirs.h"
#include "sysutil/file_date.h"

namespace kalvoran {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

uint64_t Combine(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash * 0x100000001B3ull;
}

// Running another program changes the name, the code and stack addresses (laid out afresh for
// every program); a change of user shows in the owner of the process's /proc directory, which is
// always its effective user. (The files inside it pass to root when a process that changes its
// user stops being dumpable, so a daemon dropping root would keep looking like root.)
uint64_t ImageSignature(const ProcStat& stat, uint32_t entryOwner) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : stat.comm) {
    hash = Combine(hash, static_cast<unsigned char>(c));
  }
  hash = Combine(hash, stat.comm.size());
  hash = Combine(hash, stat.startCode);
  hash = Combine(hash, stat.endCode);
  hash = Combine(hash, stat.startStack);
  return Combine(hash, entryOwner);
}

bool MachineIs64bit() {
  utsname system{};
  return ::uname(&system) == 0 && IsMachine64bit(system.machine);
}

// A quarter of the descriptors this program may open, the rest left to everything else; none
// where the directory is not the kernel's proc file system.
std::size_t MaxHeldStats(int procFd) {
  struct statfs fileSystem {};
  rlimit limit{};
  if (procFd < 0 || ::fstatfs(procFd, &fileSystem) != 0 || fileSystem.f_type != PROC_SUPER_MAGIC ||
      ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  constexpr rlim_t kMostWorthHolding = 1 << 16;
  return static_cast<std::size_t>(std::min(limit.rlim_cur, kMostWorthHolding * 4) / 4);
}

}  // namespace

DpkgOptions LinuxProcessOptions::DefaultDpkgOptions() {
  DpkgOptions options;
  options.cacheDir = KalvoranCacheDir();
  return options;
}

std::size_t LinuxProcessSource::FileKeyHash::operator()(const FileKey& key) const {
  return Combine(Combine(key.device, key.inode), static_cast<uint64_t>(key.modifiedNs));
}

LinuxProcessSource::LinuxProcessSource(LinuxProcessOptions options)
    : options_(std::move(options)),
      procFd_(::open(options_.procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      is64bit_(MachineIs64bit()),
      packages_(options_.procRoot, procFd_.Get(), options_.dpkg),
      maxHeldStats_(MaxHeldStats(procFd_.Get())) {}

std::optional<std::vector<uint32_t>> LinuxProcessSource::RunningProcessIds() {
  std::optional<std::vector<uint32_t>> running = ReadProcessIds(options_.procRoot);
  if (!running) {
    return std::nullopt;
  }
  std::vector<uint32_t> pids{kSystemProcessId};
  for (const uint32_t pid : *running) {
    if (pids.size() == kMaxEnumeratedProcesses) {
      break;
    }
    if (pid != kSystemProcessId) {
      pids.push_back(pid);
    }
  }
  return pids;
}

ProcessProbe LinuxProcessSource::ProbeProcess(uint32_t pid) {
  std::optional<uint64_t> endedSerial;
  {
    const std::shared_lock lock(heldMutex_);
    if (const auto held = heldStats_.find(pid); held != heldStats_.end()) {
      held->second.pass.store(pass_, std::memory_order_relaxed);
      if (const std::optional<ProcessProbe> probe = ProbeThrough(held->second.fd.Get(), pid)) {
        return *probe;
      }
      endedSerial = held->second.serial;
    }
  }
  if (endedSerial) {
    // Its process has ended; the pid may name another one by now, which a fresh look finds.
    LetGo(pid, *endedSerial);
  }
  UniqueFd fd(OpenStat(pid));
  if (!fd.Valid()) {
    // The entry of a running process can be closed to us (hidepid); a missing one is gone.
    struct stat entry {};
    const bool exists =
        ::fstatat(procFd_.Get(), ProcPidPath(pid).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    return {exists ? ProcessPresence::kHidden : ProcessPresence::kGone, {}};
  }
  const std::optional<ProcessProbe> probe = ProbeThrough(fd.Get(), pid);
  if (!probe) {
    return {};
  }
  Hold(pid, std::move(fd));
  return *probe;
}

// Out of descriptors, the held stat files are the first to go: they only spare work, and from
// then on at most half as many are held, so a look goes on and other opens are not starved.
int LinuxProcessSource::OpenStat(uint32_t pid) {
  const auto open = [&] {
    return ::openat(procFd_.Get(), ProcPidPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
  };
  const int fd = open();
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) {
    return fd;
  }
  {
    const std::unique_lock lock(heldMutex_);
    maxHeldStats_ = heldStats_.size() / 2;
    heldStats_.clear();
  }
  return open();
}

// The stat file is read again from its start at every probe. The code and stack addresses and
// the name change when the process runs another program, and the owner of its directory when it
// changes its user, so these are read afresh every time, never kept.
std::optional<ProcessProbe> LinuxProcessSource::ProbeThrough(int statFd, uint32_t pid) const {
  char buffer[1024];
  ssize_t length = -1;
  do {
    length = ::pread(statFd, buffer, sizeof buffer, 0);
  } while (length < 0 && errno == EINTR);
  struct stat entry {};
  if (length <= 0 ||
      ::fstatat(procFd_.Get(), ProcPidPath(pid).c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  const std::optional<ProcStat> stat =
      ParseProcStat(std::string_view(buffer, static_cast<std::size_t>(length)));
  if (!stat) {
    return std::nullopt;
  }
  return ProcessProbe{ProcessPresence::kReadable,
                      {stat->startTime, ImageSignature(*stat, entry.st_uid)}};
}

void LinuxProcessSource::Hold(uint32_t pid, UniqueFd statFd) {
  const std::unique_lock lock(heldMutex_);
  if (!heldStats_.contains(pid)) {
    // Only a process that outlives a pass is worth a file: every file held or let go changes
    // this program's own descriptor table, which the owner scan then reads again whole.
    const auto earlier = probedOnce_.find(pid);
    if (earlier == probedOnce_.end() || earlier->second == pass_) {
      probedOnce_.insert_or_assign(pid, pass_);
      return;
    }
    probedOnce_.erase(earlier);
    if (heldStats_.size() >= maxHeldStats_) {
      return;
    }
  }
  heldStats_.erase(pid);
  heldStats_.try_emplace(pid, std::move(statFd), ++heldSerial_, pass_);
}

void LinuxProcessSource::LetGo(uint32_t pid, uint64_t serial) {
  const std::unique_lock lock(heldMutex_);
  // Another thread may have held the pid's new process meanwhile.
  if (const auto held = heldStats_.find(pid);
      held != heldStats_.end() && held->second.serial == serial) {
    heldStats_.erase(held);
  }
}

std::optional<ProgramPath> LinuxProcessSource::GetProcessPath(uint32_t pid) {
  std::optional<std::string> text = ReadLinkAt(procFd_.Get(), ProcPidPath(pid, "exe").c_str());
  if (!text) {
    return std::nullopt;
  }
  ProgramPath program{std::move(*text), false};
  // The kernel's mark of a program file deleted since it was started, unless the file really
  // has that name.
  if (program.path.ends_with(kDeletedMark)) {
    const std::optional<RunningFile> file = StatRunningProgram(procFd_.Get(), pid);
    if (!file || !PathLeadsTo(procFd_.Get(), pid, program.path, *file)) {
      program.path.resize(program.path.size() - kDeletedMark.size());
      program.replaced = true;
    }
  }
  return program;
}

std::optional<std::string> LinuxProcessSource::ProcessShortName(uint32_t pid) {
  std::optional<std::string> comm =
      ReadSmallFileAt(procFd_.Get(), ProcPidPath(pid, "comm").c_str());
  if (comm && !comm->empty() && comm->back() == '\n') {
    comm->pop_back();
  }
  return comm;
}

std::optional<std::string> LinuxProcessSource::ProcessUnit(uint32_t pid) {
  const std::optional<std::string> cgroup =
      ReadSmallFileAt(procFd_.Get(), ProcPidPath(pid, "cgroup").c_str());
  return cgroup ? UnitFromCgroup(*cgroup) : std::nullopt;
}

std::optional<std::string> LinuxProcessSource::GetProcessUsername(uint32_t pid) {
  const std::optional<std::string> status =
      ReadSmallFileAt(procFd_.Get(), ProcPidPath(pid, "status").c_str());
  const std::optional<uint32_t> uid = status ? ParseRealUid(*status) : std::nullopt;
  if (!uid) {
    return std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  return accounts_.NameOf(*uid);
}

uint32_t LinuxProcessSource::ProcessSessionId(uint32_t pid) {
  if (pid == kSystemProcessId) {
    return 0;
  }
  const std::optional<std::string> text =
      ReadSmallFileAt(procFd_.Get(), ProcPidPath(pid, "sessionid").c_str());
  return text ? ParseSessionId(*text) : 0;
}

bool LinuxProcessSource::Is64bitSystem() {
  return is64bit_;
}

bool LinuxProcessSource::RunsThirtyTwoBitProgram(uint32_t pid) {
  if (!is64bit_) {
    return false;
  }
  const ProcPidPath exe(pid, "exe");
  // The link leads to the program file itself, even one that was deleted or replaced since.
  struct stat file {};
  if (::fstatat(procFd_.Get(), exe.c_str(), &file, 0) != 0) {
    return false;
  }
  const FileKey key{file.st_dev, file.st_ino,
                    file.st_mtim.tv_sec * 1000000000ll + file.st_mtim.tv_nsec};
  {
    const std::lock_guard lock(mutex_);
    if (const auto known = is32bitByFile_.find(key); known != is32bitByFile_.end()) {
      return known->second;
    }
  }
  const UniqueFd fd(::openat(procFd_.Get(), exe.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    return false;
  }
  const bool is32bit = ReadElfClass(fd.Get()) == ElfClass::k32;
  const std::lock_guard lock(mutex_);
  is32bitByFile_.emplace(key, is32bit);
  return is32bit;
}

ProgramPackage LinuxProcessSource::ProgramPackageOf(uint32_t pid, const ProgramPath& program) {
  const std::optional<RunningFile> file = StatRunningProgram(procFd_.Get(), pid);
  if (!file) {
    return {};
  }
  const std::lock_guard lock(mutex_);
  const std::optional<PackageOfFile> package =
      packages_.Find(pid, *file, program.path, program.replaced);
  if (!package) {
    return {};
  }
  const auto named = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  return {named(package->maintainerName), named(package->summary)};
}

std::optional<std::string> LinuxProcessSource::GetFileDate(uint32_t pid) {
  // The file the process runs, not whatever its path names in our view today.
  const std::optional<RunningFile> file = StatRunningProgram(procFd_.Get(), pid);
  if (!file) {
    return std::nullopt;
  }
  return FormatFileDate(CreationTime(file->times));
}

UniqueFd LinuxProcessSource::OpenProgramFile(uint32_t pid, uint64_t startTime) {
  const auto runs = [&] {
    const ProcessProbe probe = ProbeProcess(pid);
    return probe.presence == ProcessPresence::kReadable && probe.identity.startTime == startTime;
  };
  // Checked on both sides of the open: what was opened is then that process's program, not the
  // program of another process that got its id meanwhile.
  if (!runs()) {
    return UniqueFd();
  }
  UniqueFd file(::openat(procFd_.Get(), ProcPidPath(pid, "exe").c_str(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !runs()) {
    return UniqueFd();
  }
  return file;
}

void LinuxProcessSource::EndOfPass() {
  {
    const std::unique_lock lock(heldMutex_);
    // A process no probe of this pass asked about is no longer listed, or no longer shown.
    std::erase_if(heldStats_, [this](const auto& held) {
      return held.second.pass.load(std::memory_order_relaxed) != pass_;
    });
    std::erase_if(probedOnce_, [this](const auto& probed) { return probed.second != pass_; });
    ++pass_;
  }
  const std::lock_guard lock(mutex_);
  accounts_.Forget();
  packages_.EndOfPass();
  is32bitByFile_.clear();
}

DpkgDatabase::IndexOrigin LinuxProcessSource::PackageIndexOrigin() {
  const std::lock_guard lock(mutex_);
  return packages_.OurOrigin();
}

}  // namespace kalvoran
