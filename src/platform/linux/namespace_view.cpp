#include "platform/linux/namespace_view.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "platform/linux/proc_process.h"
#include "platform/linux/socket_owners.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

std::optional<std::string> ReadCgroupName(const std::string& procRoot, uint32_t pid) {
  const UniqueFd dir(
      ::open((procRoot + "/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadSmallFileAt(dir.Get(), "cgroup");
  return text ? ContainerNameFromCgroup(*text) : std::nullopt;
}

}  // namespace

NamespaceView::NamespaceView(Options options, std::optional<uint32_t> onlyPid,
                             const std::vector<uint32_t>& pids)
    : options_(std::move(options)) {
  using Kind = NamespaceChoice::Kind;
  map_ = DiscoverNetNamespaces(options_.procRoot, pids);
  std::vector<ForeignNamespace> foreign = map_.Foreign();
  named_ = ReadNamedNetNamespaces(options_.netnsDir);
  AddMountedNamespaces(foreign);
  for (const ForeignNamespace& space : foreign) {
    for (const uint32_t pid : space.pids) {
      labels_.emplace(pid,
                      ContainerLabel(ReadCgroupName(options_.procRoot, pid), named_, space.inode));
    }
  }
  const std::optional<uint64_t> onlyInode =
      onlyPid ? map_.InodeOf(*onlyPid) : std::optional<uint64_t>{};
  for (ForeignNamespace& space : foreign) {
    if (options_.choice.kind == Kind::kHost || (onlyPid && onlyInode != space.inode)) {
      continue;
    }
    if (options_.choice.kind == Kind::kAll || Chosen(space)) {
      chosen_.push_back(std::move(space));
    }
  }
}

void NamespaceView::AddMountedNamespaces(std::vector<ForeignNamespace>& foreign) const {
  if (map_.hostInode == 0) {
    return;
  }
  for (const auto& [inode, name] : named_) {
    if (inode == map_.hostInode) {
      continue;
    }
    const auto found =
        std::find_if(foreign.begin(), foreign.end(),
                     [inode = inode](const auto& space) { return space.inode == inode; });
    ForeignNamespace& space = found != foreign.end() ? *found : foreign.emplace_back();
    space.inode = inode;
    space.mount = options_.netnsDir + "/" + name;
  }
}

bool NamespaceView::Chosen(const ForeignNamespace& space) const {
  const std::string& name = options_.choice.name;
  if (name == std::to_string(space.inode)) {
    return true;
  }
  if (const auto named = named_.find(space.inode); named != named_.end() && named->second == name) {
    return true;
  }
  return std::any_of(space.pids.begin(), space.pids.end(), [&](uint32_t pid) {
    const auto label = labels_.find(pid);
    return label != labels_.end() && label->second == name;
  });
}

std::vector<SocketRow> NamespaceView::ForeignSockets(SocketProtocol protocol) {
  if (!tables_) {
    tables_ = ReadForeignTables(chosen_, options_.tables);
    for (const NamespaceTables& table : *tables_) {
      if (table.read != NamespaceRead::kRead) {
        unreadable_.insert(table.inode);
      }
    }
  }
  std::vector<SocketRow> sockets;
  for (const NamespaceTables& table : *tables_) {
    const SocketDump& dump = protocol == SocketProtocol::kTcp ? table.tcp : table.udp;
    for (const SocketRow& socket : dump.sockets) {
      sockets.push_back(socket);
      sockets.back().netns = table.inode;
    }
  }
  return sockets;
}

std::vector<ProcessNamespace> NamespaceView::ProcessNamespaces() const {
  std::vector<ProcessNamespace> namespaces;
  namespaces.reserve(map_.pidInode.size());
  for (const auto& [pid, inode] : map_.pidInode) {
    ProcessNamespace entry;
    entry.pid = pid;
    entry.inode = inode;
    entry.host = inode == map_.hostInode || map_.hostInode == 0;
    if (!entry.host) {
      const auto label = labels_.find(pid);
      entry.container = label != labels_.end() ? label->second : std::to_string(inode);
      entry.unreadable = unreadable_.contains(inode);
    }
    namespaces.push_back(std::move(entry));
  }
  return namespaces;
}

bool NamespaceChoiceFound(const NamespaceChoice& choice, const std::string& procRoot,
                          const std::string& netnsDir) {
  NamespaceView::Options options;
  options.procRoot = procRoot;
  options.netnsDir = netnsDir;
  options.choice = choice;
  return NamespaceView(std::move(options), std::nullopt,
                       ReadProcessIds(procRoot).value_or(std::vector<uint32_t>()))
      .ChoiceFound();
}

}  // namespace kalvoran
