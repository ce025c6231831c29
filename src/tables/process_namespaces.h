#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tables/text_table.h"

namespace kalvoran {

// Which network namespace a process lives in, and the container that namespace stands for.
struct ProcessNamespace {
  uint32_t pid = 0;
  uint64_t inode = 0;
  bool host = true;
  // The container's name or short id, the namespace's `ip netns` name, or its inode as text;
  // empty for the host.
  std::string container;
  // The namespace's tables could be read neither from inside it nor through /proc, or not before
  // the time for reading every namespace ran out: its processes show no sockets because we did
  // not see them, not because they have none.
  bool unreadable = false;
  friend bool operator==(const ProcessNamespace&, const ProcessNamespace&) = default;
};

// Which namespaces' sockets a view looks at: every one, the host's only, or the one a container
// name, `ip netns` name or inode picks.
struct NamespaceChoice {
  enum class Kind { kAll, kHost, kNamed };
  Kind kind = Kind::kAll;
  std::string name;  // for kNamed

  static NamespaceChoice Parse(const std::string& text);
  // What Parse reads back as this choice.
  std::string Text() const;
  friend bool operator==(const NamespaceChoice&, const NamespaceChoice&) = default;
};

inline constexpr const char* kUnreadableNamespaceMark = " (not readable)";

// How many of the namespaces listed are marked unreadable.
std::size_t CountUnreadNamespaces(const std::vector<ProcessNamespace>& namespaces);
// What the window and the exports say about namespaces that were not read; nothing when none.
std::optional<std::string> UnreadNamespacesNotice(std::size_t count);

// Gives the process rows their container and network namespace. Rows of processes the list
// does not name keep none.
void ApplyProcessNamespaces(ProcessTable& processes,
                            const std::vector<ProcessNamespace>& namespaces);

}  // namespace kalvoran
