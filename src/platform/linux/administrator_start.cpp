#include "platform/linux/administrator_start.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kalvoran {

bool SeesEveryUsersProcesses() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return ::geteuid() == 0;
  }
  // Reading another user's descriptors and program file is what the kernel checks against
  // this right.
  return (data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective & CAP_TO_MASK(CAP_SYS_PTRACE)) != 0;
}

}  // namespace kalvoran
