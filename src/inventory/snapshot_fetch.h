#pragma once

#include <optional>
#include <utility>

#include "seams/endpoint_source.h"

namespace kalvoran {

// Reads each table once and hands the same copy to every later use, so that the statistics and
// the detail lists of one refresh describe one moment and the kernel is asked only once.
class SnapshotFetch final : public EndpointFetch {
 public:
  explicit SnapshotFetch(EndpointFetch& source) : source_(source) {}

  TcpTable FetchTcpTable() override { return Tcp(); }
  UdpTable FetchUdpTable() override { return Udp(); }

  // Lent while this snapshot keeps them, until a Take.
  const TcpTable& ReadTcpTable(TcpTable&) override { return Tcp(); }
  const UdpTable& ReadUdpTable(UdpTable&) override { return Udp(); }

  // The tables themselves, for the last use: no copy is made, and this snapshot is empty after.
  TcpTable TakeTcpTable() {
    TcpTable table = tcp_ ? std::move(*tcp_) : source_.FetchTcpTable();
    tcp_.reset();
    return table;
  }
  UdpTable TakeUdpTable() {
    UdpTable table = udp_ ? std::move(*udp_) : source_.FetchUdpTable();
    udp_.reset();
    return table;
  }

  std::vector<ProcessNamespace> FetchProcessNamespaces() override {
    return source_.FetchProcessNamespaces();
  }

 private:
  const TcpTable& Tcp() {
    if (!tcp_) {
      tcp_ = source_.FetchTcpTable();
    }
    return *tcp_;
  }
  const UdpTable& Udp() {
    if (!udp_) {
      udp_ = source_.FetchUdpTable();
    }
    return *udp_;
  }

  EndpointFetch& source_;
  std::optional<TcpTable> tcp_;
  std::optional<UdpTable> udp_;
};

}  // namespace kalvoran
