#include "platform/linux/dpkg_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Top-level directories that a merged-/usr system turns into links to their /usr namesakes.
constexpr const char* kMergeableDirs[] = {"bin", "sbin", "lib", "lib32", "lib64", "libx32"};
constexpr std::string_view kListSuffix = ".list";
constexpr off_t kMaxDatabaseFile = off_t{1} << 30;
constexpr off_t kMaxCacheFile = off_t{1} << 30;

uint64_t Nanoseconds(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000000ull + static_cast<uint64_t>(time.tv_nsec);
}

std::optional<std::string> ReadWholeFileAt(int dirFd, const char* name) {
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxDatabaseFile) {
    return std::nullopt;
  }
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      // The file may have grown since fstat.
      content.resize(content.size() + 4096);
    }
    const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      content.resize(filled);
      return content;
    }
    filled += static_cast<std::size_t>(got);
  }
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

// Creates a directory and its missing parents, private to the user.
bool MakePrivateDirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The status records, with the pending updates of an interrupted dpkg run laid over them.
std::vector<DpkgPackage> ReadPackages(int adminFd, const std::string& status) {
  std::vector<DpkgPackage> packages = ParseDpkgStatus(status);
  UniqueFd updatesFd(::openat(adminFd, "updates", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (updatesFd.Valid()) {
    std::vector<std::string> journal;
    if (DIR* dir = ::fdopendir(::dup(updatesFd.Get()))) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
          journal.emplace_back(name);
        }
      }
      ::closedir(dir);
    }
    std::sort(journal.begin(), journal.end());
    for (const std::string& name : journal) {
      const std::optional<std::string> text = ReadWholeFileAt(updatesFd.Get(), name.c_str());
      for (DpkgPackage& update : ParseDpkgStatus(text.value_or(""))) {
        const auto same = std::find_if(packages.begin(), packages.end(), [&](const auto& p) {
          return p.name == update.name && p.architecture == update.architecture;
        });
        if (same != packages.end()) {
          *same = std::move(update);
        } else {
          packages.push_back(std::move(update));
        }
      }
    }
  }
  std::sort(packages.begin(), packages.end(), [](const DpkgPackage& a, const DpkgPackage& b) {
    return std::tie(a.name, a.architecture) < std::tie(b.name, b.architecture);
  });
  return packages;
}

// Diverted paths by the path their packages list.
using DiversionMap = std::map<std::string, DpkgDiversion, std::less<>>;

DiversionMap ReadDiversions(int adminFd) {
  DiversionMap diverted;
  const std::optional<std::string> text = ReadWholeFileAt(adminFd, "diversions");
  for (DpkgDiversion& diversion : ParseDpkgDiversions(text.value_or(""))) {
    std::string from = diversion.from;
    diverted.insert_or_assign(std::move(from), std::move(diversion));
  }
  return diverted;
}

// A path the list names is where the package's file lies, unless another package diverted that
// path: then the file lies under the diversion's new name, and the path holds the diverting
// package's own file.
void AddListedPaths(std::string_view list, uint32_t package, std::string_view packageName,
                    const DiversionMap& diverted,
                    std::vector<std::pair<uint64_t, uint32_t>>& entries) {
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view path = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (path.empty()) {
      continue;
    }
    if (const auto diversion = diverted.find(path);
        diversion != diverted.end() && diversion->second.package != packageName) {
      path = diversion->second.to;
    }
    entries.emplace_back(PathHash(path), package);
  }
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

std::string DpkgDatabase::CacheFilePath() const {
  if (options_.cacheDir.empty()) {
    return {};
  }
  char name[40];
  std::snprintf(name, sizeof name, "dpkg-%016llx.index",
                static_cast<unsigned long long>(PathHash(options_.adminDir)));
  return options_.cacheDir + "/" + name;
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
  const std::string path = CacheFilePath();
  if (path.empty()) {
    return std::nullopt;
  }
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open until a writer
  // comes; it is then seen not to be a regular file and rebuilt like any other bad index.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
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
  const std::optional<std::string> status = ReadWholeFileAt(adminFd, "status");
  if (!status) {
    return std::nullopt;
  }
  const std::vector<DpkgPackage> packages = ReadPackages(adminFd, *status);
  const DiversionMap diverted = ReadDiversions(adminFd);
  // A list is named after its package, qualified by the architecture for packages that can be
  // installed for several architectures at once.
  std::map<std::string, uint32_t, std::less<>> packageByList;
  for (uint32_t i = 0; i < packages.size(); ++i) {
    packageByList.emplace(packages[i].name + ":" + packages[i].architecture, i);
    packageByList.emplace(packages[i].name, i);
  }

  UniqueFd infoFd(::openat(adminFd, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* dir = infoFd.Valid() ? ::fdopendir(::dup(infoFd.Get())) : nullptr;
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= kListSuffix.size() || !name.ends_with(kListSuffix)) {
      continue;
    }
    const auto package = packageByList.find(name.substr(0, name.size() - kListSuffix.size()));
    if (package == packageByList.end()) {
      continue;
    }
    if (const std::optional<std::string> list = ReadWholeFileAt(infoFd.Get(), entry->d_name)) {
      AddListedPaths(*list, package->second, packages[package->second].name, diverted, entries);
    }
  }
  ::closedir(dir);
  return PackageIndex::Build(stamp, options_.adminDir, packages, std::move(entries));
}

void DpkgDatabase::StoreCache(const PackageIndex& index) const {
  const std::string path = CacheFilePath();
  if (path.empty() || !MakePrivateDirs(options_.cacheDir)) {
    return;
  }
  std::string temporary = options_.cacheDir + "/.dpkg-index-XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    return;
  }
  const std::span<const uint64_t> image = index.Image();
  const bool written = WriteAll(fd.Get(), image.data(), image.size_bytes());
  fd.Reset();
  // Readers see the old file or the whole new one, never a part.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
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
  if (!stamp) {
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
