/*
 * Turns environment variables into folder lists and names, reading them through the Environment
 * passed in. Lists are split at a separator and, for folders, filtered to absolute paths; single
 * user folders fall back to a place below HOME. The cache folder gets an extra check when running
 * as root, which walks the path folder by folder.
 */
#include "platform/linux/xdg_dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Empty parts are dropped: "/a::/b" gives "/a" and "/b". After the last part begin becomes size +
// 1, which ends the loop.
std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find(separator, begin), text.size());
    if (end > begin) {
      parts.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return parts;
}

// Relative entries are to be ignored.
std::vector<std::string> AbsoluteDirs(const std::vector<std::string>& dirs) {
  std::vector<std::string> absolute;
  for (const std::string& dir : dirs) {
    if (!dir.empty() && dir.front() == '/') {
      absolute.push_back(dir);
    }
  }
  return absolute;
}

// $name when it is an absolute path, else $HOME/fallback; empty without either.
std::string UserDir(const Environment& env, const char* name, const char* fallback) {
  if (const std::optional<std::string> dir = env(name);
      dir && !dir->empty() && dir->front() == '/') {
    return *dir;
  }
  const std::optional<std::string> home = env("HOME");
  if (!home || home->empty() || home->front() != '/') {
    return {};
  }
  return *home + "/" + fallback;
}

std::vector<std::string> UserThenSystem(const Environment& env, const char* userName,
                                        const char* userFallback, const char* systemName,
                                        const char* systemFallback) {
  std::vector<std::string> dirs;
  if (std::string user = UserDir(env, userName, userFallback); !user.empty()) {
    dirs.push_back(std::move(user));
  }
  // A variable set to nothing counts as unset here, so the fallback list applies. The user's
  // folder, if there is one, stays ahead of the system's.
  const std::optional<std::string> system = env(systemName);
  const std::vector<std::string> systemDirs =
      AbsoluteDirs(SplitList(system && !system->empty() ? *system : systemFallback, ':'));
  dirs.insert(dirs.end(), systemDirs.begin(), systemDirs.end());
  return dirs;
}

// Whether no one but root can change the folders of `path` or put another in the place of one:
// each is root's and no link, and a folder others may write in is sticky, so that they cannot
// move root's entries. The part that does not exist yet lies where others cannot create it.
bool OnlyRootCanChange(const std::string& path) {
  UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!dir.Valid() || ::fstat(dir.Get(), &info) != 0 || info.st_uid != 0) {
    return false;
  }
  for (const std::string& name : SplitList(path, '/')) {
    // info still describes the folder that holds `name`; the fstat below replaces it for the next
    // round.
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && (info.st_mode & S_ISVTX) == 0) {
      return false;
    }
    // Opening relative to the folder just checked keeps the walk on that folder, even if its path
    // is renamed meanwhile.
    UniqueFd next(::openat(dir.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      return errno == ENOENT && !othersMayWrite;
    }
    if (::fstat(next.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
      return false;
    }
    dir = std::move(next);
  }
  // The last folder gets no exception for the sticky bit, since others could still create entries
  // in it: a root-owned /tmp with mode 1777 passes on the way to /tmp/x, but not as the end of the
  // path.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string RootsHome() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A missing entry is reported as success with found left null, so both are tested. The strings
  // lie in buffer, hence the copy returned.
  if (::getpwuid_r(0, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::vector<std::string> XdgDataDirs(const Environment& env) {
  return UserThenSystem(env, "XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS",
                        "/usr/local/share:/usr/share");
}

std::vector<std::string> XdgConfigDirs(const Environment& env) {
  return UserThenSystem(env, "XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg");
}

std::string KalvoranCacheDir(const Environment& env, uid_t euid) {
  std::string cache = UserDir(env, "XDG_CACHE_HOME", ".cache");
  // Root may run with another user's HOME or XDG_CACHE_HOME, so a folder others could change gives
  // way to root's own from the password database. If that fails the check too, the result is
  // empty.
  if (euid == 0 && (cache.empty() || !OnlyRootCanChange(cache))) {
    const std::string home = RootsHome();
    cache = !home.empty() && OnlyRootCanChange(home + "/.cache") ? home + "/.cache" : "";
  }
  return cache.empty() ? cache : cache + "/kalvoran";
}

std::vector<std::string> ExecutableSearchPath(const Environment& env) {
  const std::optional<std::string> path = env("PATH");
  // Only an unset PATH takes the default; one set to nothing gives an empty list.
  return AbsoluteDirs(SplitList(path ? *path : "/usr/local/bin:/usr/bin:/bin", ':'));
}

std::vector<std::string> CurrentDesktops(const Environment& env) {
  std::vector<std::string> desktops = SplitList(env("XDG_CURRENT_DESKTOP").value_or(""), ':');
  for (std::string& desktop : desktops) {
    for (char& c : desktop) {
      // Plain ASCII lowering, whatever the locale: "ubuntu:GNOME" becomes "ubuntu" and "gnome".
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
  }
  return desktops;
}

}  // namespace kalvoran
