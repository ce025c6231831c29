// Puts a realistic socket load on this machine for the benchmarks: N processes, each holding M
// loopback sockets (listeners, established pairs, UDP sockets) plus connections it closed
// itself, left in time-wait. Prints "ready" once every process is set up and ends by itself
// after the given number of seconds (or when its parent goes), taking its children with it.
//
//   load_generator PROCESSES SOCKETS_PER_PROCESS SECONDS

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
#include <vector>

namespace {

int Listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    std::perror("listener");
    std::_Exit(1);
  }
  return fd;
}

sockaddr_in LocalAddress(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

int ConnectTo(int listener) {
  const sockaddr_in address = LocalAddress(listener);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::_Exit(1);
  }
  return fd;
}

int UdpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// One process's share: a fifth listeners, a fifth UDP, the rest established pairs, and a tenth
// more connections closed actively (time-wait rows owned by nobody).
[[noreturn]] void HoldSockets(int sockets, int readyFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<int> held;
  const int listeners = sockets / 5 > 0 ? sockets / 5 : 1;
  const int udp = sockets / 5;
  const int pairs = (sockets - listeners - udp) / 2;
  for (int i = 0; i < listeners; ++i) {
    held.push_back(Listener());
  }
  for (int i = 0; i < udp; ++i) {
    held.push_back(UdpSocket());
  }
  for (int i = 0; i < pairs; ++i) {
    held.push_back(ConnectTo(held[0]));
    held.push_back(::accept(held[0], nullptr, nullptr));
  }
  for (int i = 0; i < sockets / 10; ++i) {
    const int client = ConnectTo(held[0]);
    const int server = ::accept(held[0], nullptr, nullptr);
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROCESSES SOCKETS_PER_PROCESS SECONDS\n", argv[0]);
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
      HoldSockets(sockets, readyPipe[1]);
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
