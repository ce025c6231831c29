/*
 * Checks the messages between the window and its helper at two levels. Requests and answers built
 * by the encoders must decode to what went in, and CBOR built or altered by hand must be refused.
 * SampleSnapshot feeds both kinds of test: one compares it after a round trip, the other damages
 * it by index, so its order matters. The last test leaves message contents aside and checks the
 * length-prefixed frames that carry them over a socket pair.
 */
#include "privileged/helper_messages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "privileged/message_frames.h"
#include "support/fake_endpoint_source.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

using testing::Tcp;
using testing::Udp;
using Json = nlohmann::json;

// Builds messages the encoders would not, such as one with a missing or extra field, while staying
// well-formed CBOR, so that a refusal comes from the decoder's own checks and not from the parser.
std::string Cbor(const Json& value) {
  std::string bytes;
  Json::to_cbor(value, bytes);
  return bytes;
}

// The refusal test edits this snapshot by position: process 1 is the hidden one and process 2 the
// daemon, namespaces 0 and 2 are the host and a container, and TCP row 2 has no byte counts. A
// change of order here changes what those cases break.
HelperSnapshot SampleSnapshot() {
  HelperSnapshot snapshot;
  snapshot.processIds = std::vector<uint32_t>{0, 1, 4242};
  snapshot.is64bitSystem = false;
  HelperProcessFacts kernel;
  kernel.pid = 0;
  kernel.sessionId = 0;
  HelperProcessFacts daemon;
  daemon.pid = 4242;
  daemon.probe = {ProcessPresence::kReadable, {123456789012ULL, 77}};
  // Paths are bytes: one that is not UTF-8 must come back unchanged.
  daemon.path = ProgramPath{"/usr/sbin/d\xff\xfe-mon", true};
  daemon.userName = "root";
  daemon.sessionId = 3;
  daemon.thirtyTwoBit = true;
  daemon.package.maintainer = "Maker \xc3\xa9";
  daemon.fileDate = "01-02-2024";
  daemon.unit = "ssh.service";
  HelperProcessFacts hidden;
  hidden.pid = 1;
  hidden.probe.presence = ProcessPresence::kHidden;
  hidden.baseName = "init";
  hidden.package.summary = "the first process";
  snapshot.processes = {kernel, hidden, daemon};
  // Inodes past 32 bits, byte counts past 32 bits, counts of zero and no counts at all: absent
  // counts must not come back as zero.
  snapshot.tcp.rows = {Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 4242),
                       Tcp(kTcpEstablished, "fe80::1%1", 22, "fe80::2%1", 5000, kUnknownOwner),
                       Tcp(kTcpEstablished, "10.0.0.1", 40000, "10.0.0.2", 443, 4242),
                       Tcp(kTcpTimeWait, "10.0.0.1", 40001, "10.0.0.2", 443, 0)};
  snapshot.tcp.rows[0].inode = 1001;
  snapshot.tcp.rows[0].traffic = SocketTraffic{0, 0};
  snapshot.tcp.rows[1].inode = 0x1'0000'0002ULL;
  snapshot.tcp.rows[1].traffic = SocketTraffic{0x5'0000'0001ULL, 7};
  snapshot.tcp.rows[2].inode = 1003;
  snapshot.tcp.rows[2].cookie = 0xFEDC'BA98'7654'3210ULL;
  snapshot.tcp.rows[2].netns = 4026532999;
  snapshot.tcp.rows[1].ipv6Only = true;
  snapshot.udp.rows = {Udp("::1", 53, 1), Udp("127.0.0.1", 5353, 4242)};
  snapshot.udp.rows[0].inode = 0xFFFF'FFFF'FFFF'FFFFULL;
  snapshot.udp.rows[0].ipv6Only = false;
  snapshot.udp.rows[1].netns = 4026532999;
  // A failure can accompany rows, so neither may displace the other on the way.
  snapshot.udp.failure = FetchFailure::kRetrieval;
  // The fields are pid, namespace inode, host flag, container name and unreadable flag. Two
  // processes share the host's inode. A host entry must have an empty name and a false last flag,
  // or the decoder refuses it. The container name is bytes like the path and need not be UTF-8.
  snapshot.namespaces = {{0, 4026531840, true, "", false},
                         {1, 4026531840, true, "", false},
                         {4242, 4026532999, false, "web-\xff", true}};
  return snapshot;
}

