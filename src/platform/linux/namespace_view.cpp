/*
 * Finds the network namespaces a look covers, narrows them to the choice, and merges what their
 * tables give into rows and per-process entries. The constructor discovers and labels only,
 * reading no socket table. The first ForeignSockets, ForeignListingOf or AddHiddenNamespaces reads
 * the chosen tables at once and keeps them in tables_, on which later answers draw.
 * ProcessNamespaces triggers no read itself, so it can mark namespaces unreadable only once one of
 * those has run. NamespaceChoiceFound builds a throwaway view just for its discovery, and falls
 * back on asking held sockets.
 */
#include "platform/linux/namespace_view.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/linux/held_socket_probe.h"
#include "platform/linux/proc_process.h"
#include "platform/linux/socket_owners.h"
#include "sysutil/unique_fd.h"
#include "tables/port_tables.h"

namespace kalvoran {
namespace {

// Nothing comes back when the process has ended, its cgroup file cannot be read, or
// ContainerNameFromCgroup finds no name in it; ContainerLabel then has only the mount names and
// the inode to work with.
std::optional<std::string> ReadCgroupName(const std::string& procRoot, uint32_t pid) {
  const UniqueFd dir(
      ::open((procRoot + "/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadSmallFileAt(dir.Get(), "cgroup");
  return text ? ContainerNameFromCgroup(*text) : std::nullopt;
}

// Whether a socket some process holds lives in the namespace `netns`.
bool HeldSocketLeadsTo(uint64_t netns, const std::string& procRoot,
                       const std::vector<uint32_t>& pids) {
  const UniqueFd procFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procFd.Valid()) {
    return false;
  }
  std::vector<HeldDescriptor> held;
  for (const ProcessSockets& process : ReadProcessSockets(procFd.Get(), pids)) {
    for (const auto& [fd, inode] : process.descriptors) {
      held.push_back({inode, process.pid, fd});
    }
  }
  // Once it is found the rest count as listed and are not asked; every namespace counts as
  // known, so that none is kept open.
  bool found = false;
  HeldSocketNamespaces namespaces({.maxProbesPerLook = HeldSocketNamespaces::kMaxProbesOnce});
  namespaces.Look(
      held, [&found](uint64_t) { return found ? std::optional<uint64_t>(0) : std::nullopt; },
      [&found, netns](uint64_t space) {
        found = found || space == netns;
        return true;
      });
  return found;
}

}  // namespace

NamespaceView::NamespaceView(Options options, std::optional<uint32_t> onlyPid,
                             const std::vector<uint32_t>& pids)
    : options_(std::move(options)), onlyPid_(onlyPid) {
  using Kind = NamespaceChoice::Kind;
  map_ = DiscoverNetNamespaces(options_.procRoot, pids);
  std::vector<ForeignNamespace> foreign = map_.Foreign();
  named_ = ReadNamedNetNamespaces(options_.netnsDir);
  AddMountedNamespaces(foreign);
  // Filled from every foreign namespace before the choice narrows them: Chosen looks names up in
  // labels_, and Knows must also recognise namespaces that were found but not chosen.
  for (const ForeignNamespace& space : foreign) {
    found_.insert(space.inode);
    for (const uint32_t pid : space.pids) {
      labels_.emplace(pid,
                      ContainerLabel(ReadCgroupName(options_.procRoot, pid), named_, space.inode));
    }
  }
  // An unknown namespace leaves this empty, which equals no inode, so the filter below then drops
  // every foreign namespace instead of reading them all.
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
  // Without the host's inode a mount of the host's own namespace could not be told from a foreign
  // one, so none is added.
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
    // A namespace that already has processes gains the mount as another way in; one without gets a
    // new entry with no pids. The reference is used only within this pass, since a later
    // emplace_back may move the elements.
    ForeignNamespace& space = found != foreign.end() ? *found : foreign.emplace_back();
    space.inode = inode;
    space.mount = options_.netnsDir + "/" + name;
  }
}

bool NamespaceView::Chosen(const ForeignNamespace& space) const {
  const std::string& name = options_.choice.name;
  // A choice may be written three ways: the inode in decimal, the name of its mount, or the
  // container label of a process inside.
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

void NamespaceView::ReadChosenTables() {
  // Taken before the read, so that AddHiddenNamespaces can charge the time spent since then to the
  // same budget.
  readStart_ = std::chrono::steady_clock::now();
  tables_ = ReadForeignTables(chosen_, options_.tables);
  for (const NamespaceTables& table : *tables_) {
    if (table.read != NamespaceRead::kRead) {
      unreadable_.insert(table.inode);
    }
    for (const SocketDump* dump : {&table.tcp, &table.udp}) {
      for (const SocketRow& socket : dump->sockets) {
        foreignListed_.emplace_back(socket.inode, table.inode);
      }
    }
  }
  // ForeignListingOf does a binary search and relies on this order, socket inode first.
  std::sort(foreignListed_.begin(), foreignListed_.end());
}

bool NamespaceView::WantsHiddenNamespaces() const {
  using Kind = NamespaceChoice::Kind;
  const std::string& name = options_.choice.name;
  // Held sockets lead to a namespace's inode and to no name, so a named choice can match one only
  // when it is all digits.
  const bool byInode =
      options_.choice.kind == Kind::kNamed && !name.empty() &&
      std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !onlyPid_ && map_.hostInode != 0 && (options_.choice.kind == Kind::kAll || byInode);
}

bool NamespaceView::Knows(uint64_t netns) const {
  return netns == map_.hostInode || found_.contains(netns);
}

std::optional<uint64_t> NamespaceView::ForeignListingOf(uint64_t inode) {
  if (!tables_) {
    ReadChosenTables();
  }
  // Only the socket inode is compared. With (5, 70) and (9, 71) listed, asking for 7 lands on the
  // 9, so the check below is what turns a near miss into nothing.
  const auto found =
      std::lower_bound(foreignListed_.begin(), foreignListed_.end(), std::make_pair(inode, 0ull),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  if (found == foreignListed_.end() || found->first != inode) {
    return std::nullopt;
  }
  return found->second;
}

void NamespaceView::AddHiddenNamespaces(HeldSocketNamespaces::Found found) {
  // The first read must come before: it sets readStart_ for the budget below and fills tables_, to
  // which the hidden namespaces are appended.
  if (!tables_) {
    ReadChosenTables();
  }
  unaskedSockets_ = found.unaskedSockets + found.unopenedNamespaces;
  std::vector<ForeignNamespace> hidden;
  for (HeldSocketNamespaces::Hidden& space : found.namespaces) {
    if (Knows(space.inode) || (options_.choice.kind != NamespaceChoice::Kind::kAll &&
                               options_.choice.name != std::to_string(space.inode))) {
      continue;
    }
    // heldFd only borrows the number; hiddenSpaces_ takes the ownership on the next line and keeps
    // the descriptor open while ReadForeignTables uses it.
    hidden.push_back({.inode = space.inode, .pids = {}, .heldFd = space.space.Get()});
    hiddenSpaces_.push_back(std::move(space.space));
  }
  if (hidden.empty()) {
    return;
  }
  // One budget for every namespace of the look, these too.
  ForeignTableOptions tables = options_.tables;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - readStart_);
  // With a budget of 1000 ms and 300 spent, 700 remain; with 1200 spent the result is 0, the
  // reader takes up no namespace, and the hidden ones all end in hiddenUnread_.
  tables.budget = std::max(std::chrono::milliseconds(0), options_.tables.budget - spent);
  std::vector<NamespaceTables> read = ReadForeignTables(hidden, tables);
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i].read != NamespaceRead::kRead) {
      hiddenUnread_.push_back(read[i].inode);
      continue;
    }
    chosen_.push_back(std::move(hidden[i]));
    tables_->push_back(std::move(read[i]));
  }
}

