#pragma once

#include <optional>
#include <string>

#include "tables/port_tables.h"

namespace kalvoran {

// Why a connection could not be closed.
enum class CloseFailure {
  kNoPermission,    // closing another process's connection needs CAP_NET_ADMIN
  kNotSupported,    // the kernel was built without socket destruction
  kNotFound,        // the connection is already gone
  kFailed,          // anything else the system said
  kNotAConnection,  // a listener: only connections are closed
};

// What closing connections needs here; the window offers the command only when both hold and
// otherwise says which is missing.
struct CloseAbility {
  bool permitted = false;
  bool supported = false;
  friend bool operator==(const CloseAbility&, const CloseAbility&) = default;
};

class ConnectionCloser {
 public:
  virtual ~ConnectionCloser() = default;
  virtual CloseAbility Probe() = 0;
  // Closes the one connection the row names (its two ends), touching nothing else.
  virtual std::optional<CloseFailure> Close(const TcpRow& row) = 0;
};

// One message for a failure, or for what the ability lacks (empty when nothing).
std::string CloseFailureText(CloseFailure failure);
std::string MissingAbilityText(const CloseAbility& ability);

}  // namespace kalvoran
