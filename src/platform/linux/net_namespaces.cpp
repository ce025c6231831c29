/*
 * Groups processes by network namespace and finds labels for those outside the host's.
 * DiscoverNetNamespaces reads one /proc link per pid and leaves the pairs sorted by pid; InodeOf
 * needs that order for its binary search, and Foreign for its ascending pid lists. Labels come
 * from two separate sources, the text of a process's cgroup file and the entries of the `ip netns`
 * directory, and ContainerLabel chooses between them. What cannot be read is left out of the
 * result rather than reported as an error.
 */
#include "platform/linux/net_namespaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "platform/linux/proc_process.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Docker and Podman list container ids at this length too, so a label can be matched with their
// output.
constexpr std::size_t kShortIdLength = 12;

std::optional<std::string> ShortId(std::string_view id) {
  if (id.empty()) {
    return std::nullopt;
  }
  return std::string(id.substr(0, kShortIdLength));
}

// systemd writes unit names with bytes such as '-' escaped as "\x2d".
std::string UnescapeUnitName(std::string_view name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned value = 0;
    // The bound leaves room for all four characters of an escape, and the end pointer shows that
    // both hex digits were used: "\x2d" becomes '-', while "\x2g" or a cut-off "\x2" is copied as
    // it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16).ptr ==
            name.data() + i + 4) {
      text.push_back(static_cast<char>(value));
      i += 3;
    } else {
      text.push_back(name[i]);
    }
  }
  return text;
}

std::optional<std::string> NameOfPathPart(std::string_view part) {
  const auto between = [&](std::string_view prefix,
                           std::string_view suffix) -> std::optional<std::string_view> {
    // Strictly longer, so that something is left between the two: "docker-.scope" gives nothing
    // rather than an empty id.
    if (part.size() > prefix.size() + suffix.size() && part.starts_with(prefix) &&
        part.ends_with(suffix)) {
      return part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
    }
    return std::nullopt;
  };
  if (const auto id = between("docker-", ".scope")) {
    return ShortId(*id);
  }
  // conmon watches a container from outside it; its scope is not the container.
  if (part.starts_with("libpod-conmon-")) {
    // This test has to come before the two below, which would take "conmon-1234" out of
    // "libpod-conmon-1234.scope" as an id.
    return std::nullopt;
  }
  if (const auto id = between("libpod-", ".scope")) {
    return ShortId(*id);
  }
  if (const auto id = between("libpod-", "")) {
    return ShortId(*id);
  }
  if (const auto name = between("machine-", ".scope")) {
    return UnescapeUnitName(*name);
  }
  if (const auto name = between("lxc.payload.", "")) {
    return std::string(*name);
  }
  return std::nullopt;
}

