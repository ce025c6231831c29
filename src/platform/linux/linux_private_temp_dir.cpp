/*
 * Keeps files in a directory that belongs to the running user alone. Each access opens the parent
 * directory afresh and walks down from it folder by folder, checking the owner and write bits of
 * each folder and handing its descriptor to the next open, so no full path is resolved again after
 * a check. Reads and writes share that walk, and a create flag decides whether missing folders are
 * made. Once a write finds the fixed directory refused, freshName_, guarded by mutex_, sends later
 * calls to the fresh one, which the destructor empties and removes.
 */
#include "platform/linux/linux_private_temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
  // Stops at one character so that "/" survives: "/tmp//" becomes "/tmp".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// Opens (creating it first if asked) the directory `name` inside `parent`, refusing a link,
// a directory someone else owns and one that others may write in: what lies there could be
// anybody's.
UniqueFd OpenOwnDirectory(int parent, const std::string& name, uid_t uid, bool create) {
  // EEXIST passes, since the checks below judge a directory that was already there just like a new
  // one.
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return {};
  }
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  // The status comes from the open descriptor, so what is checked is what the caller gets. Mode
  // 0755 passes; 0775 is refused for its group write bit.
  if (!dir.Valid() || ::fstat(dir.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != uid || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {};
  }
  return dir;
}

bool WriteAll(int fd, std::string_view content) {
  // A write may take only part of the data, so the rest is offered again until none is left.
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Our directories go no deeper than this; a deeper one is left alone rather than walked.
constexpr int kMaxDepth = 8;

// Removes everything in the directory `dir` (ours and private, so nobody else changes it
// meanwhile), entering folders but never following a link.
void RemoveContents(int dir, int depth) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and `dir` stays
  // open for the removals below.
  const int listingFd = ::dup(dir);
  if (listingFd < 0) {
    return;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listingFd), &::closedir);
  if (!listing) {
    ::close(listingFd);
    return;
  }
  // Names are gathered first because removing entries during readdir may disturb the listing.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  for (const std::string& name : names) {
    // A plain unlink removes files and links themselves; on Linux a folder answers EISDIR, which
    // is how folders are told apart. At depth 8 files still go but folders stay, and so do the
    // folders above them, no longer empty.
    if (::unlinkat(dir, name.c_str(), 0) == 0 || errno != EISDIR || depth >= kMaxDepth) {
      continue;
    }
    const UniqueFd folder(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Valid()) {
      RemoveContents(folder.Get(), depth + 1);
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
  }
}

}  // namespace

TempDirEnvironment TempDirEnvironment::FromProcess() {
  TempDirEnvironment environment;
  if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR")) {
    environment.runtimeDir = runtimeDir;
  }
  if (const char* tmpDir = std::getenv("TMPDIR")) {
    environment.tmpDir = tmpDir;
  }
  // New files belong to the effective user, which the ownership check compares against.
  environment.uid = ::geteuid();
  return environment;
}

LinuxPrivateTempDir::LinuxPrivateTempDir(TempDirEnvironment environment)
    : environment_(std::move(environment)) {
  if (IsAbsolute(environment_.runtimeDir)) {
    parent_ = WithoutTrailingSlashes(environment_.runtimeDir);
    ownName_ = "kalvoran";
  } else {
    parent_ = WithoutTrailingSlashes(IsAbsolute(environment_.tmpDir) ? environment_.tmpDir
                                                                     : std::string("/tmp"));
    ownName_ = "kalvoran-" + std::to_string(environment_.uid);
  }
}

