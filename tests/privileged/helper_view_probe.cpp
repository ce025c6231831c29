// Started by the live helper tests as an unprivileged user: reports what the window's sources
// see, through the helper on descriptor 3 ("helper") or with its own rights alone ("own").
//   helper_view_probe own|helper listener PORT      who holds the listening TCP port
//   helper_view_probe own|helper namespace PID      the process's network namespace
//   helper_view_probe own|helper close LPORT RPORT  closes the loopback connection
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "platform/linux/socket_destroyer.h"
#include "privileged/helper_backed_sources.h"

namespace {

using namespace kalvoran;

uint32_t Number(const char* text) {
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

void ShowListener(HelperBackedSources& sources, EndpointFetch& fetch, uint32_t port) {
  for (const TcpRow& row : fetch.FetchTcpTable().rows) {
    if (IsListening(row) && PortNumber(row.localPort) == port) {
      const std::string user = sources.GetProcessUsername(row.owningPid).value_or("?");
      std::printf("owner=%u user=%s inode=%llu\n", row.owningPid, user.c_str(),
                  static_cast<unsigned long long>(row.inode));
    }
  }
}

void ShowNamespace(EndpointFetch& fetch, uint32_t pid) {
  fetch.FetchTcpTable();
  fetch.FetchUdpTable();
  for (const ProcessNamespace& entry : fetch.FetchProcessNamespaces()) {
    if (entry.pid == pid) {
      std::printf("netns=%llu host=%d container=%s unreadable=%d\n",
                  static_cast<unsigned long long>(entry.inode), entry.host ? 1 : 0,
                  entry.container.c_str(), entry.unreadable ? 1 : 0);
    }
  }
}

void CloseConnection(HelperBackedSources& sources, EndpointFetch& fetch, uint32_t localPort,
                     uint32_t remotePort) {
  // The connection as the window would close it: the row the look listed.
  TcpRow listed;
  for (const TcpRow& row : fetch.FetchTcpTable().rows) {
    if (PortNumber(row.localPort) == localPort && PortNumber(row.remotePort) == remotePort) {
      std::printf("received=%s\n",
                  row.traffic ? std::to_string(row.traffic->bytesReceived).c_str() : "none");
      listed = row;
    }
  }
  const CloseAbility ability = sources.Probe();
  std::printf("permitted=%d supported=%d\n", ability.permitted ? 1 : 0, ability.supported ? 1 : 0);
  const std::optional<CloseFailure> failure = sources.Close(listed);
  std::printf("close=%s\n", failure ? CloseFailureText(*failure).c_str() : "closed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return 2;
  }
  const std::string view = argv[1];
  const std::string what = argv[2];
  LinuxProcessOptions options;
  options.dpkg.cacheDir.clear();
  HelperBackedSources sources(
      std::make_shared<LinuxEndpointSource>(), std::make_shared<LinuxProcessSource>(options),
      std::make_shared<PidfdTerminator>(), std::make_shared<SocketDestroyer>());
  if (view == "helper") {
    sources.Attach(std::make_shared<HelperConnection>(UniqueFd(3)));
  }
  if (!sources.RunningProcessIds()) {
    return 3;
  }
  const std::unique_ptr<EndpointFetch> fetch = sources.Begin(OwnerScope::AllProcesses());
  if (what == "listener") {
    ShowListener(sources, *fetch, Number(argv[3]));
  } else if (what == "namespace") {
    ShowNamespace(*fetch, Number(argv[3]));
  } else if (what == "close" && argc == 5) {
    CloseConnection(sources, *fetch, Number(argv[3]), Number(argv[4]));
  } else {
    return 2;
  }
  return sources.State() == HelperState::kEnded ? 4 : 0;
}