std::optional<uint64_t> ReadNetNamespaceLinkAt(int dirFd, const char* path) {
  std::array<char, 64> link{};
  const ssize_t length = ::readlinkat(dirFd, path, link.data(), link.size());
  // readlinkat adds no terminating zero and cuts a long target without an error, so a full buffer
  // counts as cut. "net:[4026531840]" takes 16 of the 64 bytes.
  if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
    return std::nullopt;
  }
  return ParseNetNamespaceLink(std::string_view(link.data(), static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<uint64_t> NetNamespaceMap::InodeOf(uint32_t pid) const {
  const auto found =
      std::lower_bound(pidInode.begin(), pidInode.end(), pid,
                       [](const auto& entry, uint32_t value) { return entry.first < value; });
  if (found == pidInode.end() || found->first != pid) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<ForeignNamespace> NetNamespaceMap::Foreign() const {
  // The map hands out its groups in ascending inode order, and pidInode's pid order carries over
  // into each list, so neither needs a sort.
  std::map<uint64_t, std::vector<uint32_t>> groups;
  // Without a host namespace to compare with, every process counts as the host's.
  if (hostInode == 0) {
    return {};
  }
  for (const auto& [pid, inode] : pidInode) {
    if (inode != hostInode) {
      groups[inode].push_back(pid);
    }
  }
  std::vector<ForeignNamespace> foreign;
  foreign.reserve(groups.size());
  for (auto& [inode, pids] : groups) {
    foreign.push_back({inode, std::move(pids)});
  }
  return foreign;
}

std::optional<uint64_t> ParseNetNamespaceLink(std::string_view link) {
  constexpr std::string_view kPrefix = "net:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) {
    return std::nullopt;
  }
  // The prefix ends in '[', so a link that also ends in ']' has at least six characters and this
  // length cannot wrap; "net:[]" leaves no digits and is refused below.
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  uint64_t inode = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return inode;
}

std::optional<uint64_t> ReadNetNamespaceInode(const std::string& procRoot,
                                              const std::string& process) {
  return ReadNetNamespaceLinkAt(AT_FDCWD, (procRoot + "/" + process + "/ns/net").c_str());
}

NetNamespaceMap DiscoverNetNamespaces(const std::string& procRoot,
                                      const std::vector<uint32_t>& pids) {
  NetNamespaceMap map;
  std::optional<uint64_t> host = ReadNetNamespaceInode(procRoot, "1");
  if (!host) {
    host = ReadNetNamespaceInode(procRoot, "self");
  }
  map.hostInode = host.value_or(0);
  // One link per process, below a descriptor of the process directory's root: no path to make
  // and no walk from the file system's root for each.
  const UniqueFd procFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd.Valid()) {
    // hostInode is already set, so the caller still learns the host's namespace.
    return map;
  }
  map.pidInode.reserve(pids.size());
  for (const uint32_t pid : pids) {
    // Another user's process hides its namespace from us; it is left out, as one that ended.
    if (const auto inode =
            ReadNetNamespaceLinkAt(procFd.Get(), ProcPidPath(pid, "ns/net").c_str())) {
      map.pidInode.emplace_back(pid, *inode);
    }
  }
  std::sort(map.pidInode.begin(), map.pidInode.end());
  return map;
}

std::optional<std::string> ContainerNameFromCgroup(std::string_view cgroupText) {
  while (!cgroupText.empty()) {
    const std::size_t end = std::min(cgroupText.find('\n'), cgroupText.size());
    const std::string_view line = cgroupText.substr(0, end);
    cgroupText.remove_prefix(std::min(end + 1, cgroupText.size()));
    // hierarchy-ID:controllers:path; the innermost part that names a container wins, so a
    // container inside a machine is named for itself.
    const std::size_t pathStart = line.find(':', line.find(':') + 1);
    // In "0::/system.slice/docker-4f5a.scope" the second colon is at index 2 and the path starts
    // at 3. With no colon at all, npos + 1 wraps to 0 and the second search fails too.
    if (line.find(':') == std::string_view::npos || pathStart == std::string_view::npos) {
      continue;
    }
    std::string_view path = line.substr(pathStart + 1);
    // Parts are tried from the right: "/machine-web.scope/docker-4f5a.scope" gives "4f5a", and
    // "web" would be reached only if the last part named nothing. The leading slash leaves an
    // empty path, which ends the loop.
    while (!path.empty()) {
      const std::size_t slash = path.rfind('/');
      const std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (auto name = NameOfPathPart(part)) {
        return name;
      }
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
  }
  return std::nullopt;
}

std::map<uint64_t, std::string> ReadNamedNetNamespaces(const std::string& netnsDir) {
  std::map<uint64_t, std::string> named;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(netnsDir.c_str()));
  if (!dir) {
    return named;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat info {};
    // stat looks at what is mounted on the entry, so st_ino is the namespace's own inode, the
    // number that /proc/PID/ns/net shows.
    if (::stat((netnsDir + "/" + name).c_str(), &info) == 0) {
      // When a namespace has two names the first one met stays, and readdir promises no order.
      named.emplace(info.st_ino, name);
    }
  }
  return named;
}

// The cgroup name belongs to one process and the inode to a whole namespace, so two processes
// sharing a namespace can get different labels.
std::string ContainerLabel(const std::optional<std::string>& cgroupName,
                           const std::map<uint64_t, std::string>& namedNamespaces, uint64_t inode) {
  if (cgroupName) {
    return *cgroupName;
  }
  if (const auto named = namedNamespaces.find(inode); named != namedNamespaces.end()) {
    return named->second;
  }
  return std::to_string(inode);
}

}  // namespace kalvoran
