// Started by the live helper tests as an unprivileged user: reports who holds a listening TCP
// port as the window's sources see it, through the helper on descriptor 3 ("helper") or with
// its own rights alone ("own").
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "privileged/helper_backed_sources.h"

int main(int argc, char** argv) {
  using namespace kalvoran;
  if (argc != 3) {
    return 2;
  }
  const uint32_t port = static_cast<uint32_t>(std::atoi(argv[1]));
  LinuxProcessOptions options;
  options.dpkg.cacheDir.clear();
  HelperBackedSources sources(std::make_shared<LinuxEndpointSource>(),
                              std::make_shared<LinuxProcessSource>(options),
                              std::make_shared<PidfdTerminator>());
  if (std::string(argv[2]) == "helper") {
    sources.Attach(std::make_shared<HelperConnection>(UniqueFd(3)));
  }
  if (!sources.EnumProcesses()) {
    return 3;
  }
  for (const TcpRow& row : sources.Begin(OwnerScope::AllProcesses())->FetchTcpTable().rows) {
    if (IsListening(row) && PortNumber(row.localPort) == port) {
      const std::string user = sources.GetProcessUsername(row.owningPid).value_or("?");
      std::printf("owner=%u user=%s\n", row.owningPid, user.c_str());
    }
  }
  return sources.State() == HelperState::kEnded ? 4 : 0;
}
