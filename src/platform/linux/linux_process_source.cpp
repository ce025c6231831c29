#include "platform/linux/linux_process_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/elf_class.h"
#include "platform/linux/proc_process.h"
#include "platform/linux/running_program.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/xdg_dirs.h"
#include "sysutil/file_date.h"

namespace kalvoran {
namespace {

// "<pid>/<entry>" relative to the /proc descriptor.
struct ProcEntry {
  char text[48];
  ProcEntry(uint32_t pid, const char* entry) {
    std::snprintf(text, sizeof text, "%u/%s", pid, entry);
  }
  const char* c_str() const { return text; }
};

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
      packages_(options_.procRoot, procFd_.Get(), options_.dpkg) {}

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
  UniqueFd fd(::openat(procFd_.Get(), ProcEntry(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    // The entry of a running process can be closed to us (hidepid); a missing one is gone.
    struct stat entry {};
    const bool exists =
        ::fstatat(procFd_.Get(), std::to_string(pid).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    return {exists ? ProcessPresence::kHidden : ProcessPresence::kGone, {}};
  }
  struct stat entry {};
  char buffer[1024];
  ssize_t length = -1;
  do {
    length = ::read(fd.Get(), buffer, sizeof buffer);
  } while (length < 0 && errno == EINTR);
  if (length <= 0 ||
      ::fstatat(procFd_.Get(), std::to_string(pid).c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return {};
  }
  const std::optional<ProcStat> stat =
      ParseProcStat(std::string_view(buffer, static_cast<std::size_t>(length)));
  if (!stat) {
    return {};
  }
  return {ProcessPresence::kReadable, {stat->startTime, ImageSignature(*stat, entry.st_uid)}};
}

std::optional<ProgramPath> LinuxProcessSource::GetProcessPath(uint32_t pid) {
  std::optional<std::string> text = ReadLinkAt(procFd_.Get(), ProcEntry(pid, "exe").c_str());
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
  std::optional<std::string> comm = ReadSmallFileAt(procFd_.Get(), ProcEntry(pid, "comm").c_str());
  if (comm && !comm->empty() && comm->back() == '\n') {
    comm->pop_back();
  }
  return comm;
}

std::optional<std::string> LinuxProcessSource::GetProcessUsername(uint32_t pid) {
  const std::optional<std::string> status =
      ReadSmallFileAt(procFd_.Get(), ProcEntry(pid, "status").c_str());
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
      ReadSmallFileAt(procFd_.Get(), ProcEntry(pid, "sessionid").c_str());
  return text ? ParseSessionId(*text) : 0;
}

bool LinuxProcessSource::Is64bitSystem() {
  return is64bit_;
}

bool LinuxProcessSource::Is32BitProgramOn64BitSystem(uint32_t pid) {
  if (!is64bit_) {
    return false;
  }
  const ProcEntry exe(pid, "exe");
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

std::optional<std::string> LinuxProcessSource::GetFileVersionString(uint32_t pid,
                                                                    const ProgramPath& program,
                                                                    std::string_view valueName) {
  if (valueName != kCompanyName && valueName != kFileDescription) {
    return std::nullopt;
  }
  const std::optional<RunningFile> file = StatRunningProgram(procFd_.Get(), pid);
  if (!file) {
    return std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  const std::optional<PackageOfFile> package =
      packages_.Find(pid, *file, program.path, program.replaced);
  if (!package) {
    return std::nullopt;
  }
  const std::string& value = valueName == kCompanyName ? package->maintainerName : package->summary;
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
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
  UniqueFd file(::openat(procFd_.Get(), ProcEntry(pid, "exe").c_str(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !runs()) {
    return UniqueFd();
  }
  return file;
}

void LinuxProcessSource::EndOfPass() {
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
