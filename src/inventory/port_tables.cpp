/*
 * Turns the raw address, port and state fields of socket rows into numbers and texts, and defines
 * the order of the rows. The comparisons convert to host order first, so they sort by numeric
 * value.
 */
#include "inventory/port_tables.h"

#include <arpa/inet.h>

#include <tuple>

namespace kalvoran {

uint16_t PortNumber(uint32_t portField) {
  // On a little-endian machine port 80 is stored as 0x5000; the mask drops the upper 16 bits and
  // ntohs swaps the rest to 0x0050.
  return ntohs(static_cast<uint16_t>(portField & 0xFFFFu));
}

std::string PortText(uint32_t portField) {
  return std::to_string(PortNumber(portField));
}

std::string AddressText(uint32_t networkOrderAddress) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = networkOrderAddress;
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

const char* TcpStateName(uint32_t state) {
  switch (state) {
    case kTcpClosed:
      return "Closed";
    case kTcpSynSent:
      return "SYN Sent";
    case kTcpSynRcvd:
      return "SYN Rcvd";
    case kTcpEstablished:
      return "Established";
    case kTcpFinWait1:
    case kTcpFinWait2:
      return "FIN Waiting";
    case kTcpCloseWait:
      return "Close Wait";
    case kTcpClosing:
      return "Closing";
    case kTcpLastAck:
      return "Last ACK";
    default:
      return "Unknown";
  }
}

bool TcpRowLess(const TcpRow& a, const TcpRow& b) {
  return std::make_tuple(ntohl(a.localAddr), PortNumber(a.localPort), ntohl(a.remoteAddr),
                         PortNumber(a.remotePort), a.owningPid) <
         std::make_tuple(ntohl(b.localAddr), PortNumber(b.localPort), ntohl(b.remoteAddr),
                         PortNumber(b.remotePort), b.owningPid);
}

bool UdpRowLess(const UdpRow& a, const UdpRow& b) {
  return std::make_tuple(ntohl(a.localAddr), PortNumber(a.localPort), a.owningPid) <
         std::make_tuple(ntohl(b.localAddr), PortNumber(b.localPort), b.owningPid);
}

}  // namespace kalvoran
