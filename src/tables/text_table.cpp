/*
 * Sets a process row's three counts, leaving its other facts untouched.
 */
#include "tables/text_table.h"

namespace kalvoran {

void ProcessRow::SetCounts(uint32_t tcp, uint32_t udp, uint32_t connections) {
  facts.tcpCount = tcp;
  facts.udpCount = udp;
  facts.connectionCount = connections;
}

}  // namespace kalvoran
