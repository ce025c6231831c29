#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/held_socket_namespaces.h"
#include "platform/linux/kernel_socket.h"
#include "platform/linux/namespace_tables.h"
#include "platform/linux/net_namespaces.h"
#include "tables/process_namespaces.h"

namespace kalvoran {

// The network namespaces one endpoint fetch looks at: found once, then read table by table.
class NamespaceView {
 public:
  struct Options {
    std::string procRoot = "/proc";
    std::string netnsDir = "/run/netns";
    NamespaceChoice choice;
    ForeignTableOptions tables;
  };

  // With onlyPid, the foreign namespace of that process alone is read (none for a host process).
  // pids: the processes of procRoot, as just listed.
  NamespaceView(Options options, std::optional<uint32_t> onlyPid,
                const std::vector<uint32_t>& pids);

  // Whether the host's own tables are among those chosen: known before any process is looked at.
  static bool ReadsHost(const NamespaceChoice& choice) {
    return choice.kind != NamespaceChoice::Kind::kNamed;
  }
  // The sockets of one protocol in every chosen namespace but the host's. The first ask reads
  // both protocols: each namespace is entered once, and its sockets are all listed before their
  // owners are looked for, as the host's are.
  std::vector<SocketRow> ForeignSockets(SocketProtocol protocol);
  // Every process's namespace and container, the namespaces that could not be read (or not in
  // the time the tables have) marked. A namespace only held sockets lead to that was left unread
  // is named under kUnknownOwner, which no process row has (inode 0 for sockets whose namespace
  // was not asked): the view is partial without it being any process's.
  std::vector<ProcessNamespace> ProcessNamespaces() const;

  // Whether namespaces only held sockets lead to can be among those chosen: for every
  // namespace, or for one named by its inode, over every process.
  bool WantsHiddenNamespaces() const;
  // Whether the namespace was found without asking any socket: the host's, a process's, or an
  // `ip netns` one.
  bool Knows(uint64_t netns) const;
  // The namespace of the foreign listing this view read that shows the socket, if one does.
  std::optional<uint64_t> ForeignListingOf(uint64_t inode);
  // The host's namespace; 0 when it cannot be read.
  uint64_t HostInode() const { return map_.hostInode; }
  // Reads the chosen ones among these namespaces, in what is left of the time for them all, and
  // adds their sockets to the foreign ones.
  void AddHiddenNamespaces(HeldSocketNamespaces::Found found);
  // Whether the choice names a namespace that is here (always, for every one or the host's).
  bool ChoiceFound() const {
    return options_.choice.kind != NamespaceChoice::Kind::kNamed || !chosen_.empty();
  }

 private:
  // The `ip netns` namespaces, with or without processes in them: one no process lives in still
  // holds the sockets a process of another namespace made there.
  void AddMountedNamespaces(std::vector<ForeignNamespace>& foreign) const;
  bool Chosen(const ForeignNamespace& space) const;

  void ReadChosenTables();

  Options options_;
  std::optional<uint32_t> onlyPid_;
  NetNamespaceMap map_;
  std::set<uint64_t> found_;
  std::map<uint64_t, std::string> named_;
  std::map<uint32_t, std::string> labels_;
  std::vector<ForeignNamespace> chosen_;
  std::optional<std::vector<NamespaceTables>> tables_;
  std::set<uint64_t> unreadable_;
  std::chrono::steady_clock::time_point readStart_;
  std::vector<std::pair<uint64_t, uint64_t>> foreignListed_;  // (socket, namespace), sorted
  std::vector<UniqueFd> hiddenSpaces_;
  // Hidden namespaces chosen but not read, and sockets whose namespace was not asked.
  std::vector<uint64_t> hiddenUnread_;
  std::size_t unaskedSockets_ = 0;
};

// Whether a container or network namespace of that name (or inode) is here now, among the
// processes and `ip netns` namespaces procRoot and netnsDir show, and, for an inode, where we
// have the rights to ask, the namespaces of the sockets processes hold.
bool NamespaceChoiceFound(const NamespaceChoice& choice, const std::string& procRoot = "/proc",
                          const std::string& netnsDir = "/run/netns");

}  // namespace kalvoran
