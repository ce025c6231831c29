/*
 * Puts what the kernel reports of a socket into the program's terms: its TCP state number, and the
 * family and addresses of an IPv6 row that carries IPv4.
 */
#include "platform/linux/kernel_socket.h"

namespace kalvoran {

uint32_t MapKernelTcpState(unsigned kernelState) {
  switch (kernelState) {
    case 1:  // ESTABLISHED
      return kTcpEstablished;
    case 2:  // SYN_SENT
      return kTcpSynSent;
    case 3:   // SYN_RECV
    case 12:  // NEW_SYN_RECV
      return kTcpSynRcvd;
    case 4:  // FIN_WAIT1
      return kTcpFinWait1;
    case 5:  // FIN_WAIT2
      return kTcpFinWait2;
    case 6:  // TIME_WAIT
      return kTcpTimeWait;
    case 7:  // CLOSE
      return kTcpClosed;
    case 8:  // CLOSE_WAIT
      return kTcpCloseWait;
    case 9:  // LAST_ACK
      return kTcpLastAck;
    case 10:  // LISTEN
      return kTcpListen;
    case 11:  // CLOSING
      return kTcpClosing;
    default:
      return 0;
  }
}

void FoldMappedIpv4(SocketRow& socket) {
  if (socket.family != IpFamily::kIpv6) {
    return;
  }
  const auto& local = socket.localAddr6.bytes;
  const auto& remote = socket.remoteAddr6.bytes;
  const bool localMapped = IsIpv4Mapped(local);
  const bool remoteMapped = IsIpv4Mapped(remote);
  if (!(localMapped || remoteMapped) || !(localMapped || IsUnspecified(local)) ||
      !(remoteMapped || IsUnspecified(remote))) {
    return;
  }
  socket.family = IpFamily::kIpv4;
  socket.ipv6Only.reset();
  // local and remote refer into the row itself, so the IPv4 addresses are taken before the IPv6
  // fields are cleared.
  socket.localAddr = localMapped ? MappedIpv4(local) : 0;
  socket.remoteAddr = remoteMapped ? MappedIpv4(remote) : 0;
  socket.localAddr6 = {};
  socket.remoteAddr6 = {};
}

}  // namespace kalvoran
