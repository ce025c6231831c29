#include "privileged/helper_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "privileged/helper_backed_sources.h"
#include "privileged/message_frames.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"
#include "support/fake_process_terminator.h"
#include "support/recording_closer.h"

namespace kalvoran {
namespace {

using std::chrono::milliseconds;

// Deadlines short enough for a test, the first answer's included.
HelperDeadlines Short(milliseconds each) {
  return {each, each, each, each, each, each};
}

// A helper that reads requests but answers with `reply` at most, then nothing.
struct SilentHelper {
  SilentHelper() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    window = UniqueFd(ends[0]);
    helper = UniqueFd(ends[1]);
  }
  // Blocks until the window's next request has come; its bytes.
  std::string Request() {
    std::string request;
    EXPECT_EQ(ReadFrame(helper.Get(), kMaxRequestBytes, request), FrameRead::kMessage);
    return request;
  }
  UniqueFd window;
  UniqueFd helper;
};

TEST(HelperConnectionTest, AHelperThatDoesNotAnswerInTimeIsEndedAndLetGo) {
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"no answer at all", ""},
      {"half a length", std::string("\0\0", 2)},
      {"half an answer", std::string("\0\0\0\x10", 4) + "abc"},
  };
  for (const auto& c : cases) {
    SilentHelper silent;
    std::optional<bool> letGoAnswering;
    HelperConnection connection(
        std::move(silent.window), [&](bool answering) { letGoAnswering = answering; },
        Short(milliseconds{100}));
    std::future<std::string> request = std::async(std::launch::async, [&] {
      std::string bytes = silent.Request();
      EXPECT_EQ(::write(silent.helper.Get(), c.reply.data(), c.reply.size()),
                static_cast<ssize_t>(c.reply.size()));
      return bytes;
    });
    EXPECT_FALSE(connection.Snapshot({})) << c.what;
    EXPECT_FALSE(request.get().empty()) << c.what;
    EXPECT_TRUE(connection.Ended()) << c.what;
    EXPECT_TRUE(connection.StoppedAnswering()) << c.what;
    // Let go at once, without waiting for it, and our end is closed.
    EXPECT_EQ(letGoAnswering, false) << c.what;
    char byte = 0;
    EXPECT_EQ(::read(silent.helper.Get(), &byte, 1), 0) << c.what;
    // Nothing more is asked of it.
    EXPECT_FALSE(connection.Kill(4242, 9)) << c.what;
    EXPECT_FALSE(connection.ProbeClose()) << c.what;
  }
}

TEST(HelperConnectionTest, ARequestBehindAHungOneGivesUpWithoutEndingTheHelper) {
  SilentHelper silent;
  HelperDeadlines deadlines = Short(milliseconds{50});
  deadlines.snapshot = milliseconds{500};
  deadlines.firstAnswer = milliseconds{0};
  HelperConnection connection(std::move(silent.window), {}, deadlines);
  std::future<bool> snapshot =
      std::async(std::launch::async, [&] { return connection.Snapshot({}).has_value(); });
  // The snapshot holds the line once its request has come.
  silent.Request();
  EXPECT_FALSE(connection.Kill(4242, 9));
  EXPECT_FALSE(connection.Ended());
  EXPECT_FALSE(snapshot.get());
  EXPECT_TRUE(connection.StoppedAnswering());
}

TEST(HelperConnectionTest, TheFirstAnswerMayWaitForThePassword) {
  SilentHelper silent;
  HelperDeadlines deadlines = Short(milliseconds{20});
  deadlines.firstAnswer = milliseconds{5000};
  HelperConnection connection(std::move(silent.window), {}, deadlines);
  std::future<void> helper = std::async(std::launch::async, [&] {
    for (int answer = 0; answer < 2; ++answer) {
      silent.Request();
      if (answer == 0) {
        std::this_thread::sleep_for(milliseconds{200});
      }
      EXPECT_TRUE(WriteFrame(silent.helper.Get(), EncodeCloseAbility({true, true})));
    }
  });
  EXPECT_EQ(connection.ProbeClose(), (CloseAbility{true, true}));
  EXPECT_EQ(connection.ProbeClose(), (CloseAbility{true, true}));
  helper.get();
  EXPECT_FALSE(connection.Ended());
}

// The window's menu asks whether connections can be closed on its own thread: that is answered
// from the helper's first snapshot, and a hung helper leaves the window its own view and says
// why.
TEST(HelperConnectionTest, TheSourcesNeverAskTheHelperOnTheWindowsBehalfAndSayWhenItHung) {
  SilentHelper silent;
  auto own = std::make_shared<testing::RecordingCloser>();
  own->ability = {false, true};
  auto processes = std::make_shared<testing::FakeProcessSource>();
  HelperBackedSources sources(std::make_shared<testing::FakeEndpointSource>(), processes,
                              std::make_shared<testing::FakeProcessTerminator>(), own);
  sources.Attach(std::make_shared<HelperConnection>(std::move(silent.window), nullptr,
                                                    Short(milliseconds{100})));
  std::future<void> helper = std::async(std::launch::async, [&] {
    silent.Request();
    HelperSnapshot listed;
    listed.processIds.emplace();
    EXPECT_TRUE(WriteFrame(silent.helper.Get(), EncodeSnapshot(listed)));
    silent.Request();
    EXPECT_TRUE(WriteFrame(silent.helper.Get(), EncodeCloseAbility({true, true})));
    // Hangs over the next snapshot.
    silent.Request();
  });
  ASSERT_TRUE(sources.RunningProcessIds());
  EXPECT_EQ(sources.Probe(), (CloseAbility{true, true}));
  EXPECT_EQ(sources.State(), HelperState::kRunning);
  EXPECT_EQ(sources.RunningProcessIds(), processes->RunningProcessIds());
  helper.get();
  EXPECT_EQ(sources.State(), HelperState::kStoppedAnswering);
  EXPECT_EQ(sources.Probe(), own->ability);
}

}  // namespace
}  // namespace kalvoran
