#pragma once

#include <functional>
#include <memory>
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
  // Called after a table is first read and before the owners are scanned: tests end a socket's
  // holder here, the worst moment for it to go.
  std::function<void()> beforeOwnerScan = nullptr;
};

// Endpoint tables of this machine with their owning processes.
class LinuxEndpointSource final : public EndpointSource {
 public:
  explicit LinuxEndpointSource(LinuxEndpointOptions options = {});
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;

 private:
  LinuxEndpointOptions options_;
};

}  // namespace kalvoran
