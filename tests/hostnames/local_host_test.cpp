/*
 * Checks how GetLocalHostName chooses the machine's name and its IPv4 and IPv6 addresses. The
 * first three tests pass in lookups built by Fixed, so their results do not depend on the network;
 * the last one asks the real machine.
 */
#include "hostnames/local_host.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

// The lambdas capture by value, so they stay usable after the arguments are gone. resolveIpv6
// keeps its default, which the IPv6 test relies on when it first expects an empty address6.
LocalHostLookups Fixed(std::optional<std::string> name,
                       std::optional<std::vector<std::string>> addresses) {
  LocalHostLookups lookups;
  lookups.readHostName = [name] { return name; };
  lookups.resolveIpv4 = [addresses](const std::string&) { return addresses; };
  return lookups;
}

TEST(LocalHost, FirstAddressThatIsNotTheWildcard) {
  // A missing list and an empty one both give an empty address. Without a name the result is
  // "Unknown", and the address stays empty even though the resolver would offer 10.0.0.1.
  const struct {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> addresses;
    LocalHostIdentity expected;
  } cases[] = {
      {"box",
       std::vector<std::string>{"0.0.0.0", "192.168.0.5", "10.0.0.1"},
       {"box", "192.168.0.5"}},
      {"box", std::vector<std::string>{"0.0.0.0"}, {"box", ""}},
      {"box", std::vector<std::string>{}, {"box", ""}},
      {"box", std::nullopt, {"box", ""}},
      {std::nullopt, std::vector<std::string>{"10.0.0.1"}, {"Unknown", ""}},
  };
  for (const auto& c : cases) {
    const LocalHostIdentity identity = GetLocalHostName(Fixed(c.name, c.addresses));
    EXPECT_EQ(identity.name, c.expected.name);
    EXPECT_EQ(identity.address, c.expected.address);
  }
}

TEST(LocalHost, FirstIpv6AddressThatIsNotTheUnspecifiedOne) {
  LocalHostLookups lookups = Fixed("box", std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(GetLocalHostName(lookups).address6, "");
  const struct {
    std::optional<std::vector<std::string>> addresses;
    const char* expected;
  } cases[] = {
      {std::vector<std::string>{"::", "2001:db8::5", "2001:db8::6"}, "2001:db8::5"},
      {std::vector<std::string>{"::"}, ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Captures the row by reference, which holds because the lookup is used only within the same
    // round.
    lookups.resolveIpv6 = [&c](const std::string&) { return c.addresses; };
    const LocalHostIdentity identity = GetLocalHostName(lookups);
    EXPECT_EQ(identity.address, "10.0.0.1");
    EXPECT_EQ(identity.address6, c.expected);
  }
}

TEST(LocalHost, LongNamesAreCut) {
  const LocalHostIdentity identity =
      GetLocalHostName(Fixed(std::string(300, 'n'), std::vector<std::string>{"10.0.0.1"}));
  EXPECT_EQ(identity.name.size(), kLocalHostTextLimit);
}

TEST(LocalHost, ThisMachineHasAName) {
  const LocalHostIdentity identity = GetLocalHostName();
  EXPECT_FALSE(identity.name.empty());
  EXPECT_NE(identity.name, "Unknown");
}

}  // namespace
}  // namespace kalvoran
