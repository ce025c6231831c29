#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tables/port_tables.h"
#include "tables/process_namespaces.h"

namespace kalvoran {

// Whose sockets an operation needs owners for. Finding the owners means reading every process's
// descriptor table, so an operation that cares about one process says so and pays for one.
struct OwnerScope {
  std::optional<uint32_t> onlyPid;

  static OwnerScope AllProcesses() { return {}; }
  static OwnerScope OnlyProcess(uint32_t pid) { return {pid}; }
};

// One operation's view of the endpoint tables: every fetch reads the kernel's table afresh, while
// the owners are looked up once for the whole operation. With a single-process scope, rows that
// process does not hold may carry kUnknownOwner instead of their real owner.
class EndpointFetch {
 public:
  virtual ~EndpointFetch() = default;
  virtual TcpTable FetchTcpTable() = 0;
  virtual UdpTable FetchUdpTable() = 0;
  // A table to read through once: a fetch that keeps its tables lends its own, any other reads
  // the table into `storage`. Tables run to many thousand rows, so a copy is worth saving.
  virtual const TcpTable& ReadTcpTable(TcpTable& storage) { return storage = FetchTcpTable(); }
  virtual const UdpTable& ReadUdpTable(UdpTable& storage) { return storage = FetchUdpTable(); }
  // The network namespace of every process the tables were read for, once both tables are
  // fetched. A source that knows of no namespaces names none: every process is the host's.
  virtual std::vector<ProcessNamespace> FetchProcessNamespaces() { return {}; }
};

class EndpointSource {
 public:
  virtual ~EndpointSource() = default;
  virtual std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) = 0;
  // Whether later fetches' TCP rows should carry the kernel's byte counts. Gathering them makes
  // every table read of a busy machine much slower, so a reader asks only while it shows them.
  // A source that has no counts to give ignores it.
  virtual void WantByteCounts(bool /*wanted*/) {}
};

}  // namespace kalvoran
