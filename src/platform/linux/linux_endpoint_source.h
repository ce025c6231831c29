#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "seams/endpoint_source.h"
#include "tables/process_namespaces.h"

namespace kalvoran {

struct LinuxEndpointOptions {
  // Root of the process file system; tests point it at a fixture tree.
  std::string procRoot = "/proc";
  // Where the socket tables come from. kAuto asks netlink and falls back to procRoot/net/* when
  // netlink is refused; kProcFiles reads procRoot/net/* only.
  enum class TableSource { kAuto, kNetlink, kProcFiles };
  TableSource tableSource = TableSource::kAuto;
  // Whether TCP rows carry the kernel's byte counts. Asking makes every dump of a busy machine
  // slower, so a reader that never shows them turns this off.
  bool byteCounts = true;
  // Called after a table is first read and before the owners are scanned: tests end a socket's
  // holder here, the worst moment for it to go.
  std::function<void()> beforeOwnerScan = nullptr;
  // Whether more whole-machine fetches follow this source's first (a window, a watch) or not
  // (a one-time export), which then skips keeping what would make later ones cheaper.
  bool laterFetches = true;
};

// Whose tables are read besides the host's (containers), and where `ip netns` names live.
struct LinuxNamespaceOptions {
  NamespaceChoice choice;
  std::string netnsDir = "/run/netns";
};

class SocketOwnerTracker;
class HeldSocketNamespaces;

// Who holds which socket, kept from one whole-machine fetch to the next so that a fetch re-reads
// only the descriptor tables that changed. Fetches of one source share it, one at a time.
struct SharedSocketOwners {
  std::mutex mutex;
  std::unique_ptr<SocketOwnerTracker> tracker;
  // Which namespace each held socket no listing shows lives in, asked as root only.
  std::unique_ptr<HeldSocketNamespaces> hiddenNamespaces;
  ~SharedSocketOwners();
};

// Endpoint tables of this machine with their owning processes.
class LinuxEndpointSource final : public EndpointSource {
 public:
  // Overloads rather than default arguments: GCC 12 at -O3 takes the destruction of a defaulted
  // options temporary in the caller for a read of uninitialised memory.
  LinuxEndpointSource();
  explicit LinuxEndpointSource(LinuxEndpointOptions options);
  LinuxEndpointSource(LinuxEndpointOptions options, LinuxNamespaceOptions namespaces);
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;
  // Overrides options.byteCounts for the fetches begun after it.
  void WantByteCounts(bool wanted) override;

 private:
  LinuxEndpointOptions options_;
  std::atomic<bool> byteCounts_;
  LinuxNamespaceOptions namespaces_;
  std::shared_ptr<SharedSocketOwners> owners_;
};

}  // namespace kalvoran
