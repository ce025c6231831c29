#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/linux/dpkg_database.h"
#include "platform/linux/running_program.h"

namespace kalvoran {

// Which package installed the file a process runs. A database speaks only of the files of its
// own view of the file system, so a package is credited only where the process's path leads, in
// that view, to the very file the process runs: in our view with our database, or inside the
// process's own root with the database that root holds (a container's, not ours seen again).
// A process in a private mount namespace may have anything mounted over a packaged path; its
// path text alone proves nothing. Not thread-safe.
class ProgramPackages {
 public:
  // procRoot and procFd: the /proc the processes are read from. ours: the database of our own
  // view.
  ProgramPackages(std::string procRoot, int procFd, DpkgOptions ours);

  // `replaced`: the file at the path is no longer the one the process runs (an upgrade
  // replaced it). No file then proves anything, so the package of the path is credited only
  // where no one but root (or that root's own administrator) could have put the running file
  // there: a file of root's that only root may change, run from our own view, on the device
  // that holds the path today.
  std::optional<PackageOfFile> Find(uint32_t pid, const RunningFile& file, const std::string& path,
                                    bool replaced);
  // Database changes and files replaced since are noticed from the next pass on.
  void EndOfPass();

  DpkgDatabase::IndexOrigin OurOrigin() const { return ours_.Origin(); }

 private:
  using FileId = std::pair<uint64_t, uint64_t>;  // device, inode
  // The database inside other processes' roots, reached through the latest process that
  // showed it.
  struct RootDatabase {
    uint32_t pid = 0;
    bool used = false;
    std::unique_ptr<DpkgDatabase> database;
  };

  std::optional<PackageOfFile> FindInOurView(const RunningFile& file, const std::string& path);
  std::optional<PackageOfFile> FindReplacedInOurView(uint32_t pid, const RunningFile& file,
                                                     const std::string& path);
  // The database inside the process's root, when that root has one of its own.
  DpkgDatabase* ProcessRootDatabase(uint32_t pid);
  std::optional<PackageOfFile> FindInProcessRoot(uint32_t pid, const RunningFile& file,
                                                 const std::string& path, bool replaced);
  std::optional<FileId> OurStatusFile();
  // The process sees our root through our mounts, so every path leads where ours does.
  bool SharesOurRootAndMounts(uint32_t pid);
  std::optional<PackageOfFile> Look(uint32_t pid, const RunningFile& file, const std::string& path,
                                    bool replaced);

  // The last answer, for the same question asked again: a process row asks for the maintainer
  // and then for the summary, and finding either costs a handful of system calls through the
  // process's root when the file is in no package of ours.
  struct LastFind {
    uint32_t pid = 0;
    FileId file;
    std::string path;
    bool replaced = false;
    std::optional<PackageOfFile> package;
  };

  const std::string procRoot_;
  const int procFd_;
  const std::string ourStatusPath_;
  DpkgDatabase ours_;
  std::optional<std::optional<FileId>> ourStatusFile_;
  // Per pass: our root directory and our mount namespace.
  std::optional<std::optional<std::pair<FileId, FileId>>> ourRootAndMounts_;
  std::map<FileId, RootDatabase> roots_;
  // Per pass: what our view says of a path that led to a running file.
  std::unordered_map<std::string, std::optional<PackageOfFile>> ourViewByFileAndPath_;
  // Per pass, like the map above.
  std::optional<LastFind> lastFind_;
};

}  // namespace kalvoran
