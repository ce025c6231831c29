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

std::string Cbor(const Json& value) {
  std::string bytes;
  Json::to_cbor(value, bytes);
  return bytes;
}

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
  daemon.wow64 = true;
  daemon.company = "Maker \xc3\xa9";
  daemon.fileDate = "01-02-2024";
  HelperProcessFacts hidden;
  hidden.pid = 1;
  hidden.probe.presence = ProcessPresence::kHidden;
  hidden.baseName = "init";
  snapshot.processes = {kernel, hidden, daemon};
  snapshot.tcp.rows = {Tcp(kTcpListen, "127.0.0.1", 8080, "0.0.0.0", 0, 4242),
                       Tcp(kTcpEstablished, "fe80::1%1", 22, "fe80::2%1", 5000, kUnknownOwner)};
  snapshot.udp.rows = {Udp("::1", 53, 1)};
  snapshot.udp.failure = FetchFailure::kRetrieval;
  return snapshot;
}

TEST(HelperMessagesTest, EveryMessageComesBackAsItWasSent) {
  std::string error;
  for (const HelperRequest& request :
       {HelperRequest{HelperRequestKind::kSnapshot}, HelperRequest{HelperRequestKind::kOwners, 17},
        HelperRequest{HelperRequestKind::kKill, 4294967295u, 18446744073709551615ull}}) {
    EXPECT_EQ(DecodeRequest(EncodeRequest(request), error), request) << error;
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

  EXPECT_EQ(DecodeKillResult(EncodeKillResult(true), error), true);
  EXPECT_EQ(DecodeKillResult(EncodeKillResult(false), error), false);
}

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
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeRequest(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(HelperMessagesTest, AnswersWithWrongFieldsAreRefused) {
  Json good = Json::from_cbor(EncodeSnapshot(SampleSnapshot()));
  const auto with = [&](auto change) {
    Json copy = good;
    change(copy);
    return Cbor(copy);
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", EncodeSnapshot(SampleSnapshot()).substr(0, 40)},
      {"ids not a list", with([](Json& j) { j["processIds"] = 3; })},
      {"too many ids",
       with([](Json& j) { j["processIds"] = std::vector<int>(kMaxEnumeratedProcesses + 1, 1); })},
      {"presence out of range", with([](Json& j) { j["processes"][2]["presence"] = 3; })},
      {"user not a text", with([](Json& j) { j["processes"][2]["userName"] = 5; })},
      {"path without flag",
       with([](Json& j) { j["processes"][2]["path"] = Json::array({"/bin/x"}); })},
      {"oversized text",
       with([](Json& j) { j["processes"][2]["company"] = std::string(kMaxTextBytes + 1, 'c'); })},
      {"missing process field", with([](Json& j) { j["processes"][2].erase("wow64"); })},
      {"rows not a byte string", with([](Json& j) { j["tcp"]["rows"] = Json::array(); })},
      {"a row cut short", with([](Json& j) { j["tcp"]["rows"].get_binary().pop_back(); })},
      {"unknown family", with([](Json& j) { j["udp"]["rows"].get_binary()[0] = 5; })},
      {"unknown failure", with([](Json& j) { j["udp"]["failure"] = 2; })},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeSnapshot(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  EXPECT_FALSE(DecodeKillResult(Cbor(Json{{"killed", 1}}), error));
  EXPECT_FALSE(DecodeOwners(EncodeSnapshot(SampleSnapshot()), error));
}

TEST(MessageFramesTest, FramesAreReadWholeAndBoundedBeforeReading) {
  const auto readAfterWriting = [](const std::string& raw, std::size_t maxBytes,
                                   std::string& message) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    UniqueFd reader(ends[0]);
    {
      UniqueFd writer(ends[1]);
      EXPECT_EQ(::write(writer.Get(), raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    }
    return ReadFrame(reader.Get(), maxBytes, message);
  };
  const std::string hello("\0\0\0\5hello", 9);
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
  b.Reset();
  // The other side is gone: a failed write, not a signal that ends the window.
  EXPECT_FALSE(WriteFrame(a.Get(), "hello"));
}

}  // namespace
}  // namespace kalvoran
