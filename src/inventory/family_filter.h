#pragma once

#include <memory>

#include "seams/endpoint_source.h"

namespace kalvoran {

// Which address families a view of the tables keeps.
struct FamilyChoice {
  bool ipv4 = true;
  bool ipv6 = true;

  bool KeepsAll() const { return ipv4 && ipv6; }
  bool Keeps(IpFamily family) const { return family == IpFamily::kIpv4 ? ipv4 : ipv6; }
};

// The tables of another source with the rows of one family left out, as if the machine had
// none: counts, lists, searches and reports then describe the other family alone. An IPv6
// socket that takes IPv4 as well (dual stack) stays in an IPv4 view: it is reachable over IPv4.
class FamilyFilterSource final : public EndpointSource {
 public:
  FamilyFilterSource(EndpointSource& source, FamilyChoice keep) : source_(source), keep_(keep) {}
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;

 private:
  EndpointSource& source_;
  FamilyChoice keep_;
};

}  // namespace kalvoran
