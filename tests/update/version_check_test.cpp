/*
 * Tests the update check in two layers and then as a whole. FindNewVersion is given document text
 * directly, which pins the search rules without a network; GetVersionDataFromServer fetches from
 * an HTTP server on the loopback, which records the request heads it receives. CheckForUpdates
 * joins fetch and search, and its empty optional covers an unchanged version, a document without a
 * usable entry and a failed request alike.
 */
#include "update/version_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "support/loopback_http_server.h"

namespace kalvoran {
namespace {

using testing::LoopbackHttpServer;

// Another product with version 1.0 stands first, so a search that took the first version tag would
// be caught. The version goes in as given, spaces and emptiness included.
std::string Document(const std::string& version) {
  return "<?xml version=\"1.0\"?><products><product><name>Other</name><version>1.0</version>"
         "</product><product><name>Kalvoran</name><version>" +
         version + "</version></product></products>";
}

// No value means nothing to report. That differs from an empty string, which is what an empty
// version tag yields.
struct DocumentCase {
  std::string document;
  std::optional<std::string> newVersion;
};

class PublishedVersion : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(PublishedVersion, FoundByTheSearchRules) {
  EXPECT_EQ(FindNewVersion(GetParam().document, "7.0"), GetParam().newVersion);
}

// Eight characters are the most that is found: 7.0.1234 passes and 7.0.12345 does not. The
// zero-byte case needs its explicit length, 8 for the name + 1 for the zero + 22 for the tagged
// version = 31; without it the string would end at the name and never hold the tag.
INSTANTIATE_TEST_SUITE_P(
    Documents, PublishedVersion,
    ::testing::Values(
        DocumentCase{Document("7.0"), std::nullopt}, DocumentCase{Document("7.1"), "7.1"},
        DocumentCase{Document("6.5"), "6.5"}, DocumentCase{Document("7.0 "), "7.0 "},
        DocumentCase{Document(""), ""},
        // The closing tag must begin within the 12 characters after the opening tag.
        DocumentCase{Document("7.0.1234"), "7.0.1234"},
        DocumentCase{Document("7.0.12345"), std::nullopt},
        // A tag before the name is passed over; the first tag after it counts, whoever's it is.
        DocumentCase{"<version>7.1</version> Kalvoran <version>7.0</version>", std::nullopt},
        DocumentCase{"Kalvoran</name></product><product><version>8.0</version>", "8.0"},
        // The name is matched exactly, case and all.
        DocumentCase{"KALVORAN <version>7.1</version>", std::nullopt},
        DocumentCase{"Kalvoran without a version tag", std::nullopt},
        // A zero byte ends the document.
        DocumentCase{std::string("Kalvoran\0<version>7.1</version>", 31), std::nullopt},
        DocumentCase{"Kalvoran <version>7.1", std::nullopt}));

TEST(PublishedVersion, OwnVersionComparesIgnoringCase) {
  EXPECT_EQ(FindNewVersion(Document("7.0RC"), "7.0rc"), std::nullopt);
  // The whole text is compared, so a suffix makes a version new, and it is returned in the
  // document's own spelling.
  EXPECT_EQ(FindNewVersion(Document("7.0RC"), "7.0"), "7.0RC");
}

class VersionServerTest : public ::testing::Test {
 protected:
  // The check takes its proxy from the environment; these requests stay on the loopback.
  void SetUp() override { ::setenv("no_proxy", "*", 1); }

