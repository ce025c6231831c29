#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
  // the time the tables have) marked.
  std::vector<ProcessNamespace> ProcessNamespaces() const;
  // Whether the choice names a namespace that is here (always, for every one or the host's).
  bool ChoiceFound() const {
    return options_.choice.kind != NamespaceChoice::Kind::kNamed || !chosen_.empty();
  }

 private:
  // The `ip netns` namespaces, with or without processes in them: one no process lives in still
  // holds the sockets a process of another namespace made there.
  void AddMountedNamespaces(std::vector<ForeignNamespace>& foreign) const;
  bool Chosen(const ForeignNamespace& space) const;

  Options options_;
  NetNamespaceMap map_;
  std::map<uint64_t, std::string> named_;
  std::map<uint32_t, std::string> labels_;
  std::vector<ForeignNamespace> chosen_;
  std::optional<std::vector<NamespaceTables>> tables_;
  std::set<uint64_t> unreadable_;
};

// Whether a container or network namespace of that name (or inode) is here now, among the
// processes and `ip netns` namespaces procRoot and netnsDir show.
bool NamespaceChoiceFound(const NamespaceChoice& choice, const std::string& procRoot = "/proc",
                          const std::string& netnsDir = "/run/netns");

}  // namespace kalvoran
