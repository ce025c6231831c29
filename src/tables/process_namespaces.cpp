/*
 * Joins what was read about network namespaces to the process rows, and turns a namespace choice
 * into text and back. ApplyProcessNamespaces matches the two lists by process id and writes into
 * the rows in place. The count of unread namespaces comes from the same list and decides the
 * notice's wording.
 */
#include "tables/process_namespaces.h"

#include <algorithm>
#include <set>

namespace kalvoran {

NamespaceChoice NamespaceChoice::Parse(const std::string& text) {
  if (text == "all") {
    return {Kind::kAll, {}};
  }
  if (text == "host") {
    return {Kind::kHost, {}};
  }
  // The match is exact, so "All" or an empty text ends up here as a name.
  return {Kind::kNamed, text};
}

std::string NamespaceChoice::Text() const {
  switch (kind) {
    case Kind::kAll:
      return "all";
    case Kind::kHost:
      return "host";
    case Kind::kNamed:
      break;
  }
  return name;
}

std::size_t CountUnreadNamespaces(const std::vector<ProcessNamespace>& namespaces) {
  // Processes can share a namespace: three unreadable entries with one inode count once.
  std::set<uint64_t> unread;
  for (const ProcessNamespace& entry : namespaces) {
    if (entry.unreadable) {
      unread.insert(entry.inode);
    }
  }
  return unread.size();
}

std::optional<std::string> UnreadNamespacesNotice(std::size_t count) {
  if (count == 0) {
    return std::nullopt;
  }
  if (count == 1) {
    return "1 network namespace not read \u2014 its processes' sockets are not shown";
  }
  return std::to_string(count) +
         " network namespaces not read \u2014 their processes' sockets are not shown";
}

void ApplyProcessNamespaces(ProcessTable& processes,
                            const std::vector<ProcessNamespace>& namespaces) {
  // Sorting pointers leaves the caller's list in its order; the binary search below needs
  // ascending ids.
  std::vector<const ProcessNamespace*> byPid;
  byPid.reserve(namespaces.size());
  for (const ProcessNamespace& entry : namespaces) {
    byPid.push_back(&entry);
  }
  std::sort(byPid.begin(), byPid.end(), [](auto* a, auto* b) { return a->pid < b->pid; });
  for (auto& row : processes.rows) {
    const uint32_t pid = row.facts.pid;
    const auto found =
        std::lower_bound(byPid.begin(), byPid.end(), pid,
                         [](auto* entry, uint32_t value) { return entry->pid < value; });
    // The search stops at the first id not below pid: looking for 7 among 5 and 9 finds 9, which
    // is no match.
    if (found == byPid.end() || (*found)->pid != pid) {
      continue;
    }
    const ProcessNamespace& entry = **found;
    row.facts.netNamespace = entry.inode;
    row.facts.container = entry.container;
    row.facts.containerUnread = entry.unreadable;
  }
}

}  // namespace kalvoran
