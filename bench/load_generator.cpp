// Puts a realistic socket load on this machine for the benchmarks: N processes, each holding M
// loopback sockets (listeners, established pairs, UDP sockets) plus connections it closed
// itself, left in time-wait. With --v6 P, P percent of every kind are IPv6 sockets on ::1.
// Prints "ready" once every process is set up and ends by itself after the given number of
// seconds (or when its parent goes), taking its children with it.
//
//   load_generator [--v6 PERCENT] PROCESSES SOCKETS_PER_PROCESS SECONDS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A loopback address of either family, port 0 (any).
sockaddr_storage Loopback(bool ipv6) {
  sockaddr_storage storage{};
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  return storage;
}

socklen_t LengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int Bound(int type, bool ipv6) {
  const sockaddr_storage address = Loopback(ipv6);
  const int fd = ::socket(address.ss_family, type, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), LengthOf(address)) != 0) {
    std::perror("bind");
    std::_Exit(1);
  }
  return fd;
}

int Listener(bool ipv6) {
  const int fd = Bound(SOCK_STREAM, ipv6);
  if (::listen(fd, 64) != 0) {
    std::perror("listener");
    std::_Exit(1);
  }
  return fd;
}

int ConnectTo(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    std::perror("connect");
    std::_Exit(1);
  }
  return fd;
}

// Spreads the IPv6 share evenly over the sockets of one kind: the i-th of them is IPv6 when the
// running share crosses a whole socket there.
bool IsIpv6(int index, int percent) {
  return (index + 1) * percent / 100 > index * percent / 100;
}

// One process's share: a fifth listeners, a fifth UDP, the rest established pairs, and a tenth
// more connections closed actively (time-wait rows owned by nobody). Every kind holds its share
// of IPv6 sockets; a connection is made to a listener of its own family.
[[noreturn]] void HoldSockets(int sockets, int ipv6Percent, int readyFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<int> held;
  const int listeners = sockets / 5 > 0 ? sockets / 5 : 1;
  const int udp = sockets / 5;
  const int pairs = (sockets - listeners - udp) / 2;
  // The first listener of each family takes the connections of that family.
  int target[2] = {-1, -1};
  for (int i = 0; i < listeners; ++i) {
    const bool ipv6 = IsIpv6(i, ipv6Percent);
    held.push_back(Listener(ipv6));
    if (target[ipv6] < 0) {
      target[ipv6] = held.back();
    }
  }
  const auto listenerFor = [&](int index) {
    const bool ipv6 = IsIpv6(index, ipv6Percent);
    if (target[ipv6] < 0) {  // too few listeners to have one of each family
      held.push_back(Listener(ipv6));
      target[ipv6] = held.back();
    }
    return target[ipv6];
  };
  for (int i = 0; i < udp; ++i) {
    held.push_back(Bound(SOCK_DGRAM, IsIpv6(i, ipv6Percent)));
  }
  for (int i = 0; i < pairs; ++i) {
    held.push_back(ConnectTo(listenerFor(i)));
    held.push_back(::accept(listenerFor(i), nullptr, nullptr));
  }
  for (int i = 0; i < sockets / 10; ++i) {
    const int client = ConnectTo(listenerFor(i));
    const int server = ::accept(listenerFor(i), nullptr, nullptr);
    ::close(client);
    char byte;
    (void)!::read(server, &byte, 1);
    ::close(server);
  }
  const char ready = 'r';
  (void)!::write(readyFd, &ready, 1);
  for (;;) {
    ::pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  int ipv6Percent = 0;
  if (argc == 6 && std::strcmp(argv[1], "--v6") == 0) {
    ipv6Percent = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 4 || ipv6Percent < 0 || ipv6Percent > 100) {
    std::fprintf(stderr, "usage: %s [--v6 PERCENT] PROCESSES SOCKETS_PER_PROCESS SECONDS\n",
                 argv[0]);
    return 2;
  }
  const int processes = std::atoi(argv[1]);
  const int sockets = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  ::setpgid(0, 0);

  int readyPipe[2];
  if (::pipe(readyPipe) != 0) {
    return 1;
  }
  for (int i = 0; i < processes; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(readyPipe[0]);
      HoldSockets(sockets, ipv6Percent, readyPipe[1]);
    }
    if (child < 0) {
      std::perror("fork");
      ::kill(0, SIGKILL);
    }
  }
  ::close(readyPipe[1]);
  for (int i = 0; i < processes; ++i) {
    char byte;
    if (::read(readyPipe[0], &byte, 1) != 1) {
      std::fprintf(stderr, "a load process failed\n");
      ::kill(0, SIGKILL);
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // The children die with us (parent-death signal); the alarm bounds our own life.
  ::alarm(static_cast<unsigned>(seconds));
  ::signal(SIGALRM, [](int) { std::_Exit(0); });
  ::signal(SIGTERM, [](int) { std::_Exit(0); });
  while (::wait(nullptr) > 0) {
  }
  return 0;
}