// A connection by its family and two ends.
TcpRow Ends(const char* local, uint16_t localPort, const char* remote, uint16_t remotePort) {
  return Tcp(0, local, localPort, remote, remotePort, 0);
}

TEST(HelperMessagesTest, EveryMessageComesBackAsItWasSent) {
  std::string error;
  // Several requests sit on the edge of what is allowed: the largest 32-bit pid with the largest
  // 64-bit start time, the largest port, and a namespace name of exactly kMaxNamespaceNameBytes,
  // which the refusal test exceeds by one. IPv6 ends must keep their zone, the 7 after the percent
  // sign.
  for (const HelperRequest& request :
       {HelperRequest{HelperRequestKind::kSnapshot}, HelperRequest{HelperRequestKind::kOwners, 17},
        HelperRequest{HelperRequestKind::kSnapshot, 0, 0, {}, NamespaceChoice::Parse("host")},
        HelperRequest{HelperRequestKind::kOwners, 17, 0, {}, NamespaceChoice::Parse("web-1")},
        HelperRequest{HelperRequestKind::kSnapshot,
                      0,
                      0,
                      {},
                      NamespaceChoice::Parse(std::string(kMaxNamespaceNameBytes, 'n'))},
        HelperRequest{HelperRequestKind::kKill, 4294967295u, 18446744073709551615ull},
        HelperRequest{HelperRequestKind::kClose, 0, 0, Ends("127.0.0.1", 80, "10.1.2.3", 65535)},
        HelperRequest{HelperRequestKind::kClose, 0, 0, Ends("fe80::1%7", 22, "fe80::2%7", 1)},
        HelperRequest{HelperRequestKind::kCloseAbility}}) {
    EXPECT_EQ(DecodeRequest(EncodeRequest(request), error), request) << error;
  }
  // What names the very socket travels with the ends; its byte counts do not.
  TcpRow full = Tcp(kTcpEstablished, "127.0.0.1", 80, "10.1.2.3", 65535, 4242);
  full.inode = 9;
  full.cookie = 0x1234'5678'9ABC'DEF0ULL;
  full.netns = 4026532999;
  full.traffic = SocketTraffic{1, 2};
  for (TcpRow row : {full, Tcp(kTcpEstablished, "fe80::1%7", 22, "fe80::2%7", 1, 3)}) {
    const std::optional<HelperRequest> close =
        DecodeRequest(EncodeRequest({HelperRequestKind::kClose, 0, 0, row}), error);
    ASSERT_TRUE(close) << error;
    row.traffic.reset();
    EXPECT_EQ(close->connection, row);
  }

  const HelperSnapshot sent = SampleSnapshot();
  const std::optional<HelperSnapshot> got = DecodeSnapshot(EncodeSnapshot(sent), error);
  ASSERT_TRUE(got) << error;
  EXPECT_EQ(got->processIds, sent.processIds);
  EXPECT_EQ(got->is64bitSystem, sent.is64bitSystem);
  EXPECT_EQ(got->processes, sent.processes);
  EXPECT_EQ(got->tcp.rows, sent.tcp.rows);
  EXPECT_EQ(got->tcp.failure, sent.tcp.failure);
  EXPECT_EQ(got->udp.rows, sent.udp.rows);
  EXPECT_EQ(got->udp.failure, sent.udp.failure);
  EXPECT_EQ(got->namespaces, sent.namespaces);

  // A default snapshot has no id list at all, which must not turn into an empty one; the TCP
  // failure must come through without any rows.
  HelperSnapshot unlisted;
  unlisted.tcp.failure = FetchFailure::kAllocation;
  const std::optional<HelperSnapshot> none = DecodeSnapshot(EncodeSnapshot(unlisted), error);
  ASSERT_TRUE(none) << error;
  EXPECT_FALSE(none->processIds);
  EXPECT_EQ(none->tcp.failure, FetchFailure::kAllocation);

  const std::optional<HelperOwners> owners =
      DecodeOwners(EncodeOwners({sent.tcp, sent.udp}), error);
  ASSERT_TRUE(owners) << error;
  EXPECT_EQ(owners->tcp.rows, sent.tcp.rows);
  EXPECT_EQ(owners->udp.rows, sent.udp.rows);

  for (const KillOutcome outcome :
       {KillOutcome::kEnded, KillOutcome::kHadEnded, KillOutcome::kStillRunning,
        KillOutcome::kProtected, KillOutcome::kFailed}) {
    EXPECT_EQ(DecodeKillResult(EncodeKillResult(outcome), error), outcome);
  }
  // The empty value is a close without failure. It must be stated in the answer, as an answer
  // without the field is refused further down.
  for (const std::optional<CloseFailure> failure :
       {std::optional<CloseFailure>{}, std::optional{CloseFailure::kNoPermission},
        std::optional{CloseFailure::kNotSupported}, std::optional{CloseFailure::kNotFound},
        std::optional{CloseFailure::kFailed}, std::optional{CloseFailure::kNotAConnection}}) {
    EXPECT_EQ(DecodeCloseResult(EncodeCloseResult({failure}), error), HelperCloseResult{failure});
  }
  // The two flags differ in each value, so swapping them would show.
  for (const CloseAbility ability : {CloseAbility{true, false}, CloseAbility{false, true}}) {
    EXPECT_EQ(DecodeCloseAbility(EncodeCloseAbility(ability), error), ability);
  }
}

