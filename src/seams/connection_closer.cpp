/*
 * Words the reasons a connection cannot be closed; MissingAbilityText takes its texts from
 * CloseFailureText, so a lack found beforehand reads like the failure itself.
 */
#include "seams/connection_closer.h"

namespace kalvoran {

std::string CloseFailureText(CloseFailure failure) {
  switch (failure) {
    case CloseFailure::kNoPermission:
      return "Closing a connection needs the CAP_NET_ADMIN capability (run as root).";
    case CloseFailure::kNotSupported:
      return "This kernel cannot close connections: it was built without socket destruction "
             "(CONFIG_INET_DIAG_DESTROY).";
    case CloseFailure::kNotFound:
      return "The connection is already closed.";
    case CloseFailure::kNotAConnection:
      return "Only a connection can be closed; this socket is listening for them.";
    // Shares the final return with values outside the enum.
    case CloseFailure::kFailed:
      break;
  }
  return "The connection could not be closed.";
}

std::string MissingAbilityText(const CloseAbility& ability) {
  // Support comes first: with both flags false, running as root would not help.
  if (!ability.supported) {
    return CloseFailureText(CloseFailure::kNotSupported);
  }
  if (!ability.permitted) {
    return CloseFailureText(CloseFailure::kNoPermission);
  }
  return {};
}

}  // namespace kalvoran
