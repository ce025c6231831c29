/*
 * Opens a window on fake sources and checks that its buttons, menu actions and list models stay in
 * step. The tests change the fakes, trigger an action or a live tick, wait for the window to
 * settle and then read the widgets back. The waits matter because fetches and kills finish after
 * the triggering call has returned. The last test collects Qt's log while rows change, so it puts
 * the message handler back before it judges what was logged.
 */
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "app/dialog_seams.h"
#include "expected_command_states.h"
#include "tables/text_table.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

using ::testing::IsEmpty;

class MainWindowActionsTest : public WindowTest {
 protected:
  void SelectPid(uint32_t pid) {
    // A negative row means the pid is not listed. The assertion then ends this helper but not the
    // calling test, which goes on with the earlier selection.
    const int row = RowOfPid(pid);
    ASSERT_GE(row, 0);
    ProcessList().SelectRow(row);
  }
};

// A button and the menu item of one command are one action: they are on and off together, in
// every state, and the button runs what the menu item runs.
TEST_F(MainWindowActionsTest, ButtonsFollowTheirActionInEveryState) {
  OpenWindow();
  struct Pair {
    const char* button;
    const char* action;
  };
  const Pair pairs[] = {
      {"IDC_BUTTON_REFRESH", "Refresh"}, {"IDC_BUTTON_PORT_SEARCH", "PortSearch"},
      {"IDC_BUTTON_KILL", "Kill"},       {"IDC_BUTTON_SCAN_ONLINE", "VirusTotal"},
      {"IDC_BUTTON_EXPORT", "Export"},   {"IDC_CHECK_SHOW_NET_PROCESS", "ShowNetworkOnly"}};
  const auto expectPairsAgree = [&](const char* step) {
    for (const Pair& pair : pairs) {
      EXPECT_EQ(Find<QAbstractButton>(pair.button).isEnabled(),
                ActionOf(*window, pair.action).isEnabled())
          << pair.button << " " << step;
    }
  };
  expectPairsAgree("refreshed");
  SelectPid(kWebServerPid);  // no file: no lookup
  expectPairsAgree("row without a file");
  EXPECT_FALSE(Find<QAbstractButton>("IDC_BUTTON_SCAN_ONLINE").isEnabled());
  SelectPid(kSshdPid);
  expectPairsAgree("row with a file");
  EXPECT_TRUE(Find<QAbstractButton>("IDC_BUTTON_SCAN_ONLINE").isEnabled());
  // Holding the fetches keeps the refresh from finishing, so the busy state lasts long enough to
  // be read. The release has to come before the wait, or the window would not become idle.
  endpoints->Hold();
  TriggerAction(*window, "Refresh");
  EXPECT_EQ(window->CurrentCommandStates(), kBusyStates);
  expectPairsAgree("busy");
  endpoints->Release();
  WaitForIdle();

  // The Kill button asks the question the menu item asks.
  SelectPid(kSshdPid);
  Find<QAbstractButton>("IDC_BUTTON_KILL").click();
  // With no answer queued the question counts as No, so it is the one text shown.
  EXPECT_THAT(MessageBoxes::TakeShownTexts(),
              ::testing::ElementsAre(
                  QStringLiteral("Are you sure you want to Kill the selected Process?")));
}

// The filter box and the Live button show their action's checked state, however it was changed.
TEST_F(MainWindowActionsTest, CheckedCommandsShowTheSameStateEverywhere) {
  OpenWindow();
  QCheckBox& filter = Find<QCheckBox>("IDC_CHECK_SHOW_NET_PROCESS");
  ASSERT_TRUE(filter.isChecked());
  TriggerAction(*window, "ShowNetworkOnly");
  WaitForIdle();
  EXPECT_FALSE(filter.isChecked());
  EXPECT_EQ(RowOfPid(kQuietPid) >= 0, true) << "every process is listed";
  filter.click();
  WaitForIdle();
  EXPECT_TRUE(ActionOf(*window, "ShowNetworkOnly").isChecked());
  EXPECT_LT(RowOfPid(kQuietPid), 0);

  // The Pause key toggles live refresh, as the button does.
  window->activateWindow();
  // Qt matches window shortcuts in the active window, and activation arrives from the window
  // system some time after it was asked for.
  ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
  QToolButton& live = Find<QToolButton>("IDC_BUTTON_LIVE");
  ASSERT_FALSE(live.isChecked());
  QTest::keyClick(window.get(), Qt::Key_Pause);
  EXPECT_TRUE(live.isChecked());
  EXPECT_TRUE(ActionOf(*window, "Live").isChecked());
  // The fake holds an optional, so a window that had not stated its wish would fail here too.
  EXPECT_EQ(endpoints->byteCountsWanted, true);
  live.click();
  EXPECT_FALSE(ActionOf(*window, "Live").isChecked());
  EXPECT_EQ(endpoints->byteCountsWanted, false);
}

// The process list's model keeps its contract through everything that changes its rows.
TEST_F(MainWindowActionsTest, TheListModelsKeepTheirContract) {
  // The handler must be a plain function pointer, so its lambda cannot capture and the list has to
  // be static. It is emptied because it outlives one run of the test.
  static std::vector<std::string> complaints;
  complaints.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        complaints.push_back(text.toStdString());
      });
  // In Warning mode the testers log to this category rather than abort, so a broken rule reaches
  // the handler as text.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.modeltest=true"));
  OpenWindow();
  const QAbstractItemModelTester processRows(
      ProcessList().model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  const QAbstractItemModelTester connectionRows(
      ConnectionsList().model(), QAbstractItemModelTester::FailureReportingMode::Warning);

  ActionOf(*window, "Live").setChecked(true);
  endpoints->Modify([](FakeEndpointSource& tables) {
    tables.tcpRows.push_back(Tcp(kTcpListen, "0.0.0.0", 8080, "0.0.0.0", 0, 500));
  });
  processes->Add({.pid = 500, .path = "/usr/bin/newcomer", .comm = "newcomer", .user = "ann"});
  processes->processes.erase(kBrowserPid);
  FireLiveTimer();
  ASSERT_TRUE(WaitUntil([this] { return !window->IsLiveTickRunning(); }));
  ProcessList().SortColumn(process_column::kPid);
  SelectPid(kSshdPid);
  ASSERT_TRUE(WaitUntil([this] { return window->DetailListsComplete(); }));
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  ASSERT_TRUE(WaitUntil([this] { return RowOfPid(kSshdPid) < 0; }));
  TriggerAction(*window, "PortSearch");
  WaitForIdle();
  TriggerAction(*window, "Refresh");
  WaitForIdle();

  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules({});
  std::vector<std::string> failures;
  for (const std::string& complaint : complaints) {
    // The handler also collects whatever else Qt logs in the meantime; the tester marks its
    // failures with this word.
    if (complaint.find("FAIL!") != std::string::npos) {
      failures.push_back(complaint);
    }
  }
  EXPECT_THAT(failures, IsEmpty());
}

}  // namespace
}  // namespace kalvoran::testing
