/*
 * Wraps another source's fetch so that TCP and UDP rows of an unwanted family are erased as each
 * table is read, while process namespaces pass through unchanged.
 */
#include "inventory/family_filter.h"

#include <algorithm>

namespace kalvoran {
namespace {

class FamilyFilterFetch final : public EndpointFetch {
 public:
  FamilyFilterFetch(std::unique_ptr<EndpointFetch> fetch, FamilyChoice keep)
      : fetch_(std::move(fetch)), keep_(keep) {}

  TcpTable FetchTcpTable() override { return Filtered(fetch_->FetchTcpTable()); }
  UdpTable FetchUdpTable() override { return Filtered(fetch_->FetchUdpTable()); }
  std::vector<ProcessNamespace> FetchProcessNamespaces() override {
    return fetch_->FetchProcessNamespaces();
  }

 private:
  template <typename Table>
  Table Filtered(Table table) const {
    // A dual-stack listener takes IPv4 as well, so an IPv4 view keeps it.
    std::erase_if(table.rows, [this](const auto& row) {
      // With IPv4 alone kept, an IPv6 row goes unless it takes IPv4 too; with IPv6 alone kept, the
      // second test is false and IPv4 rows go.
      return !keep_.Keeps(row.family) && !(keep_.ipv4 && TakesIpv4Too(row));
    });
    return table;
  }

  std::unique_ptr<EndpointFetch> fetch_;
  FamilyChoice keep_;
};

}  // namespace

std::unique_ptr<EndpointFetch> FamilyFilterSource::Begin(OwnerScope scope) {
  return std::make_unique<FamilyFilterFetch>(source_.Begin(scope), keep_);
}

}  // namespace kalvoran
