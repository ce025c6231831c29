/*
 * Gives the calling thread a new network namespace, then brings up its loopback interface, which
 * starts down.
 */
#include "own_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "sysutil/unique_fd.h"

namespace kalvoran::bench {

bool UseOwnNetwork() {
  const char* host = std::getenv("KALVORAN_BENCH_HOST_NETWORK");
  if ((host != nullptr && std::strcmp(host, "1") == 0) || ::unshare(CLONE_NEWNET) != 0) {
    return false;
  }
  // Opened only after unshare: a socket stays in the namespace it was created in, and the ioctls
  // act there.
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  if (!fd.Valid() || ::ioctl(fd.Get(), SIOCGIFFLAGS, &loopback) != 0) {
    return false;
  }
  // Adds to the flags just read, since SIOCSIFFLAGS sets the whole word.
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  return ::ioctl(fd.Get(), SIOCSIFFLAGS, &loopback) == 0;
}

}  // namespace kalvoran::bench
