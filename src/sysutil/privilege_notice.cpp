/*
 * Picks the own-processes notice, or none, from what the caller can see.
 */
#include "sysutil/privilege_notice.h"

namespace kalvoran {

std::optional<std::string> PrivilegeNotice(bool seesEveryUsersProcesses) {
  if (seesEveryUsersProcesses) {
    return std::nullopt;
  }
  return std::string(kOwnProcessesOnlyNotice);
}

}  // namespace kalvoran
