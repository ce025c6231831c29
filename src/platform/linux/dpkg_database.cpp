#include "platform/linux/dpkg_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

#include "platform/linux/database_file_reader.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Top-level directories that a merged-/usr system turns into links to their /usr namesakes.
constexpr const char* kMergeableDirs[] = {"bin", "sbin", "lib", "lib32", "lib64", "libx32"};
constexpr std::string_view kListSuffix = ".list";
constexpr off_t kMaxCacheFile = off_t{1} << 30;

// What one database may hold before it is refused as a whole. A Debian desktop with 857
// packages has a status file of 0.8 MB, a diversions file of 0.6 KB and 8.4 MB of file lists
// naming 147,000 paths, the largest list 3.9 MB; a big desktop's status file is 5 to 10 MB. The
// limits leave ample room over real databases, and keep what a made-up one can cost to a few
// hundred MB of reading and less of memory, however its files are shaped.
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The status file and its pending updates together.
constexpr std::size_t kMaxRecordBytes = 64 * kMiB;
constexpr std::size_t kMaxPackages = std::size_t{1} << 17;
// dpkg folds its pending updates into the status file every few hundred packages.
constexpr std::size_t kMaxPendingUpdates = 4096;
constexpr std::size_t kMaxDiversionBytes = 1 * kMiB;
constexpr std::size_t kMaxListBytes = 64 * kMiB;
constexpr std::size_t kMaxAllListBytes = 512 * kMiB;
// A power of two, so that the growing list of paths never holds more room than this.
constexpr std::size_t kMaxListedPaths = std::size_t{1} << 23;

uint64_t Nanoseconds(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000000ull + static_cast<uint64_t>(time.tv_nsec);
}

bool WriteAll(int fd, const void* data, std::size_t bytes) {
  const char* next = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(fd, next, bytes);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    next += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

// Creates a directory's missing parents and itself, private to the user.
void MakePrivateDirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return;
    }
    if (slash == std::string::npos) {
      return;
    }
  }
}

// The cache directory, when it is a directory of ours that no one else may change; never
// reached through a link in its own place, so that no one can send our index elsewhere.
UniqueFd OpenCacheDir(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Names the pending updates of an interrupted dpkg run, in the order they were made; nullopt
// when there are more than any run leaves.
std::optional<std::vector<std::string>> PendingUpdates(int updatesFd, DatabaseFileReader& reader) {
  std::vector<std::string> journal;
  DIR* dir = ::fdopendir(::dup(updatesFd));
  if (dir == nullptr) {
    return journal;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
      journal.emplace_back(name);
    }
    if (journal.size() > kMaxPendingUpdates || !reader.InTime()) {
      ::closedir(dir);
      return std::nullopt;
    }
  }
  ::closedir(dir);
  std::sort(journal.begin(), journal.end());
  return journal;
}

// The status records, with the pending updates laid over them, ordered by name and
// architecture; nullopt without a status file or when the records are refused.
std::optional<std::vector<DpkgPackage>> ReadPackages(int adminFd, DatabaseFileReader& reader) {
  std::size_t budget = kMaxRecordBytes;
  const std::optional<std::string> status = reader.Read(adminFd, "status", kMaxRecordBytes, budget);
  std::optional<std::vector<DpkgPackage>> records =
      status ? ParseDpkgStatus(*status, kMaxPackages) : std::nullopt;
  if (!records) {
    return std::nullopt;
  }
  std::map<std::pair<std::string, std::string>, DpkgPackage> packages;
  for (DpkgPackage& record : *records) {
    std::pair key(record.name, record.architecture);
    packages.emplace(std::move(key), std::move(record));
  }
  UniqueFd updatesFd(::openat(adminFd, "updates", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (updatesFd.Valid()) {
    const std::optional<std::vector<std::string>> journal = PendingUpdates(updatesFd.Get(), reader);
    if (!journal) {
      return std::nullopt;
    }
    for (const std::string& name : *journal) {
      const std::optional<std::string> text =
          reader.Read(updatesFd.Get(), name.c_str(), kMaxRecordBytes, budget);
      records = ParseDpkgStatus(text.value_or(""), kMaxPackages);
      if (!records) {
        return std::nullopt;
      }
      for (DpkgPackage& update : *records) {
        std::pair key(update.name, update.architecture);
        packages.insert_or_assign(std::move(key), std::move(update));
      }
      if (packages.size() > kMaxPackages) {
        return std::nullopt;
      }
    }
  }
  std::vector<DpkgPackage> ordered;
  ordered.reserve(packages.size());
  for (auto& [key, package] : packages) {
    ordered.push_back(std::move(package));
  }
  return ordered;
}

// Diverted paths by the path their packages list.
using DiversionMap = std::map<std::string, DpkgDiversion, std::less<>>;

DiversionMap ReadDiversions(int adminFd, DatabaseFileReader& reader) {
  DiversionMap diverted;
  std::size_t budget = kMaxDiversionBytes;
  const std::optional<std::string> text =
      reader.Read(adminFd, "diversions", kMaxDiversionBytes, budget);
  for (DpkgDiversion& diversion : ParseDpkgDiversions(text.value_or(""))) {
    std::string from = diversion.from;
    diverted.insert_or_assign(std::move(from), std::move(diversion));
  }
  return diverted;
}

// A path the list names is where the package's file lies, unless another package diverted that
// path: then the file lies under the diversion's new name, and the path holds the diverting
// package's own file. False when the paths would be more than any database lists.
bool AddListedPaths(std::string_view list, uint32_t package, std::string_view packageName,
                    const DiversionMap& diverted,
                    std::vector<std::pair<uint64_t, uint32_t>>& entries) {
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view path = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (path.empty()) {
      continue;
    }
    if (entries.size() == kMaxListedPaths) {
      return false;
    }
    if (const auto diversion = diverted.find(path);
        diversion != diverted.end() && diversion->second.package != packageName) {
      path = diversion->second.to;
    }
    entries.emplace_back(PathHash(path), package);
  }
  return true;
}

}  // namespace

