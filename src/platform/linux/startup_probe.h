#pragma once

#include <optional>

#include "inventory/startup_check.h"
#include "platform/linux/linux_endpoint_source.h"

namespace kalvoran {

// Checks once at start that the socket tables and the process information can be read, in the
// order a user can act on: the table source, both tables, then /proc itself.
std::optional<StartupFailure> ProbeEndpointSources(const LinuxEndpointOptions& options);

}  // namespace kalvoran