// Only the bytes vary; the request around them is valid, so a refusal is about the connection
// itself. They go in as a binary value because a list is refused.
std::string Connection(std::vector<uint8_t> bytes) {
  return Cbor(Json{{"request", "close"}, {"connection", Json::binary(std::move(bytes))}});
}

// A family byte and `size` zero bytes of ends and what names the socket.
std::vector<uint8_t> IpEnds(uint8_t family, std::size_t size) {
  std::vector<uint8_t> bytes(1 + size, 0);
  bytes[0] = family;
  return bytes;
}

// The sizes of a close request's connection past its family byte.
constexpr std::size_t kIdentity = 2 * 4 + 3 * 8;
// The ends hold two 4-byte addresses and two 4-byte ports, 16 bytes, so this is 48 past the family
// byte; the IPv6 size is 48 + 32 = 80.
constexpr std::size_t kIpv4Connection = 16 + kIdentity;
constexpr std::size_t kIpv6Connection = 48 + kIdentity;

// IPv4 ends whose local port field reads 0x10000.
std::vector<uint8_t> PortPast16Bits() {
  std::vector<uint8_t> bytes = IpEnds(4, kIpv4Connection);
  // Index 7: the family byte, the 4-byte local address, then the third byte of the port field. The
  // low byte comes first, so this one counts 65536 and the port exceeds 65535 by one.
  bytes[1 + 4 + 2] = 1;
  return bytes;
}

// An IPv4 connection whose state is past the last TCP state.
std::vector<uint8_t> StatePastTheLast() {
  std::vector<uint8_t> bytes = IpEnds(4, kIpv4Connection);
  // The state comes right after the 16 bytes of ends with its low byte first, so one byte sets the
  // whole value.
  bytes[1 + 16] = kTcpDeleteTcb + 1;
  return bytes;
}