DpkgDatabase::DpkgDatabase(DpkgOptions options) : options_(std::move(options)) {
  std::string root = options_.fileSystemRoot;
  while (!root.empty() && root.back() == '/') {
    root.pop_back();
  }
  for (const char* dir : kMergeableDirs) {
    char target[64];
    const std::string link = root + "/" + dir;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
      continue;
    }
    const std::string_view to(target, static_cast<std::size_t>(length));
    const std::string usr = std::string("usr/") + dir;
    if (to == usr || to == "/" + usr) {
      mergedDirs_.emplace_back("/" + usr + "/", std::string("/") + dir + "/");
    }
  }
}

std::string DpkgDatabase::CacheFileName() const {
  char name[40];
  std::snprintf(name, sizeof name, "dpkg-%016llx.index",
                static_cast<unsigned long long>(PathHash(options_.adminDir)));
  return name;
}

std::string DpkgDatabase::CacheFilePath() const {
  if (options_.cacheDir.empty()) {
    return {};
  }
  return options_.cacheDir + "/" + CacheFileName();
}

UniqueFd DpkgDatabase::OpenAdminDir() const {
  if (options_.openAdminDir) {
    return options_.openAdminDir();
  }
  return UniqueFd(::open(options_.adminDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<DatabaseStamp> DpkgDatabase::ReadStamp(int adminFd) const {
  struct stat status {};
  struct stat info {};
  if (::fstatat(adminFd, "status", &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(adminFd, "info", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  DatabaseStamp stamp;
  stamp.words = {status.st_dev,
                 status.st_ino,
                 static_cast<uint64_t>(status.st_size),
                 Nanoseconds(status.st_mtim),
                 info.st_dev,
                 info.st_ino,
                 Nanoseconds(info.st_mtim),
                 0,
                 0,
                 0};
  struct stat updates {};
  if (::fstatat(adminFd, "updates", &updates, AT_SYMLINK_NOFOLLOW) == 0) {
    stamp.words[7] = Nanoseconds(updates.st_mtim) + 1;
  }
  struct stat diversions {};
  if (::fstatat(adminFd, "diversions", &diversions, AT_SYMLINK_NOFOLLOW) == 0) {
    stamp.words[8] = diversions.st_ino;
    stamp.words[9] = Nanoseconds(diversions.st_mtim) + 1;
  }
  return stamp;
}

std::optional<PackageIndex> DpkgDatabase::LoadCache(const DatabaseStamp& stamp) const {
  if (options_.cacheDir.empty()) {
    return std::nullopt;
  }
  const UniqueFd dirFd = OpenCacheDir(options_.cacheDir);
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open until a writer
  // comes; it is then seen not to be a regular file and rebuilt like any other bad index.
  UniqueFd fd(dirFd.Valid() ? ::openat(dirFd.Get(), CacheFileName().c_str(),
                                       O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)
                            : -1);
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid() || info.st_size <= 0 || info.st_size % 8 != 0 ||
      info.st_size > kMaxCacheFile) {
    return std::nullopt;
  }
  // Our writers replace the file and never change it in place, so the mapping stays whole.
  std::optional<PackageIndex> index =
      PackageIndex::FromMapping(MappedFile::Map(fd.Get(), static_cast<std::size_t>(info.st_size)));
  if (!index || index->Stamp() != stamp || index->DatabaseKey() != options_.adminDir) {
    return std::nullopt;
  }
  return index;
}

std::optional<PackageIndex> DpkgDatabase::BuildIndex(int adminFd,
                                                     const DatabaseStamp& stamp) const {
  DatabaseFileReader reader(
      options_.readTimeLimit
          ? std::optional(DatabaseFileReader::Clock::now() + *options_.readTimeLimit)
          : std::nullopt);
  const std::optional<std::vector<DpkgPackage>> packages = ReadPackages(adminFd, reader);
  if (!packages) {
    return std::nullopt;
  }
  const DiversionMap diverted = ReadDiversions(adminFd, reader);
  // A list is named after its package, qualified by the architecture for packages that can be
  // installed for several architectures at once.
  std::map<std::string, uint32_t, std::less<>> packageByList;
  for (uint32_t i = 0; i < packages->size(); ++i) {
    const DpkgPackage& package = (*packages)[i];
    packageByList.emplace(package.name + ":" + package.architecture, i);
    packageByList.emplace(package.name, i);
  }

  UniqueFd infoFd(::openat(adminFd, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* dir = infoFd.Valid() ? ::fdopendir(::dup(infoFd.Get())) : nullptr;
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  std::size_t listBudget = kMaxAllListBytes;
  while (reader.InTime()) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.size() <= kListSuffix.size() || !name.ends_with(kListSuffix)) {
      continue;
    }
    const auto package = packageByList.find(name.substr(0, name.size() - kListSuffix.size()));
    if (package == packageByList.end()) {
      continue;
    }
    const std::optional<std::string> list =
        reader.Read(infoFd.Get(), entry->d_name, kMaxListBytes, listBudget);
    if (list && !AddListedPaths(*list, package->second, (*packages)[package->second].name, diverted,
                                entries)) {
      reader.Refuse();
    }
  }
  ::closedir(dir);
  if (reader.Refused()) {
    return std::nullopt;
  }
  return PackageIndex::Build(stamp, options_.adminDir, *packages, std::move(entries));
}

void DpkgDatabase::StoreCache(const PackageIndex& index) const {
  if (options_.cacheDir.empty()) {
    return;
  }
  MakePrivateDirs(options_.cacheDir);
  const UniqueFd dirFd = OpenCacheDir(options_.cacheDir);
  uint64_t nonce = 0;
  if (!dirFd.Valid() || ::getrandom(&nonce, sizeof nonce, 0) != sizeof nonce) {
    return;
  }
  char temporary[48];
  std::snprintf(temporary, sizeof temporary, ".dpkg-index-%016llx",
                static_cast<unsigned long long>(nonce));
  UniqueFd fd(
      ::openat(dirFd.Get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    return;
  }
  const std::span<const uint64_t> image = index.Image();
  const bool written = WriteAll(fd.Get(), image.data(), image.size_bytes());
  fd.Reset();
  // Readers see the old file or the whole new one, never a part.
  if (!written || ::renameat(dirFd.Get(), temporary, dirFd.Get(), CacheFileName().c_str()) != 0) {
    ::unlinkat(dirFd.Get(), temporary, 0);
  }
}

void DpkgDatabase::EnsureCurrent() {
  if (looked_ && !recheck_) {
    return;
  }
  looked_ = true;
  recheck_ = false;
  const UniqueFd adminFd = OpenAdminDir();
  // Stamped before reading: a change made while the index is built makes it stale at once.
  const std::optional<DatabaseStamp> stamp =
      adminFd.Valid() ? ReadStamp(adminFd.Get()) : std::nullopt;
  // A database refused once is not read again until it changes.
  if (!stamp || stamp == refused_) {
    index_.reset();
    origin_ = IndexOrigin::kNone;
    return;
  }
  if (index_ && index_->Stamp() == *stamp) {
    return;
  }
  index_ = LoadCache(*stamp);
  if (index_) {
    origin_ = IndexOrigin::kDiskCache;
    return;
  }
  index_ = BuildIndex(adminFd.Get(), *stamp);
  origin_ = index_ ? IndexOrigin::kDatabase : IndexOrigin::kNone;
  if (index_) {
    StoreCache(*index_);
  } else {
    refused_ = stamp;
  }
}

std::optional<PackageFacts> DpkgDatabase::Find(const std::string& path) const {
  if (std::optional<PackageFacts> facts = index_->Find(PathHash(path))) {
    return facts;
  }
  for (const auto& [usrForm, rootForm] : mergedDirs_) {
    const std::string_view view = path;
    if (view.starts_with(usrForm)) {
      return index_->Find(PathHash(rootForm + path.substr(usrForm.size())));
    }
    if (view.starts_with(rootForm)) {
      return index_->Find(PathHash(usrForm + path.substr(rootForm.size())));
    }
  }
  return std::nullopt;
}

std::optional<PackageOfFile> DpkgDatabase::FindPackageOf(const std::string& path) {
  EnsureCurrent();
  if (!index_) {
    return std::nullopt;
  }
  const std::optional<PackageFacts> facts = Find(path);
  if (!facts) {
    return std::nullopt;
  }
  return PackageOfFile{std::string(facts->maintainerName), std::string(facts->summary)};
}

}  // namespace kalvoran
