/*
 * Checks how raw table fields become port numbers, address texts and state names, and how TCP rows
 * are ordered. Ports and addresses are held in network byte order, so FieldFromBytes lays out test
 * values byte by byte in memory.
 */
#include "inventory/port_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/fake_endpoint_source.h"

namespace kalvoran {
namespace {

using testing::Tcp;

uint32_t FieldFromBytes(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  const unsigned char bytes[4] = {b0, b1, b2, b3};
  uint32_t field = 0;
  // Copying the bytes keeps their memory order on any machine; shifting them together would tie
  // the value to one byte order.
  std::memcpy(&field, bytes, sizeof field);
  return field;
}

TEST(PortTables, PortIsTheLowSixteenBitsInNetworkOrder) {
  EXPECT_EQ(PortNumber(FieldFromBytes(0x00, 0x50, 0x00, 0x00)), 80);
  // Only the first two bytes count: 0x00 and 0x50 give 0 * 256 + 80 = 80, whatever the other two
  // hold.
  EXPECT_EQ(PortNumber(FieldFromBytes(0x00, 0x50, 0xAB, 0xCD)), 80);
  EXPECT_EQ(PortNumber(FieldFromBytes(0xFF, 0xFF, 0x12, 0x34)), 65535);
  EXPECT_EQ(PortText(FieldFromBytes(0x01, 0xBB, 0xFF, 0xFF)), "443");
  EXPECT_EQ(PortText(0), "0");
}

TEST(PortTables, AddressIsDottedQuadOfNetworkOrder) {
  EXPECT_EQ(AddressText(FieldFromBytes(192, 168, 1, 10)), "192.168.1.10");
  EXPECT_EQ(AddressText(0), "0.0.0.0");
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
  // Codes without a name, up to the largest value, must give "Unknown" too.
  for (const auto& c : cases) {
    EXPECT_STREQ(TcpStateName(c.state), c.text) << c.state;
  }
}

TEST(PortTables, RowsOrderByNumbersNotBytes) {
  std::vector<TcpRow> rows = {
      Tcp(kTcpListen, "127.0.0.2", 80, "0.0.0.0", 0, 9),
      Tcp(kTcpListen, "10.0.0.1", 256, "0.0.0.0", 0, 9),
      Tcp(kTcpListen, "10.0.0.1", 255, "0.0.0.0", 0, 9),
      Tcp(kTcpEstablished, "10.0.0.1", 255, "1.2.3.4", 5, 8),
      Tcp(kTcpEstablished, "10.0.0.1", 255, "1.2.3.4", 5, 7),
  };
  std::sort(rows.begin(), rows.end(), TcpRowLess);
  // Port 255 is stored as 00 FF and 256 as 01 00, so comparing raw fields on a little-endian
  // machine would put 256 first. The address outranks the port, and the owner id settles rows that
  // are otherwise equal.
  EXPECT_EQ(PortNumber(rows[0].localPort), 255);
  EXPECT_EQ(rows[0].remoteAddr, 0u);
  EXPECT_EQ(rows[1].owningPid, 7u);
  EXPECT_EQ(rows[2].owningPid, 8u);
  EXPECT_EQ(PortNumber(rows[3].localPort), 256);
  EXPECT_EQ(AddressText(rows[4].localAddr), "127.0.0.2");
}

}  // namespace
}  // namespace kalvoran