  // Takes the port from the running server, so the server must be built first. Fields not named
  // here, such as stallTime, keep their defaults.
  static VersionServer Loopback(const LoopbackHttpServer& server) {
    return VersionServer{"127.0.0.1", server.Port()};
  }
};

TEST_F(VersionServerTest, RequestIsTheVersionCheckGet) {
  const LoopbackHttpServer server({"HTTP/1.1 200 OK", Document("7.1")});
  EXPECT_EQ(GetVersionDataFromServer(Loopback(server)), Document("7.1"));

  const std::vector<std::string> heads = server.RequestHeads();
  // Stops the test before front() is called on an empty vector.
  ASSERT_EQ(heads.size(), 1u);
  const std::string& head = heads.front();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(head.rfind("GET /product_versions.xml HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("\r\nUser-Agent: Software Verion Checker\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nPragma: no-cache\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
  // The line break and the colon limit this to the Accept header itself; an Accept-Encoding line
  // would not match.
  EXPECT_EQ(head.find("\r\nAccept:"), std::string::npos);
}

struct ServerCase {
  std::string statusLine;
  std::string body;
  std::optional<std::string> newVersion;
};

// WithParamInterface adds GetParam to the plain fixture, which still supplies SetUp and Loopback.
class VersionCheckAgainstServer : public VersionServerTest,
                                  public ::testing::WithParamInterface<ServerCase> {};

TEST_P(VersionCheckAgainstServer, CheckForUpdates) {
  const LoopbackHttpServer server({GetParam().statusLine, GetParam().body});
  // No version is passed in, so the expected values depend on the program's own version being 7.0.
  // Any change to it must be carried into this table.
  EXPECT_EQ(CheckForUpdates(Loopback(server)), GetParam().newVersion);
}

// The 404 answer gives nothing because its body lacks the product name, and 123456789 gives
// nothing because nine characters are one too many.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionCheckAgainstServer,
    ::testing::Values(ServerCase{"HTTP/1.1 200 OK", Document("7.0"), std::nullopt},
                      ServerCase{"HTTP/1.1 200 OK", Document("7.1"), "7.1"},
                      ServerCase{"HTTP/1.1 200 OK", Document("6.5"), "6.5"},
                      ServerCase{"HTTP/1.1 200 OK", Document("7.0 "), "7.0 "},
                      ServerCase{"HTTP/1.1 200 OK", Document("123456789"), std::nullopt},
                      ServerCase{"HTTP/1.1 404 Not Found", "<html><body>Not Found</body></html>",
                                 std::nullopt},
                      // The status code is not looked at: a document is a document.
                      ServerCase{"HTTP/1.1 500 Internal Server Error", Document("7.2"), "7.2"},
                      ServerCase{"HTTP/1.1 200 OK", "", std::nullopt}));

TEST_F(VersionServerTest, DocumentOfExactlyTheLimitIsKeptWhole) {
  std::string body = Document("7.1");
  // The padding follows the closing tag, so the document reaches the limit without any change to
  // its entry.
  body.resize(kVersionDataMax, ' ');
  const LoopbackHttpServer server({"HTTP/1.1 200 OK", body});
  EXPECT_EQ(GetVersionDataFromServer(Loopback(server)), body);
}

TEST_F(VersionServerTest, LongerDocumentIsCutBeforeThePieceThatWouldPassTheLimit) {
  // The only entry of the product straddles the limit, so what is kept cannot hold it.
  std::string body(kVersionDataMax - 10, ' ');
  // Starts ten bytes before the limit, so at most "<?xml vers" of this document can be kept.
  body += Document("7.1");
  body.resize(250000, ' ');
  const LoopbackHttpServer server({"HTTP/1.1 200 OK", body});

  const std::string kept = GetVersionDataFromServer(Loopback(server));
  // The exact length depends on how the data is split on arrival, so only the bounds and the match
  // with the start of the body are checked.
  EXPECT_LE(kept.size(), kVersionDataMax);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept, body.substr(0, kept.size()));
  EXPECT_EQ(CheckForUpdates(Loopback(server)), std::nullopt);
}

TEST_F(VersionServerTest, ServerThatNeverAnswersDoesNotHoldTheCheck) {
  std::optional<LoopbackHttpServer> server(
      std::in_place, LoopbackHttpServer::Response{.statusLine = {}, .stall = true});
  VersionServer stalled = Loopback(*server);
  stalled.stallTime = std::chrono::seconds(1);
  // The async policy matters: a deferred call would not start during wait_for, which would then
  // never report ready.
  auto check = std::async(std::launch::async, [stalled] { return CheckForUpdates(stalled); });
  // Far beyond the one second it is given; a check held for good fails here instead of hanging.
  const bool ended = check.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Must not be an ASSERT: returning here would destroy the future first, and its destructor waits
  // for the check while the server is still up.
  EXPECT_TRUE(ended);
  EXPECT_EQ(server->RequestHeads().size(), 1u);
  // Ends the server before get(), which blocks until the check is done; the optional exists to
  // allow this.
  server.reset();
  EXPECT_EQ(check.get(), std::nullopt);
}

TEST_F(VersionServerTest, FollowsAtMostThreeRedirects) {
  const LoopbackHttpServer published({"HTTP/1.1 200 OK", Document("7.1")});
  const LoopbackHttpServer moved({"HTTP/1.1 301 Moved Permanently", "moved",
                                  "Location: http://127.0.0.1:" + std::to_string(published.Port()) +
                                      "/product_versions.xml\r\n"});
  EXPECT_EQ(CheckForUpdates(Loopback(moved)), "7.1");
  EXPECT_EQ(published.RequestHeads().size(), 1u);

  const LoopbackHttpServer circle(
      {"HTTP/1.1 302 Found", Document("7.2"), "Location: /product_versions.xml\r\n"});
  // Every redirect carries a document with 7.2, so an empty result shows that the body of the last
  // one is not searched once the redirects run out.
  EXPECT_EQ(CheckForUpdates(Loopback(circle)), std::nullopt);
  EXPECT_EQ(circle.RequestHeads().size(), 4u);  // the request and three redirects
}

TEST_F(VersionServerTest, NoServerGivesNothing) {
  std::uint16_t closedPort = 0;
  {
    // Started only to learn a port; leaving the block ends the server, so the requests below find
    // no listener there.
    const LoopbackHttpServer server({});
    closedPort = server.Port();
  }
  EXPECT_EQ(GetVersionDataFromServer({"127.0.0.1", closedPort}), "");
  EXPECT_EQ(CheckForUpdates({"127.0.0.1", closedPort}), std::nullopt);
}

}  // namespace
}  // namespace kalvoran
