#include "reports/address_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

using testing::Tcp;
using testing::Udp;

// Every address spelt as the lists spell it, one after another through one set of texts, so
// that a text reused from an earlier address (the same bytes on another interface, a longer
// IPv4 address before a shorter one) shows.
TEST(AddressTexts, SpellEveryAddressAsTheListsDo) {
  std::vector<TcpRow> rows = {
      Tcp(kTcpEstablished, "255.255.255.255", 1, "0.0.0.0", 2, 7),
      Tcp(kTcpEstablished, "10.0.0.1", 1, "192.168.100.20", 2, 7),
      Tcp(kTcpEstablished, "1.20.100.200", 1, "127.0.0.1", 2, 7),
      Tcp(kTcpEstablished, "::", 1, "::1", 2, 7),
      Tcp(kTcpEstablished, "2001:db8::1:0:0:1", 1, "2001:db8:0:0:1::1", 2, 7),
      Tcp(kTcpEstablished, "::ffff:1.2.3.4", 1, "::1.2.3.4", 2, 7),
      Tcp(kTcpEstablished, "fe80::1%lo", 1, "fe80::1", 2, 7),
      Tcp(kTcpEstablished, "ff02::1%lo", 1, "fe80::1%lo", 2, 7),
  };
  // The same link-local address on an interface that is gone: it is named by its number.
  rows.push_back(rows.back());
  rows.back().localAddr6.scopeId = 4000000;
  const std::vector<UdpRow> udp = {Udp("0.0.0.0", 53, 7), Udp("fe80::1%lo", 53, 7),
                                   Udp("127.0.0.53", 53, 7)};

  AddressTexts texts;
  for (const TcpRow& row : rows) {
    EXPECT_EQ(texts.Local(row), LocalAddressText(row));
    EXPECT_EQ(texts.Remote(row), RemoteAddressText(row));
  }
  for (const UdpRow& row : udp) {
    EXPECT_EQ(texts.Local(row), LocalAddressText(row));
  }
  EXPECT_EQ(texts.Local(rows.back()), "ff02::1%4000000");
}

}  // namespace
}  // namespace kalvoran
