#include "sysutil/privilege_notice.h"

namespace kalvoran {

std::optional<std::string> PrivilegeNotice(unsigned effectiveUid) {
  if (effectiveUid == 0) {
    return std::nullopt;
  }
  return std::string(kOwnProcessesOnlyNotice);
}

}  // namespace kalvoran
