/*
 * Pins down how socket rows are shown and ordered. Ports and IPv4 addresses sit in 32-bit fields
 * as network-order bytes, so the tests build single fields byte by byte and let the Tcp and Udp
 * helpers make whole rows from text. They check the text for single values first, then the order
 * given by TcpRowLess and UdpRowLess, then SortTcpRows against that order, and last the copy from
 * a socket row to a UDP row.
 */
#include "tables/port_tables.h"

#include <net/if.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "support/fake_endpoint_source.h"
#include "tables/socket_row_fields.h"

namespace kalvoran {
namespace {

using testing::Tcp;

// Copies the bytes in memory order, so a field has the same layout whatever the byte order of the
// machine running the test.
uint32_t FieldFromBytes(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  const unsigned char bytes[4] = {b0, b1, b2, b3};
  uint32_t field = 0;
  std::memcpy(&field, bytes, sizeof field);
  return field;
}

TEST(PortTables, PortIsTheLowSixteenBitsInNetworkOrder) {
  EXPECT_EQ(PortNumber(FieldFromBytes(0x00, 0x50, 0x00, 0x00)), 80);
  // The last two bytes are not part of the port: 0x00 0x50 is 80 whatever follows, and below 0x01
  // 0xBB is 256 + 187 = 443.
  EXPECT_EQ(PortNumber(FieldFromBytes(0x00, 0x50, 0xAB, 0xCD)), 80);
  EXPECT_EQ(PortNumber(FieldFromBytes(0xFF, 0xFF, 0x12, 0x34)), 65535);
  EXPECT_EQ(PortText(FieldFromBytes(0x01, 0xBB, 0xFF, 0xFF)), "443");
  EXPECT_EQ(PortText(0), "0");
}

TEST(PortTables, AddressIsDottedQuadOfNetworkOrder) {
  EXPECT_EQ(AddressText(FieldFromBytes(192, 168, 1, 10)), "192.168.1.10");
  EXPECT_EQ(AddressText(0), "0.0.0.0");
}

TEST(PortTables, Ipv6TextIsShortestFormWithScopeOnlyWhereItMatters) {
  // Index 0 means no interface, so the test stops here if "lo" is absent instead of failing later
  // in the "%lo" cases.
  const uint32_t loopbackIndex = if_nametoindex("lo");
  ASSERT_NE(loopbackIndex, 0u);
  // Sets the scope after parsing, so the table can pair an address with a scope its text would not
  // carry, such as a global address with an interface.
  const auto withScope = [](const char* text, uint32_t scope) {
    Ipv6Address address = testing::Address6(text);
    address.scopeId = scope;
    return address;
  };
  const struct {
    Ipv6Address address;
    const char* text;
  } cases[] = {
      {withScope("::", 0), "::"},
      {withScope("::1", 0), "::1"},
      {withScope("2001:0db8:0000:0000:0001:0000:0000:0001", 0), "2001:db8::1:0:0:1"},
      {withScope("fe80::1", loopbackIndex), "fe80::1%lo"},
      {withScope("fe80::1", 0), "fe80::1"},
      {withScope("ff02::1", loopbackIndex), "ff02::1%lo"},
      {withScope("2001:db8::5", loopbackIndex), "2001:db8::5"},  // global: no scope shown
      {withScope("fe80::2", 999999), "fe80::2%999999"},          // interface gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ipv6AddressText(c.address), c.text);
  }
  EXPECT_EQ(LocalAddressText(Tcp(kTcpListen, "::1", 22, "::", 0, 1)), "::1");
  EXPECT_EQ(RemoteAddressText(Tcp(kTcpEstablished, "::1", 22, "fe80::9%lo", 5, 1)), "fe80::9%lo");
  EXPECT_EQ(LocalAddressText(testing::Udp("::", 53, 1)), "::");
  EXPECT_EQ(LocalAddressText(testing::Udp("10.1.2.3", 53, 1)), "10.1.2.3");
}

TEST(PortTables, StateNames) {
  const struct {
    uint32_t state;
    const char* text;
  } cases[] = {
      {0, "Unknown"},    {1, "Closed"},      {2, "Unknown"},          {3, "SYN Sent"},
      {4, "SYN Rcvd"},   {5, "Established"}, {6, "FIN Waiting"},      {7, "FIN Waiting"},
      {8, "Close Wait"}, {9, "Closing"},     {10, "Last ACK"},        {11, "Unknown"},
      {12, "Unknown"},   {13, "Unknown"},    {0xFFFFFFFF, "Unknown"},
  };
  for (const auto& c : cases) {
    // Compares the characters; EXPECT_EQ on two C strings would compare their pointers.
    EXPECT_STREQ(TcpStateName(c.state), c.text) << c.state;
  }
}

// Read raw on a little-endian machine, port 255 is 65280 and port 256 is 1, so comparing the
// stored fields directly would put 256 first.
TEST(PortTables, RowsOrderByNumbersNotBytes) {
  std::vector<TcpRow> rows = {
      Tcp(kTcpListen, "127.0.0.2", 80, "0.0.0.0", 0, 9),
      Tcp(kTcpListen, "10.0.0.1", 256, "0.0.0.0", 0, 9),
      Tcp(kTcpListen, "10.0.0.1", 255, "0.0.0.0", 0, 9),
      Tcp(kTcpEstablished, "10.0.0.1", 255, "1.2.3.4", 5, 8),
      Tcp(kTcpEstablished, "10.0.0.1", 255, "1.2.3.4", 5, 7),
  };
  std::sort(rows.begin(), rows.end(), TcpRowLess);
  EXPECT_EQ(PortNumber(rows[0].localPort), 255);
  EXPECT_EQ(rows[0].remoteAddr, 0u);
  EXPECT_EQ(rows[1].owningPid, 7u);
  EXPECT_EQ(rows[2].owningPid, 8u);
  EXPECT_EQ(PortNumber(rows[3].localPort), 256);
  EXPECT_EQ(AddressText(rows[4].localAddr), "127.0.0.2");
}

TEST(PortTables, Ipv4RowsComeFirstThenIpv6ByAddressValue) {
  std::vector<TcpRow> rows = {
      Tcp(kTcpListen, "fe80::1", 22, "::", 0, 1),
      Tcp(kTcpListen, "::1", 80, "::", 0, 1),
      Tcp(kTcpListen, "255.255.255.255", 22, "0.0.0.0", 0, 1),
      Tcp(kTcpListen, "::1", 22, "::", 0, 1),
      Tcp(kTcpListen, "::", 443, "::", 0, 1),
  };
  std::sort(rows.begin(), rows.end(), TcpRowLess);
  std::vector<std::string> order;
  for (const TcpRow& row : rows) {
    order.push_back(LocalAddressText(row) + " " + PortText(row.localPort));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"255.255.255.255 22", ":: 443", "::1 22", "::1 80",
                                             "fe80::1 22"}));