LinuxPrivateTempDir::~LinuxPrivateTempDir() {
  // Only a fresh directory is removed; the fixed one stays for later runs.
  if (freshName_.empty()) {
    return;
  }
  const UniqueFd parent(::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd fresh = parent.Valid()
                             ? OpenOwnDirectory(parent.Get(), freshName_, environment_.uid, false)
                             : UniqueFd();
  if (fresh.Valid()) {
    RemoveContents(fresh.Get(), 0);
    ::unlinkat(parent.Get(), freshName_.c_str(), AT_REMOVEDIR);
  }
}

std::string LinuxPrivateTempDir::Path() const {
  const std::lock_guard lock(mutex_);
  // A parent of "/" is dropped to avoid a double slash. The result can change when a first write
  // is refused the fixed directory, so a path taken before that may be out of date.
  return (parent_ == "/" ? "" : parent_) + "/" + (freshName_.empty() ? ownName_ : freshName_) + "/";
}

UniqueFd LinuxPrivateTempDir::OpenRoot(bool create) const {
  const UniqueFd parent(::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) {
    return {};
  }
  // Held through mkdtemp, so two threads writing at once cannot make two fresh directories.
  const std::lock_guard lock(mutex_);
  if (freshName_.empty()) {
    // Asking never creates anything; only a write moves the run to a fresh directory.
    if (UniqueFd own = OpenOwnDirectory(parent.Get(), ownName_, environment_.uid, create);
        own.Valid() || !create) {
      return own;
    }
    // Refused: whatever is there stays unread and unnamed, and this run keeps to a directory
    // no one else can have prepared.
    std::string fresh = (parent_ == "/" ? "" : parent_) + "/" + ownName_ + "-XXXXXX";
    // Fills in the X's in place and creates the directory with mode 0700. On failure freshName_
    // stays empty, and the next write tries the fixed directory again.
    if (::mkdtemp(fresh.data()) == nullptr) {
      return {};
    }
    freshName_ = fresh.substr(fresh.rfind('/') + 1);
  }
  // Not created again if it has vanished: calls then fail.
  return OpenOwnDirectory(parent.Get(), freshName_, environment_.uid, false);
}

bool LinuxPrivateTempDir::Prepare() const {
  return OpenRoot(true).Valid();
}

std::optional<LinuxPrivateTempDir::Place> LinuxPrivateTempDir::OpenPlace(
    std::string_view relativePath, bool create) const {
  UniqueFd dir = OpenRoot(create);
  std::string_view rest = relativePath;
  // For "a/b.txt" this opens "a" and leaves "b.txt" as the file name. A leading or double slash
  // gives an empty folder name and is refused, but folders created before the bad part remain.
  for (std::size_t slash = rest.find('/'); dir.Valid() && slash != std::string_view::npos;
       slash = rest.find('/')) {
    const std::string folder(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (folder.empty() || folder == "." || folder == "..") {
      return std::nullopt;
    }
    dir = OpenOwnDirectory(dir.Get(), folder, environment_.uid, create);
  }
  std::string fileName(rest);
  if (!dir.Valid() || fileName.empty() || fileName == "." || fileName == "..") {
    return std::nullopt;
  }
  return Place{std::move(dir), std::move(fileName)};
}

bool LinuxPrivateTempDir::FileExists(std::string_view relativePath) const {
  const std::optional<Place> place = OpenPlace(relativePath, false);
  struct stat status {};
  // The link itself is examined, so one that leads nowhere still counts as existing.
  return place &&
         ::fstatat(place->folder.Get(), place->fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

PrivateTempDir::Result LinuxPrivateTempDir::WriteFile(std::string_view relativePath,
                                                      std::string_view content, Mode mode) const {
  const std::optional<Place> place = OpenPlace(relativePath, true);
  if (!place) {
    return Result::kFailed;
  }
  // O_EXCL makes the test for an existing file and its creation one step, so two writers cannot
  // both create it.
  const int createFlags = mode == Mode::kKeepExisting ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
  const UniqueFd file(::openat(place->folder.Get(), place->fileName.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_CLOEXEC | createFlags, 0600));
  if (!file.Valid()) {
    return mode == Mode::kKeepExisting && errno == EEXIST ? Result::kAlreadyExists
                                                          : Result::kFailed;
  }
  // A partial file left behind would make a later kKeepExisting write report kAlreadyExists.
  if (!WriteAll(file.Get(), content)) {
    ::unlinkat(place->folder.Get(), place->fileName.c_str(), 0);
    return Result::kFailed;
  }
  return Result::kWritten;
}

}  // namespace kalvoran