std::vector<SocketRow> NamespaceView::ForeignSockets(SocketProtocol protocol) {
  if (!tables_) {
    ReadChosenTables();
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
    // With no host inode to compare against, every process counts as the host's, so none gets a
    // container or an unreadable mark.
    entry.host = inode == map_.hostInode || map_.hostInode == 0;
    if (!entry.host) {
      const auto label = labels_.find(pid);
      entry.container = label != labels_.end() ? label->second : std::to_string(inode);
      entry.unreadable = unreadable_.contains(inode);
    }
    namespaces.push_back(std::move(entry));
  }
  const auto unread = [&namespaces](uint64_t inode, std::string container) {
    namespaces.push_back({.pid = kUnknownOwner,
                          .inode = inode,
                          .host = false,
                          .container = std::move(container),
                          .unreadable = true});
  };
  for (const uint64_t inode : hiddenUnread_) {
    unread(inode, std::to_string(inode));
  }
  if (unaskedSockets_ > 0) {
    unread(0, "");
  }
  return namespaces;
}

bool NamespaceChoiceFound(const NamespaceChoice& choice, const std::string& procRoot,
                          const std::string& netnsDir) {
  NamespaceView::Options options;
  options.procRoot = procRoot;
  options.netnsDir = netnsDir;
  options.choice = choice;
  const std::vector<uint32_t> pids = ReadProcessIds(procRoot).value_or(std::vector<uint32_t>());
  const NamespaceView view(std::move(options), std::nullopt, pids);
  if (view.ChoiceFound()) {
    return true;
  }
  // Sockets are asked on this machine only: the pids of another tree are not its processes'.
  if (!view.WantsHiddenNamespaces() || procRoot != "/proc" || !MayProbeHeldSockets()) {
    return false;
  }
  uint64_t wanted = 0;
  const char* last = choice.name.data() + choice.name.size();
  if (std::from_chars(choice.name.data(), last, wanted).ptr != last) {
    return false;
  }
  return HeldSocketLeadsTo(wanted, procRoot, pids);
}

}  // namespace kalvoran