  std::vector<UdpRow> udp = {testing::Udp("::1", 53, 1), testing::Udp("10.0.0.1", 53, 1),
                             testing::Udp("::", 53, 1)};
  std::sort(udp.begin(), udp.end(), UdpRowLess);
  EXPECT_EQ(LocalAddressText(udp[0]), "10.0.0.1");
  EXPECT_EQ(LocalAddressText(udp[1]), "::");
  EXPECT_EQ(LocalAddressText(udp[2]), "::1");
}

// Each family can yield 3 * 3 * 2 * 2 * 3 = 108 combinations, so 600 rows over at most 216 of them
// must repeat some.
TEST(PortTables, SortingAWholeTableGivesTheRowOrder) {
  // Few distinct values, so that rows tie on some fields and on all of them.
  std::mt19937 random(7);
  const auto pick = [&random](std::initializer_list<const char*> texts) {
    return *(texts.begin() + random() % texts.size());
  };
  std::vector<TcpRow> rows;
  for (int i = 0; i < 600; ++i) {
    const bool ipv6 = random() % 3 == 0;
    TcpRow row = ipv6 ? Tcp(kTcpEstablished, pick({"::1", "fe80::1", "::"}), random() % 3 + 255,
                            pick({"::1", "::"}), random() % 2 + 1, random() % 3)
                      : Tcp(kTcpEstablished, pick({"127.0.0.1", "10.0.0.1", "255.0.0.1"}),
                            random() % 3 + 255, pick({"1.2.3.4", "0.0.0.0"}), random() % 2 + 1,
                            random() % 3);
    // Numbers the rows, so that those which drew the same values can still be told apart.
    row.inode = static_cast<uint64_t>(i);
    rows.push_back(row);
  }
  std::vector<TcpRow> sorted = rows;
  SortTcpRows(sorted);
  // Order alone would also hold for a table that had lost or doubled rows, so the second check
  // compares the contents and the count with the unsorted copy.
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), TcpRowLess));
  EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), rows.begin(), rows.end()));
}

TEST(PortTables, AUdpRowKeepsTheFactsUdpRowsShowAndItsHolder) {
  // Made with pid 0, so the 42 in the result can only come from the second argument of UdpRowOf.
  SocketRow socket = Tcp(kTcpEstablished, "fe80::1%1", 53, "fe80::2%1", 5000, 0);
  socket.inode = 7;
  socket.traffic = SocketTraffic{1, 2};
  socket.cookie = 9;
  socket.netns = 4026532999;
  socket.ipv6Only = true;

  UdpRow expected = testing::Udp("fe80::1%1", 53, 42);
  expected.inode = 7;
  expected.netns = 4026532999;
  expected.ipv6Only = true;
  // A connected UDP socket's peer, and what only TCP sockets have, stay out of the UDP table.
  EXPECT_EQ(UdpRowOf(socket, 42), expected);
}

}  // namespace
}  // namespace kalvoran
