#pragma once

#include <cstdint>
#include <tuple>

#include "tables/field_list.h"
#include "tables/port_tables.h"

namespace kalvoran {

// Where a socket's fact goes.
enum SocketFactPlace : uint32_t {
  kInTcpRows = 1u << 0,
  kInUdpRows = 1u << 1,
  // What names the very socket, for an act on it (the helper's close request carries these).
  kNamesSocket = 1u << 2,
  // An address of one family only: a socket named by its ends carries its own family's.
  kIpv4Address = 1u << 3,
  kIpv6Address = 1u << 4,
};
inline constexpr uint32_t kInRows = kInTcpRows | kInUdpRows;

// Every fact of a socket row, in the order it travels. A new per-socket fact is its member in
// SocketRow and its line here; the helper's wire and UdpRowOf follow from this list.
inline constexpr auto kSocketRowFields = std::tuple{
    Field{"family", &SocketRow::family, kInRows | kNamesSocket},
    Field{"localAddr", &SocketRow::localAddr, kInRows | kNamesSocket | kIpv4Address},
    Field{"localAddr6", &SocketRow::localAddr6, kInRows | kNamesSocket | kIpv6Address},
    Field{"localPort", &SocketRow::localPort, kInRows | kNamesSocket},
    Field{"remoteAddr", &SocketRow::remoteAddr, kInTcpRows | kNamesSocket | kIpv4Address},
    Field{"remoteAddr6", &SocketRow::remoteAddr6, kInTcpRows | kNamesSocket | kIpv6Address},
    Field{"remotePort", &SocketRow::remotePort, kInTcpRows | kNamesSocket},
    Field{"state", &SocketRow::state, kInTcpRows | kNamesSocket},
    Field{"owningPid", &SocketRow::owningPid, kInRows | kNamesSocket},
    Field{"inode", &SocketRow::inode, kInRows | kNamesSocket},
    Field{"traffic", &SocketRow::traffic, kInTcpRows},
    Field{"cookie", &SocketRow::cookie, kInTcpRows | kNamesSocket},
    Field{"netns", &SocketRow::netns, kInRows | kNamesSocket},
    Field{"ipv6Only", &SocketRow::ipv6Only, kInRows},
};

// The UDP table's row for a listed socket held by `owner`: the facts UDP rows keep.
inline UdpRow UdpRowOf(const SocketRow& socket, uint32_t owner) {
  UdpRow row;
  ForEachField(kSocketRowFields, [&](const auto& field) {
    if (field.GoesTo(kInUdpRows)) {
      row.*field.member = socket.*field.member;
    }
  });
  row.owningPid = owner;
  return row;
}

}  // namespace kalvoran