// A request must have the exact field names and types of its kind and nothing more; no value is
// converted to fit. A pid of 4294967296 would become 0 if cut to 32 bits, and 1.5 or true could
// become 1, so these must fail rather than name another process.
TEST(HelperMessagesTest, RequestsOtherThanOursAreRefused) {
  const std::string valid = EncodeRequest({HelperRequestKind::kKill, 5, 6});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() - 1)},
      {"trailing bytes", valid + '\0'},
      {"not CBOR", "\xff\xff\xff\xff"},
      {"oversized", Cbor(Json{{"request", std::string(kMaxRequestBytes, 'x')}})},
      {"not an object", Cbor(Json::array({"snapshot"}))},
      {"no request name", Cbor(Json{{"pid", 1}})},
      {"request name not a text", Cbor(Json{{"request", 3}})},
      {"unknown request", Cbor(Json{{"request", "open"}, {"path", "/etc/shadow"}})},
      {"unknown request, known shape", Cbor(Json{{"request", "Snapshot"}})},
      {"extra field", Cbor(Json{{"request", "snapshot"}, {"pid", 1}})},
      {"missing pid", Cbor(Json{{"request", "owners"}})},
      {"missing start time", Cbor(Json{{"request", "kill"}, {"pid", 1}, {"when", 2}})},
      {"pid as text", Cbor(Json{{"request", "owners"}, {"pid", "1"}})},
      {"negative pid", Cbor(Json{{"request", "owners"}, {"pid", -1}})},
      {"pid past 32 bits", Cbor(Json{{"request", "owners"}, {"pid", 4294967296ull}})},
      {"fractional pid", Cbor(Json{{"request", "owners"}, {"pid", 1.5}})},
      {"boolean pid", Cbor(Json{{"request", "owners"}, {"pid", true}})},
      {"negative start time", Cbor(Json{{"request", "kill"}, {"pid", 1}, {"startTime", -5}})},
      {"start time as a list",
       Cbor(Json{{"request", "kill"}, {"pid", 1}, {"startTime", Json::array({1})}})},
      {"deeply nested", std::string(200, '\x81') + '\x01'},
      {"snapshot without namespaces", Cbor(Json{{"request", "snapshot"}})},
      {"namespaces not a text", Cbor(Json{{"request", "snapshot"}, {"netns", 0}})},
      {"namespace name too long",
       Cbor(Json{{"request", "owners"},
                 {"pid", 1},
                 {"netns", std::string(kMaxNamespaceNameBytes + 1, 'n')}})},
      {"close without a connection", Cbor(Json{{"request", "close"}})},
      {"close with a pid", Cbor(Json{{"request", "close"}, {"pid", 1}})},
      {"connection as a list", Cbor(Json{{"request", "close"}, {"connection", Json::array({4})}})},
      {"connection empty", Connection({})},
      {"connection of no family", Connection(IpEnds(5, kIpv4Connection))},
      {"IPv4 connection cut short", Connection(IpEnds(4, kIpv4Connection - 1))},
      {"IPv4 connection too long", Connection(IpEnds(4, kIpv4Connection + 1))},
      {"IPv4 ends without the socket's identity", Connection(IpEnds(4, 16))},
      {"IPv4 connection sized as IPv6", Connection(IpEnds(4, kIpv6Connection))},
      {"IPv6 connection cut short", Connection(IpEnds(6, kIpv6Connection - 1))},
      {"port past 16 bits", Connection(PortPast16Bits())},
      {"state past the last", Connection(StatePastTheLast())},
      {"close ability with a field", Cbor(Json{{"request", "closeAbility"}, {"pid", 1}})},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(DecodeRequest(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(HelperMessagesTest, AnswersWithWrongFieldsAreRefused) {
  // Parsing the encoder's own output gives a known good tree, which each case then spoils in a
  // copy of its own.
  Json good = Json::from_cbor(EncodeSnapshot(SampleSnapshot()));
  const auto with = [&](auto change) {
    Json copy = good;
    change(copy);
    return Cbor(copy);
  };
  // Offsets into the packed rows: 107 - 17 - 17 = 73 is the count flag of TCP row 0, which means
  // nothing once set to 2. 3 * 107 - 17 - 1 = 303 is the last count byte of row 2, whose flag says
  // it has none, so a 1 there contradicts it. UDP rows are 50 bytes, and 2 * 50 - 1 = 99 is the
  // last byte of the second, its IPv6-only mark.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", EncodeSnapshot(SampleSnapshot()).substr(0, 40)},
      {"ids not a list", with([](Json& j) { j["processIds"] = 3; })},
      {"too many ids",
       with([](Json& j) { j["processIds"] = std::vector<int>(kMaxEnumeratedProcesses + 1, 1); })},
      {"presence out of range", with([](Json& j) { j["processes"][2]["probe"][0] = 3; })},
      {"user not a text", with([](Json& j) { j["processes"][2]["userName"] = 5; })},
      {"path without flag",
       with([](Json& j) { j["processes"][2]["path"] = Json::array({"/bin/x"}); })},
      {"oversized text", with([](Json& j) {
         j["processes"][2]["package"][0] = std::string(kMaxTextBytes + 1, 'c');
       })},
      {"missing process field", with([](Json& j) { j["processes"][2].erase("thirtyTwoBit"); })},
      {"an unknown process field in place of a known one", with([](Json& j) {
         // Erasing one field and adding another keeps the number of fields the same, so a check of
         // the count alone would let this through.
         j["processes"][2].erase("thirtyTwoBit");
         j["processes"][2]["wow64"] = true;
       })},
      {"an extra process field", with([](Json& j) { j["processes"][2]["cpuShare"] = 3; })},
      {"32-bit flag as a number", with([](Json& j) { j["processes"][2]["thirtyTwoBit"] = 1; })},
      {"session past 32 bits",
       with([](Json& j) { j["processes"][2]["sessionId"] = 4294967296ull; })},
      {"probe short of its identity", with([](Json& j) { j["processes"][2]["probe"].erase(2); })},
      {"start time negative", with([](Json& j) { j["processes"][2]["probe"][1] = -1; })},
      {"package not a pair", with([](Json& j) { j["processes"][2]["package"] = "Maker"; })},
      {"summary not a text", with([](Json& j) { j["processes"][1]["package"][1] = 5; })},
      {"oversized summary", with([](Json& j) {
         j["processes"][1]["package"][1] = std::string(kMaxTextBytes + 1, 's');
       })},
      {"rows not a byte string", with([](Json& j) { j["tcp"]["rows"] = Json::array(); })},
      {"a row cut short", with([](Json& j) { j["tcp"]["rows"].get_binary().pop_back(); })},
      {"unknown family", with([](Json& j) { j["udp"]["rows"].get_binary()[0] = 5; })},
      {"unknown failure", with([](Json& j) { j["udp"]["failure"] = 2; })},
      // A TCP row is 107 bytes; its byte counts (a flag and two 8-byte counts) come before the
      // last 17, its cookie, namespace and IPv6-only mark.
      {"counts neither absent nor present",
       with([](Json& j) { j["tcp"]["rows"].get_binary()[107 - 17 - 17] = 2; })},
      {"absent counts that are not zero",
       with([](Json& j) { j["tcp"]["rows"].get_binary()[3 * 107 - 17 - 1] = 1; })},
      {"an IPv6-only mark of no meaning",
       with([](Json& j) { j["udp"]["rows"].get_binary()[2 * 50 - 1] = 3; })},
      {"namespaces missing", with([](Json& j) { j.erase("namespaces"); })},
      {"namespaces not a list", with([](Json& j) { j["namespaces"] = Json::object(); })},
      {"too many namespaces",
       with([](Json& j) { j["namespaces"] = Json(kMaxEnumeratedProcesses + 1, nullptr); })},
      {"namespace short of a field", with([](Json& j) { j["namespaces"][2].erase(4); })},
      {"namespace inode negative", with([](Json& j) { j["namespaces"][2][1] = -1; })},
      {"container not a text", with([](Json& j) { j["namespaces"][2][3] = 7; })},
      {"oversized container",
       with([](Json& j) { j["namespaces"][2][3] = std::string(kMaxTextBytes + 1, 'c'); })},
      {"host flag as a number", with([](Json& j) { j["namespaces"][0][2] = 1; })},
      {"the host named as a container", with([](Json& j) { j["namespaces"][0][3] = "web"; })},
      {"the host unreadable", with([](Json& j) { j["namespaces"][0][4] = true; })},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeSnapshot(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  EXPECT_FALSE(DecodeKillResult(Cbor(Json{{"killed", true}}), error));
  EXPECT_FALSE(DecodeKillResult(Cbor(Json{{"outcome", 5}}), error));
  // A snapshot is a valid message and has both socket tables too, yet one kind of answer must not
  // pass for another.
  EXPECT_FALSE(DecodeOwners(EncodeSnapshot(SampleSnapshot()), error));
  EXPECT_FALSE(DecodeCloseResult(Cbor(Json{{"failure", 5}}), error));
  EXPECT_FALSE(DecodeCloseResult(Cbor(Json{{"failure", "kFailed"}}), error));
  EXPECT_FALSE(DecodeCloseResult(Cbor(Json::object()), error));
  EXPECT_FALSE(DecodeCloseAbility(Cbor(Json{{"permitted", true}}), error));
  EXPECT_FALSE(DecodeCloseAbility(Cbor(Json{{"permitted", true}, {"supported", 1}}), error));
}

TEST(MessageFramesTest, FramesAreReadWholeAndBoundedBeforeReading) {
  // Feeds raw bytes to ReadFrame as they would arrive from the other side. The samples are at most
  // 9 bytes, which the socket buffers, so writing before reading does not block.
  const auto readAfterWriting = [](const std::string& raw, std::size_t maxBytes,
                                   std::string& message) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    UniqueFd reader(ends[0]);
    {
      // Closed at the end of this block, before the read: a frame cut short then meets the end of
      // the stream, where an open writer would leave ReadFrame waiting for the rest.
      UniqueFd writer(ends[1]);
      EXPECT_EQ(::write(writer.Get(), raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    }
    return ReadFrame(reader.Get(), maxBytes, message);
  };
  // A 4-byte length of 5, highest byte first, then the 5 bytes. The size 9 is given because the
  // text starts with a zero byte, where a plain C string would end.
  const std::string hello("\0\0\0\5hello", 9);
  // The limit applies to the body alone, so 5 lets `hello` through and 4 does not. The last case
  // announces 4294967295 bytes and sends none: kTooLong instead of kTruncated shows that the
  // length is judged before the body is read.
  const struct {
    const char* what;
    std::string raw;
    std::size_t maxBytes;
    FrameRead expected;
  } cases[] = {
      {"whole", hello, 5, FrameRead::kMessage},
      {"nothing", "", 5, FrameRead::kClosed},
      {"cut in the length", hello.substr(0, 3), 5, FrameRead::kTruncated},
      {"cut in the body", hello.substr(0, 7), 5, FrameRead::kTruncated},
      {"over the limit", hello, 4, FrameRead::kTooLong},
      {"length near 4 GiB", std::string("\xff\xff\xff\xff", 4), kMaxAnswerBytes,
       FrameRead::kTooLong},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(readAfterWriting(c.raw, c.maxBytes, message), c.expected) << c.what;
    if (c.expected == FrameRead::kMessage) {
      EXPECT_EQ(message, "hello");
    }
  }

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  UniqueFd a(ends[0]);
  UniqueFd b(ends[1]);
  ASSERT_TRUE(WriteFrame(a.Get(), "hello"));
  std::string message;
  ASSERT_EQ(ReadFrame(b.Get(), 5, message), FrameRead::kMessage);
  EXPECT_EQ(message, "hello");
  // Writing to a stream socket whose peer has closed raises SIGPIPE by default, which ends the
  // process, so getting past the next call is part of the test.
  b.Reset();
  // The other side is gone: a failed write, not a signal that ends the window.
  EXPECT_FALSE(WriteFrame(a.Get(), "hello"));
}

}  // namespace
}  // namespace kalvoran
