#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/package_index.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

struct DpkgOptions {
  // dpkg's administrative directory: the status file and info/*.list.
  std::string adminDir = "/var/lib/dpkg";
  // Where /bin, /sbin, /lib... are looked at to tell whether they are links into /usr.
  std::string fileSystemRoot = "/";
  // Directory of the on-disk index; empty for none.
  std::string cacheDir;
  // Opens adminDir when set. A database inside another process's root must be reached through
  // that root, so that its links resolve as that process sees them and never lead out of it.
  std::function<UniqueFd()> openAdminDir;
  // How long reading the database may take before it is given up; none for a database that
  // only root can change.
  std::optional<std::chrono::milliseconds> readTimeLimit;
};

struct PackageOfFile {
  std::string maintainerName;
  std::string summary;
};

// Which Debian package installed a file, read from dpkg's own database without running dpkg.
// The database is indexed once and again only after it changed; the index is kept on disk so
// that a new process reads one file instead of the thousand file lists. A database that does not
// look like one a package manager keeps (too large, files that are no regular files, too slow
// to read) is refused whole, and no file is then in a package. Not thread-safe.
class DpkgDatabase {
 public:
  enum class IndexOrigin { kNone, kDiskCache, kDatabase };

  explicit DpkgDatabase(DpkgOptions options);

  // The package of the file at an absolute path, trying the other spelling of a merged-/usr
  // path (/usr/bin/ls for /bin/ls and back) when the first is not listed.
  std::optional<PackageOfFile> FindPackageOf(const std::string& path);
  // The next lookup first checks whether the database changed since it was indexed.
  void CheckForChangesOnNextLookup() { recheck_ = true; }

  // Where the index in use came from; for tests and benchmarks.
  IndexOrigin Origin() const { return origin_; }
  std::string CacheFilePath() const;

 private:
  std::string CacheFileName() const;
  void EnsureCurrent();
  UniqueFd OpenAdminDir() const;
  std::optional<DatabaseStamp> ReadStamp(int adminFd) const;
  std::optional<PackageIndex> LoadCache(const DatabaseStamp& stamp) const;
  std::optional<PackageIndex> BuildIndex(int adminFd, const DatabaseStamp& stamp) const;
  void StoreCache(const PackageIndex& index) const;
  std::optional<PackageFacts> Find(const std::string& path) const;

  DpkgOptions options_;
  // ("/usr/bin/", "/bin/") for every top-level directory that is a link into /usr.
  std::vector<std::pair<std::string, std::string>> mergedDirs_;
  std::optional<PackageIndex> index_;
  IndexOrigin origin_ = IndexOrigin::kNone;
  std::optional<DatabaseStamp> refused_;
  bool looked_ = false;
  bool recheck_ = false;
};

}  // namespace kalvoran
