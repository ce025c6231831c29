#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "inventory/endpoint_source.h"

namespace kalvoran {

struct LinuxEndpointOptions {
  // Root of the process file system; tests point it at a fixture tree.
  std::string procRoot = "/proc";
  // Where the socket tables come from. kAuto asks netlink and falls back to procRoot/net/* when
  // netlink is refused; kProcFiles reads procRoot/net/* only.
  enum class TableSource { kAuto, kNetlink, kProcFiles };
  TableSource tableSource = TableSource::kAuto;
};

class SocketOwnerTracker;

// Who holds which socket, kept from one whole-machine fetch to the next so that a fetch re-reads
// only the descriptor tables that changed. Fetches of one source share it, one at a time.
struct SharedSocketOwners {
  std::mutex mutex;
  std::unique_ptr<SocketOwnerTracker> tracker;
  ~SharedSocketOwners();
};

// Endpoint tables of this machine with their owning processes.
class LinuxEndpointSource final : public EndpointSource {
 public:
  explicit LinuxEndpointSource(LinuxEndpointOptions options = {});
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;

 private:
  LinuxEndpointOptions options_;
  std::shared_ptr<SharedSocketOwners> owners_;
};

}  // namespace kalvoran
