/*
 * Finds out which source of socket data works before any is needed. The checks run from cheap to
 * thorough: opening a netlink socket or a table file, then asking for both protocols' tables, then
 * looking at the process's own stat entry. The first check that fails decides the result, so later
 * ones may assume the earlier passed.
 */
#include "platform/linux/startup_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include "platform/linux/proc_net.h"
#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

using TableSource = LinuxEndpointOptions::TableSource;

bool CanOpenNetlink() {
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  return fd.Valid();
}

// One readable table is enough here; CanReadTable later insists on both TCP and UDP.
bool CanOpenProcNet(const std::string& procRoot) {
  return ::access((procRoot + "/net/tcp").c_str(), R_OK) == 0 ||
         ::access((procRoot + "/net/udp").c_str(), R_OK) == 0;
}

bool CanReadTable(const LinuxEndpointOptions& options, SocketProtocol protocol) {
  if (options.tableSource != TableSource::kProcFiles) {
    // Asking for no state at all still goes through the kernel's checks (the diag module for
    // the protocol, the permission), and costs nothing on a machine with many sockets.
    const SocketDump dump =
        DumpSocketsByNetlink(protocol, IpFamily::kIpv4, {.states = 0, .byteCounts = false});
    if (dump.status == SocketDump::Status::kOk) {
      return true;
    }
    // Only a refusal leads on to the proc files, and only when the options do not insist on
    // netlink; another failure is final.
    if (dump.status != SocketDump::Status::kRefused ||
        options.tableSource == TableSource::kNetlink) {
      return false;
    }
  }
  return ReadProcNetTable(options.procRoot, protocol).status == SocketDump::Status::kOk;
}

}  // namespace

std::optional<StartupFailure> ProbeEndpointSources(const LinuxEndpointOptions& options) {
  const bool netlinkAllowed = options.tableSource != TableSource::kProcFiles;
  const bool procAllowed = options.tableSource != TableSource::kNetlink;
  // A source the options rule out is not even tried: with kNetlink, readable proc files do not
  // help.
  if (!(netlinkAllowed && CanOpenNetlink()) && !(procAllowed && CanOpenProcNet(options.procRoot))) {
    return StartupFailure::kNoSocketSource;
  }
  if (!CanReadTable(options, SocketProtocol::kTcp) ||
      !CanReadTable(options, SocketProtocol::kUdp)) {
    return StartupFailure::kNoSocketTables;
  }
  if (::access((options.procRoot + "/self/stat").c_str(), R_OK) != 0) {
    return StartupFailure::kNoProcessInfo;
  }
  return std::nullopt;
}

}  // namespace kalvoran
