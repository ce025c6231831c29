/*
 * Finds the package behind a running file by asking our own database first and then, if that gives
 * nothing, the one inside the process's root. Before either is asked, the path is checked against
 * the running file's device and inode, or by stricter rules when the file was replaced. Find
 * remembers its last answer, and the helpers below it keep what they learned about our view until
 * EndOfPass. Databases of other roots outlive a pass as long as each pass uses them.
 */
#include "platform/linux/program_packages.h"

#include <fcntl.h>

#include <chrono>

#include "platform/linux/proc_process.h"

namespace kalvoran {
namespace {

constexpr const char* kAdminDirInRoot = "/var/lib/dpkg";
// Anyone may make a root with a database of their own, and its files can be made slow to read:
// such a database is given up after this long, far longer than a real one takes.
constexpr std::chrono::milliseconds kRootDatabaseTimeLimit{5000};

// Starts with a slash so that it can follow procRoot_: "/proc" and pid 1234 give
// "/proc/1234/root".
std::string RootOf(uint32_t pid) {
  return std::string("/") + ProcPidPath(pid, "root").c_str();
}

}  // namespace

// Members are initialized in the order they are declared, so ourStatusPath_ must stay declared
// before ours_: it reads ours.adminDir, which the move into ours_ would leave unspecified.
ProgramPackages::ProgramPackages(std::string procRoot, int procFd, DpkgOptions ours)
    : procRoot_(std::move(procRoot)),
      procFd_(procFd),
      ourStatusPath_(ours.adminDir + "/status"),
      ours_(std::move(ours)) {}

std::optional<PackageOfFile> ProgramPackages::Find(uint32_t pid, const RunningFile& file,
                                                   const std::string& path, bool replaced) {
  // A relative path has no fixed starting point here, so it could not be tied to a file in either
  // view.
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  const FileId fileId{file.device, file.inode};
  // A remembered "no package" counts as an answer too, which spares the slow search through the
  // process's root.
  if (lastFind_ && lastFind_->pid == pid && lastFind_->file == fileId &&
      lastFind_->replaced == replaced && lastFind_->path == path) {
    return lastFind_->package;
  }
  std::optional<PackageOfFile> package = Look(pid, file, path, replaced);
  lastFind_ = LastFind{pid, fileId, path, replaced, package};
  return package;
}

std::optional<PackageOfFile> ProgramPackages::Look(uint32_t pid, const RunningFile& file,
                                                   const std::string& path, bool replaced) {
  std::optional<PackageOfFile> package =
      replaced ? FindReplacedInOurView(pid, file, path) : FindInOurView(file, path);
  if (package) {
    return package;
  }
  // Also reached when the path did lead to the file in our view but our database knows no package
  // for it.
  return FindInProcessRoot(pid, file, path, replaced);
}

std::optional<PackageOfFile> ProgramPackages::FindInOurView(const RunningFile& file,
                                                            const std::string& path) {
  std::string key = path;
  // A path cannot contain a zero byte, so it separates the path from the numbers without
  // ambiguity: "/usr/bin/foo", zero, "2049:77".
  key += '\0';
  key += std::to_string(file.device) + ":" + std::to_string(file.inode);
  if (const auto known = ourViewByFileAndPath_.find(key); known != ourViewByFileAndPath_.end()) {
    return known->second;
  }
  struct stat info {};
  // This miss is not stored: it says only that the path leads elsewhere in our view at this
  // moment. A miss in the database, below, is stored.
  if (::stat(path.c_str(), &info) != 0 || !IsSameFile(info, file)) {
    return std::nullopt;
  }
  std::optional<PackageOfFile> package = ours_.FindPackageOf(path);
  ourViewByFileAndPath_.emplace(std::move(key), package);
  return package;
}

std::optional<PackageOfFile> ProgramPackages::FindReplacedInOurView(uint32_t pid,
                                                                    const RunningFile& file,
                                                                    const std::string& path) {
  struct stat now {};
  // Mode 0755 passes and 0775 does not, because of its group write bit. The path must still exist,
  // since the device of its present file is compared. The process's view comes last, so its extra
  // system calls are made only for files that pass the rest.
  if (file.owner != 0 || (file.mode & (S_IWGRP | S_IWOTH)) != 0 ||
      ::stat(path.c_str(), &now) != 0 || now.st_dev != file.device ||
      !SharesOurView(procFd_, pid)) {
    return std::nullopt;
  }
  return ours_.FindPackageOf(path);
}

bool ProgramPackages::SharesOurRootAndMounts(uint32_t pid) {
  // The outer optional tells whether this pass has looked, the inner one whether the look
  // succeeded. A failure is stored as a set outer with an empty inner, so it is not tried again
  // until EndOfPass resets it.
  if (!ourRootAndMounts_) {
    struct stat root {};
    struct stat mounts {};
    ourRootAndMounts_ =
        ::stat("/", &root) == 0 && ::stat((procRoot_ + "/self/ns/mnt").c_str(), &mounts) == 0
            ? std::optional(
                  std::pair(FileId{root.st_dev, root.st_ino}, FileId{mounts.st_dev, mounts.st_ino}))
            : std::nullopt;
  }
  if (!*ourRootAndMounts_) {
    return false;
  }
  struct stat root {};
  struct stat mounts {};
  // A failed stat, as for a process that has ended, counts as not shared; the caller then goes on
  // to compare the status files themselves.
  return ::fstatat(procFd_, ProcPidPath(pid, "root").c_str(), &root, 0) == 0 &&
         FileId{root.st_dev, root.st_ino} == (*ourRootAndMounts_)->first &&
         ::fstatat(procFd_, ProcPidPath(pid, "ns/mnt").c_str(), &mounts, 0) == 0 &&
         FileId{mounts.st_dev, mounts.st_ino} == (*ourRootAndMounts_)->second;
}

DpkgDatabase* ProgramPackages::ProcessRootDatabase(uint32_t pid) {
  // The same root in the same mounts leads to our own database, which is no other view's.
  if (SharesOurRootAndMounts(pid)) {
    return nullptr;
  }
  const std::string status = std::string(kAdminDirInRoot) + "/status";
  // O_PATH yields a descriptor that can be examined without opening the file for reading, so a
  // pipe put in its place cannot block us here.
  const UniqueFd statusFd = OpenInProcessRoot(procFd_, pid, status, O_PATH | O_NOFOLLOW);
  struct stat statusInfo {};
  if (!statusFd.Valid() || ::fstat(statusFd.Get(), &statusInfo) != 0) {
    return nullptr;
  }
  const FileId statusId{statusInfo.st_dev, statusInfo.st_ino};
  // Our own database seen through the process's root describes our view, not the process's.
  if (const std::optional<FileId> ourStatus = OurStatusFile();
      ourStatus && *ourStatus == statusId) {
    return nullptr;
  }
  // Keyed by the status file's identity, not by the pid, so processes that see the same database
  // share one index.
  RootDatabase& root = roots_[statusId];
  // The earlier process may have ended and taken its /proc entry with it; openAdminDir reads this
  // pid each time it runs.
  root.pid = pid;
  root.used = true;
  if (!root.database) {
    DpkgOptions options;
    options.adminDir = procRoot_ + RootOf(pid) + kAdminDirInRoot;
    options.fileSystemRoot = procRoot_ + RootOf(pid);
    options.readTimeLimit = kRootDatabaseTimeLimit;
    // Capturing root by reference relies on std::map keeping its elements in place while others
    // come and go. The database that holds this function belongs to the same element and is
    // destroyed with it.
    options.openAdminDir = [this, &root] {
      return OpenInProcessRoot(procFd_, root.pid, kAdminDirInRoot,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    };
    root.database = std::make_unique<DpkgDatabase>(std::move(options));
  }
  return root.database.get();
}

std::optional<PackageOfFile> ProgramPackages::FindInProcessRoot(uint32_t pid,
                                                                const RunningFile& file,
                                                                const std::string& path,
                                                                bool replaced) {
  DpkgDatabase* database = ProcessRootDatabase(pid);
  if (database == nullptr) {
    return std::nullopt;
  }
  // The path is resolved in the process's root, the same view the database describes; our own view
  // could hold a different file under that name.
  const UniqueFd fileFd = OpenInProcessRoot(procFd_, pid, path, O_PATH);
  struct stat info {};
  if (!fileFd.Valid() || ::fstat(fileFd.Get(), &info) != 0) {
    return std::nullopt;
  }
  // A replaced file: its successor lies where the package put it, on the same device.
  if (replaced ? info.st_dev != file.device : !IsSameFile(info, file)) {
    return std::nullopt;
  }
  return database->FindPackageOf(path);
}

std::optional<ProgramPackages::FileId> ProgramPackages::OurStatusFile() {
  // Two layers as in SharesOurRootAndMounts: a missing status file is remembered for the pass as
  // well.
  if (!ourStatusFile_) {
    struct stat info {};
    ourStatusFile_ = ::stat(ourStatusPath_.c_str(), &info) == 0
                         ? std::optional<FileId>(FileId{info.st_dev, info.st_ino})
                         : std::nullopt;
  }
  return *ourStatusFile_;
}

void ProgramPackages::EndOfPass() {
  ours_.CheckForChangesOnNextLookup();
  ourStatusFile_.reset();
  ourRootAndMounts_.reset();
  ourViewByFileAndPath_.clear();
  lastFind_.reset();
  // An index costs memory for as long as it is kept: one that served no lookup during a pass
  // is let go, and built again when a process of that root needs it.
  std::erase_if(roots_, [](const auto& entry) { return !entry.second.used; });
  // Clearing the mark means a database must be asked for again during the next pass to survive its
  // end.
  for (auto& [id, root] : roots_) {
    root.used = false;
    root.database->CheckForChangesOnNextLookup();
  }
}

}  // namespace kalvoran
