#pragma once

#include <optional>

#include "inventory/endpoint_source.h"

namespace kalvoran {

// Reads each table once and hands the same copy to every later use, so that the statistics and
// the detail lists of one refresh describe one moment and the kernel is asked only once.
class SnapshotFetch final : public EndpointFetch {
 public:
  explicit SnapshotFetch(EndpointFetch& source) : source_(source) {}

  TcpTable FetchTcpTable() override {
    if (!tcp_) {
      tcp_ = source_.FetchTcpTable();
    }
    return *tcp_;
  }

  UdpTable FetchUdpTable() override {
    if (!udp_) {
      udp_ = source_.FetchUdpTable();
    }
    return *udp_;
  }

  std::vector<ProcessNamespace> FetchProcessNamespaces() override {
    return source_.FetchProcessNamespaces();
  }

 private:
  EndpointFetch& source_;
  std::optional<TcpTable> tcp_;
  std::optional<UdpTable> udp_;
};

}  // namespace kalvoran
