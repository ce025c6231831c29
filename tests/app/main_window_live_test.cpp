/*
 * Checks the live view: how ticks update the lists in place, colour rows that are new, closed or
 * changed, show traffic figures and feed the reports. Most tests turn live on with its timer set
 * to an hour, change the fake machine, fire a tick by hand and read the rows afterwards. A tick
 * runs in the background, so the rows may be compared only once it has ended. Closing a
 * connection, repainting and the contrast of the marks are checked as well.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialog_seams.h"
#include "app/live_columns.h"
#include "app/live_row_colors.h"
#include "controls/color_contrast.h"
#include "controls/header_ctrl_ex.h"
#include "reports/export_path.h"
#include "seams/connection_closer.h"
#include "support/recording_closer.h"
#include "tables/text_table.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kMailPid = 250;

// What a row's colours say about it; kGone stands for a row that is no longer listed.
enum class Mark { kPlain, kAdded, kClosed, kChanged, kGone };

// Lets a failed comparison print the name of the mark rather than a bare number.
std::ostream& operator<<(std::ostream& out, Mark mark) {
  // Indexed by the enum's value, so names and enumerators must keep the same order.
  static const char* const kNames[] = {"plain", "added", "closed", "changed", "gone"};
  return out << kNames[static_cast<int>(mark)];
}

void EraseConnection(FakeEndpointSource& tables, uint16_t localPort) {
  // The rows hold ports in a form of their own, so the plain number goes through PortField before
  // it is compared. A listener on the same port stays.
  std::erase_if(tables.tcpRows, [localPort](const TcpRow& row) {
    return row.localPort == PortField(localPort) && !IsListening(row);
  });
}

class MainWindowLiveTest : public WindowTest {
 protected:
  QToolButton& LiveButton() { return Find<QToolButton>("IDC_BUTTON_LIVE"); }
  QComboBox& IntervalBox() { return Find<QComboBox>("IDC_COMBO_LIVE_INTERVAL"); }
  QTimer& LiveTimer() { return Find<QTimer>("IDC_LIVE_TIMER"); }

  // Live on, its timer pushed far out: every tick is the test's own.
  void GoLive() {
    // A click toggles, so it is made just when live is off; a window that opened live would
    // otherwise be paused.
    if (!LiveButton().isChecked()) {
      LiveButton().click();
    }
    // Comes after the click, when the timer is running: a new interval starts the wait again, so
    // no tick of the timer's own falls into a test.
    LiveTimer().setInterval(std::chrono::hours(1));
  }
  // Fires one tick and waits until it has ended. The last call handles events that the update has
  // posted, so later reads see settled lists. If the window refuses the tick, the wait ends at
  // once and nothing has changed.
  void Tick() {
    FireLiveTimer();
    ASSERT_TRUE(WaitUntil([this] { return !window->IsLiveTickRunning(); }));
    QApplication::processEvents();
  }
  void SelectPid(uint32_t pid) {
    ASSERT_GE(RowOfPid(pid), 0);
    ProcessList().SelectRow(RowOfPid(pid));
    // The details load after the selection, so the connection rows must not be read before this
    // wait is over.
    ASSERT_TRUE(WaitUntil([this] { return window->DetailListsComplete(); }));
  }
  // Works the mark out from the colours on screen. The expected colours depend on the list's
  // background, so they are derived from its palette first. Colours that match none of the three
  // count as plain.
  static Mark MarkOf(CEnhancedListCtrl& list, int row) {
    if (row < 0) {
      return Mark::kGone;
    }
    int text = 0;
    int back = 0;
    list.GetItemColors(row, text, back);
    const LiveRowColors colors = LiveRowColorsFor(list.palette().color(QPalette::Base));
    const std::pair<int, int> shown{text, back};
    const auto is = [&shown](const RowColors& mark) {
      return shown == std::pair<int, int>(static_cast<int>(mark.text), static_cast<int>(mark.back));
    };
    return is(colors.added)     ? Mark::kAdded
           : is(colors.closed)  ? Mark::kClosed
           : is(colors.changed) ? Mark::kChanged
                                : Mark::kPlain;
  }
  // One pid can hold two rows for a while, the ended process and a new one with the same number,
  // so every match is returned.
  std::vector<int> RowsOfPid(uint32_t pid) {
    std::vector<int> rows;
    for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
      if (ProcessList().GetItemText(row, process_column::kPid) == QString::number(pid)) {
        rows.push_back(row);
      }
    }
    return rows;
  }
  // Returns the first row with this port, or -1 when none is listed, which MarkOf reports as
  // kGone.
  int RowOfConnection(uint16_t localPort) {
    for (int row = 0; row < ConnectionsList().GetItemCount(); ++row) {
      if (ConnectionsList().GetItemText(row, connection_column::kLocalPort) ==
          QString::number(localPort)) {
        return row;
      }
    }
    return -1;
  }
  // The pid should be listed. Its row is looked up at each call, because sorting and ticks move
  // it.
  QString ProcessCell(uint32_t pid, int column) {
    return ProcessList().GetItemText(RowOfPid(pid), column);
  }
  QString ConnectionCell(uint16_t localPort, int column) {
    return ConnectionsList().GetItemText(RowOfConnection(localPort), column);
  }
  // A mail client starts with a connection, the web server ends; the browser opens a connection,
  // loses one, and another one's state moves.
  void ChangeTheMachine() {
    processes->Add({.pid = kMailPid, .path = "/usr/bin/mail", .comm = "mail", .user = "ann"});
    // The process ends here and its socket rows go below, so both fakes tell the same story.
    processes->processes[kWebServerPid].alive = false;
    endpoints->Modify([](FakeEndpointSource& tables) {
      std::erase_if(tables.tcpRows,
                    [](const TcpRow& row) { return row.owningPid == kWebServerPid; });
      tables.tcpRows.push_back(Tcp(kTcpEstablished, "10.0.0.5", 52000, "10.0.0.7", 993, kMailPid));
      tables.tcpRows.push_back(
          Tcp(kTcpEstablished, "10.0.0.5", 51002, "10.0.0.8", 443, kBrowserPid));
      EraseConnection(tables, 51000);
      for (TcpRow& row : tables.tcpRows) {
        if (row.localPort == PortField(51001)) {
          // The connection on port 51001 goes to state 8, which the tests read back as
          // kTcpCloseWait.
          row.state = 8;
        }
      }
    });
  }
};

TEST_F(MainWindowLiveTest, LiveIsOffByDefaultAndItsChoiceAndIntervalAreRemembered) {
  OpenWindow();
  EXPECT_FALSE(LiveButton().isChecked());
  EXPECT_FALSE(LiveTimer().isActive());
  EXPECT_EQ(IntervalBox().currentText(), QStringLiteral("1 s"));
  EXPECT_EQ(IntervalBox().itemText(0), QStringLiteral("1/16 s"));
  EXPECT_EQ(IntervalBox().itemText(IntervalBox().count() - 1), QStringLiteral("5 s"));
  // Off, a tick does nothing at all.
  const int fetches = endpoints->BegunFetches();
  // Fired by hand while the timer is stopped, which shows that the tick itself looks whether live
  // is on.
  FireLiveTimer();
  EXPECT_FALSE(window->IsLiveTickRunning());
  EXPECT_EQ(endpoints->BegunFetches(), fetches);

  LiveButton().click();
  IntervalBox().setCurrentIndex(IntervalBox().findText(QStringLiteral("1/4 s")));
  EXPECT_TRUE(LiveTimer().isActive());
  // A quarter of a second is 1000 / 4 = 250 ms.
  EXPECT_EQ(LiveTimer().interval(), 250);

  // Closing the window and opening another stands for a restart: the choices have to come back
  // from where they were stored, not from the old object.
  window.reset();
  OpenWindow();
  EXPECT_TRUE(LiveButton().isChecked());
  EXPECT_EQ(IntervalBox().currentText(), QStringLiteral("1/4 s"));
  EXPECT_TRUE(LiveTimer().isActive());
  // One click pauses.
  LiveButton().click();
  EXPECT_FALSE(LiveTimer().isActive());
}

// The kernel gathers per-socket byte counts only while the live view shows them: from the start
// when the window opens live, and from the click that turns it on until the one that pauses it.
TEST_F(MainWindowLiveTest, ByteCountsAreAskedForOnlyWhileLive) {
  OpenWindow();
  // The value is false and not unset, so the window states its wish even when it opens with live
  // off.
  EXPECT_EQ(endpoints->byteCountsWanted, false);
  LiveButton().click();
  EXPECT_EQ(endpoints->byteCountsWanted, true);
  window.reset();
  // Emptied, so that the true below comes from the new window and is not left over from the click
  // above.
  endpoints->byteCountsWanted.reset();
  OpenWindow();
  EXPECT_EQ(endpoints->byteCountsWanted, true);
  LiveButton().click();
  EXPECT_EQ(endpoints->byteCountsWanted, false);
}

TEST_F(MainWindowLiveTest, ATickUpdatesRowsInPlaceKeepingSelectionSortAndColumnWidths) {
  OpenWindow();
  GoLive();
  SelectPid(kBrowserPid);
  // The first header click after a refresh sorts descending.
  ProcessList().SortColumn(process_column::kPid);
  // These widths are set by hand, so a tick that laid the columns out again would be noticed.
  ProcessList().setColumnWidth(process_column::kCompany, 222);
  ConnectionsList().setColumnWidth(connection_column::kState, 133);
  // The handles follow their rows when others join above them, so each must still lead to the row
  // of its own pid or port after the tick.
  const QPersistentModelIndex sshd = ProcessList().RowHandle(RowOfPid(kSshdPid));
  const QPersistentModelIndex kept = ConnectionsList().RowHandle(RowOfConnection(51001));
  ChangeTheMachine();

  Tick();
  // The same rows, updated rather than rebuilt: a rebuild would have ended the handles.
  EXPECT_EQ(CEnhancedListCtrl::RowOf(sshd), RowOfPid(kSshdPid));
  EXPECT_EQ(CEnhancedListCtrl::RowOf(kept), RowOfConnection(51001));
  EXPECT_EQ(ConnectionCell(51001, connection_column::kState).toStdString(),
            TcpStateName(kTcpCloseWait));
  EXPECT_EQ(ProcessList().GetSelectedRow(), RowOfPid(kBrowserPid));
  // The new process joined where the descending pid order puts it; the ended one is still there.
  std::vector<int> pids;
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    pids.push_back(ProcessList().GetItemText(row, process_column::kPid).toInt());
  }
  EXPECT_THAT(pids, ElementsAre(300, 250, 200, 100, 0));
  EXPECT_EQ(ProcessList().HeaderCtrl()->SortMarkColumn(), process_column::kPid);
  EXPECT_FALSE(ProcessList().HeaderCtrl()->SortMarkAscending());
  EXPECT_EQ(ProcessList().columnWidth(process_column::kCompany), 222);
  EXPECT_EQ(ConnectionsList().columnWidth(connection_column::kState), 133);
  // The browser had two connections and has opened the one on 51002. The lost one on 51000 is
  // still listed as closed, which makes three.
  EXPECT_EQ(ConnectionsList().GetItemCount(), 3);
  // The looked-up name of a connection that stays is kept.
  EXPECT_EQ(ConnectionCell(51001, connection_column::kRemoteHostName),
            QStringLiteral("www.example.org"));
}

TEST_F(MainWindowLiveTest,
       NewRowsAreGreenForTwoTicksClosedOnesRedForTwoThenGoneStateChangesYellowForOne) {
  OpenWindow();
  GoLive();
  SelectPid(kBrowserPid);
  ChangeTheMachine();
  struct Expected {
    Mark newProcess, endedProcess, newConnection, closedConnection, movedConnection;
  };
  // Each line is one tick after the change: at the second the moved connection is already plain,
  // and at the third the closed rows have gone while the new ones have lost their colour.
  const Expected ticks[] = {
      {Mark::kAdded, Mark::kClosed, Mark::kAdded, Mark::kClosed, Mark::kChanged},
      {Mark::kAdded, Mark::kClosed, Mark::kAdded, Mark::kClosed, Mark::kPlain},
      {Mark::kPlain, Mark::kGone, Mark::kPlain, Mark::kGone, Mark::kPlain},
  };
  int tick = 0;
  for (const Expected& expected : ticks) {
    SCOPED_TRACE(++tick);
    Tick();
    EXPECT_EQ(MarkOf(ProcessList(), RowOfPid(kMailPid)), expected.newProcess);
    EXPECT_EQ(MarkOf(ProcessList(), RowOfPid(kWebServerPid)), expected.endedProcess);
    EXPECT_EQ(MarkOf(ConnectionsList(), RowOfConnection(51002)), expected.newConnection);
    EXPECT_EQ(MarkOf(ConnectionsList(), RowOfConnection(51000)), expected.closedConnection);
    EXPECT_EQ(MarkOf(ConnectionsList(), RowOfConnection(51001)), expected.movedConnection);
    // Nothing about sshd changed, so it must stay uncoloured at each tick.
    EXPECT_EQ(MarkOf(ProcessList(), RowOfPid(kSshdPid)), Mark::kPlain);
  }
}

TEST_F(MainWindowLiveTest, ARowAtTheTopOfTheViewStaysThereWhenRowsJoinAbove) {
  endpoints->Modify([](FakeEndpointSource& tables) {
    for (uint16_t index = 0; index < 200; ++index) {
      tables.udpRows.push_back(Udp("0.0.0.0", static_cast<uint16_t>(20000 + index), 1000u + index));
    }
  });
  // The names run from worker100 to worker299, all of one length, so text order and number order
  // agree. Each process has its UDP row from above, without which the network-only list would
  // leave it out.
  for (uint32_t index = 0; index < 200; ++index) {
    processes->Add({.pid = 1000 + index,
                    .path = std::nullopt,
                    .comm = "worker" + std::to_string(100 + index),
                    .user = "ann"});
  }
  OpenWindow();
  GoLive();
  ProcessList().scrollTo(ProcessList().model()->index(100, process_column::kName),
                         QAbstractItemView::PositionAtTop);
  const QPersistentModelIndex top =
      ProcessList().RowHandle(ProcessList().indexAt(QPoint(0, 0)).row());
  // The view must really have scrolled; with row 0 at the top there would be no place to keep.
  ASSERT_GT(CEnhancedListCtrl::RowOf(top), 0);
  processes->Add({.pid = 999, .path = std::nullopt, .comm = "aaa", .user = "ann"});
  endpoints->Modify(
      [](FakeEndpointSource& tables) { tables.udpRows.push_back(Udp("0.0.0.0", 19999, 999)); });
  Tick();
  // Guards the check below: the new row has to join above the watched one, which moves that from
  // index n to n + 1. The view must move down by one row as well to keep it at the top.
  ASSERT_EQ(ProcessList().GetItemText(0, process_column::kName), QStringLiteral("aaa"));
  EXPECT_EQ(ProcessList().indexAt(QPoint(0, 0)).row(), CEnhancedListCtrl::RowOf(top));
}

TEST_F(MainWindowLiveTest, AReusedPidIsANewRowAndTheEndedProcessOffersNothing) {
  OpenWindow();
  GoLive();
  FakeProcess& reused = processes->processes[kWebServerPid];
  // Another start time under the same pid makes it another process, although its sockets stay as
  // they were.
  reused.startTime = 2;
  reused.comm = "nginx";
  Tick();
  const std::vector<int> rows = RowsOfPid(kWebServerPid);
  ASSERT_EQ(rows.size(), 2u);
  std::map<QString, Mark> marks;
  // The marks are kept by name, because it does not matter which of the two rows comes first.
  for (const int row : rows) {
    marks[ProcessList().GetItemText(row, process_column::kName)] = MarkOf(ProcessList(), row);
  }
  EXPECT_EQ(marks, (std::map<QString, Mark>{{QStringLiteral("httpd"), Mark::kClosed},
                                            {QStringLiteral("nginx"), Mark::kAdded}}));
  // The red row is the process that ended: no kill, no details, even though its pid runs again.
  const int ended =
      ProcessList().GetItemText(rows[0], process_column::kName) == "httpd" ? rows[0] : rows[1];
  ProcessList().SelectRow(ended);
  // Lets the change of selection reach the window before its command states and details are read.
  QApplication::processEvents();
  EXPECT_FALSE(window->CurrentCommandStates().kill);
  EXPECT_EQ(PortsList().GetItemCount(), 0);
  // Neither its greyed-out button nor a menu on its row kills anything.
  const int kills = static_cast<int>(terminator->opened.size());
  // A Yes is queued so that a kill that got through would go ahead and be counted, not stop at the
  // question.
  MessageBoxes::SetNextAnswer(true);
  Find<QAbstractButton>("IDC_BUTTON_KILL").click();
  OpenProcessMenu(QStringLiteral("Kill Process"));
  EXPECT_TRUE(PopupMenus::TakeOfferedItems().empty());
  EXPECT_EQ(static_cast<int>(terminator->opened.size()), kills);

  // The red row has had its first tick above; the second still shows it and the third removes it.
  Tick();
  Tick();
  ASSERT_EQ(RowsOfPid(kWebServerPid).size(), 1u);
  EXPECT_EQ(ProcessCell(kWebServerPid, process_column::kName), QStringLiteral("nginx"));
}

TEST_F(MainWindowLiveTest, ATickWhileOneRunsIsSkippedNotQueued) {
  OpenWindow();
  GoLive();
  int before = endpoints->BegunFetches();
  // The number of fetches in one tick is measured rather than assumed, so the comparison at the
  // end still holds if a tick comes to fetch more.
  Tick();
  const int oneTick = endpoints->BegunFetches() - before;
  ASSERT_GT(oneTick, 0);

  before = endpoints->BegunFetches();
  // The next tick is held in the middle of its fetch, so the five timer events after it all meet a
  // running one.
  endpoints->Hold();
  FireLiveTimer();
  EXPECT_TRUE(window->IsLiveTickRunning());
  for (int tick = 0; tick < 5; ++tick) {
    FireLiveTimer();
    QApplication::processEvents();
  }
  endpoints->Release();
  ASSERT_TRUE(WaitUntil([this] { return !window->IsLiveTickRunning(); }));
  // Anything queued would start now.
  WaitUntil([] { return false; }, 300);
  EXPECT_FALSE(window->IsLiveTickRunning());
  // Six firings have cost as many fetches as one tick, so the five were dropped and not put off.
  EXPECT_EQ(endpoints->BegunFetches() - before, oneTick);
}

TEST_F(MainWindowLiveTest, NoTicksWhileMinimisedOrWhileAKillWaits) {
  OpenWindow();
  GoLive();
  window->showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(window->isMinimized());
  EXPECT_FALSE(LiveTimer().isActive());
  const int fetches = endpoints->BegunFetches();
  // Firing by hand gets round the stopped timer, so the tick has to refuse by itself while the
  // window is minimised.
  FireLiveTimer();
  EXPECT_FALSE(window->IsLiveTickRunning());
  EXPECT_EQ(endpoints->BegunFetches(), fetches);

  window->showMaximized();
  QApplication::processEvents();
  EXPECT_TRUE(LiveTimer().isActive());

  SelectPid(kSshdPid);
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  // The kill is confirmed but not finished here, and a tick would change the rows while the kill
  // still has to find its own.
  FireLiveTimer();
  EXPECT_FALSE(window->IsLiveTickRunning());
  ASSERT_TRUE(WaitUntil([this] { return RowOfPid(kSshdPid) < 0; }));
}

TEST_F(MainWindowLiveTest, TrafficShowsPerConnectionAndPerProcessAndStaysEmptyWithoutCounters) {
  // The figures of the browser's two connections add up: 1000 + 1048 = 2048 bytes sent is exactly
  // 2.0 KiB, and 3000 + 2097152 bytes received rounds to 2.0 MiB.
  endpoints->Modify([](FakeEndpointSource& tables) {
    for (TcpRow& row : tables.tcpRows) {
      if (row.localPort == PortField(51000)) {
        row.traffic = SocketTraffic{1000, 3000};
      } else if (row.localPort == PortField(51001)) {
        row.traffic = SocketTraffic{1048, 2097152};
      }
    }
  });
  OpenWindow();
  EXPECT_EQ(ProcessCell(kBrowserPid, process_live_column::kSent), QStringLiteral("2.0 KiB"));
  EXPECT_EQ(ProcessCell(kBrowserPid, process_live_column::kReceived), QStringLiteral("2.0 MiB"));
  // A first look has no rate yet; a process with only listeners and UDP has no figures at all.
  EXPECT_EQ(ProcessCell(kBrowserPid, process_live_column::kSentRate), QString());
  for (const int column : {process_live_column::kSent, process_live_column::kReceived,
                           process_live_column::kSentRate, process_live_column::kReceivedRate}) {
    EXPECT_EQ(ProcessCell(kSshdPid, column), QString()) << column;
  }
  EXPECT_EQ(
      ProcessList().model()->headerData(process_live_column::kSent, Qt::Horizontal).toString(),
      QStringLiteral("Sent"));
  EXPECT_EQ(ConnectionsList()
                .model()
                ->headerData(connection_live_column::kReceived, Qt::Horizontal)
                .toString(),
            QStringLiteral("Received"));
  // The ports list gets no traffic columns, so its count stays that of the plain table.
  EXPECT_EQ(PortsList().columnCount(), port_column::kCount);

  GoLive();
  SelectPid(kBrowserPid);
  // 1000 is below 1024 and stays in bytes, while 3000 / 1024 = 2.93 is shown as 2.9 KiB.
  EXPECT_EQ(ConnectionCell(51000, connection_live_column::kSent), QStringLiteral("1000 B"));
  EXPECT_EQ(ConnectionCell(51000, connection_live_column::kReceived), QStringLiteral("2.9 KiB"));
  endpoints->Modify([](FakeEndpointSource& tables) {
    for (TcpRow& row : tables.tcpRows) {
      if (row.localPort == PortField(51000)) {
        // The total becomes 1000 + 1048576 bytes, shown as 1.0 MiB, and the growth since the last
        // look gives the rate something to measure.
        row.traffic->bytesSent += 1 << 20;
      }
    }
  });
  Tick();
  EXPECT_EQ(ConnectionCell(51000, connection_live_column::kSent), QStringLiteral("1.0 MiB"));
  // The rate depends on the time between two looks, so just its unit can be checked.
  EXPECT_THAT(ConnectionCell(51000, connection_live_column::kSentRate).toStdString(),
              HasSubstr("/s"));
  EXPECT_THAT(ProcessCell(kBrowserPid, process_live_column::kSentRate).toStdString(),
              HasSubstr("/s"));
  // Counters that stood still give a rate of zero, whereas a process without counters has an empty
  // cell.
  EXPECT_EQ(ConnectionCell(51000, connection_live_column::kReceivedRate), QStringLiteral("0 B/s"));
  EXPECT_EQ(ProcessCell(kSshdPid, process_live_column::kSentRate), QString());
}

TEST_F(MainWindowLiveTest, AReportLeavesOutLiveFiguresAndRowsThatHaveGone) {
  // Every TCP row gets figures, so any that slipped into the report would be found there by their
  // unit or column name.
  endpoints->Modify([](FakeEndpointSource& tables) {
    for (TcpRow& row : tables.tcpRows) {
      row.traffic = SocketTraffic{5000, 7000};
    }
  });
  OpenWindow();
  GoLive();
  ChangeTheMachine();
  Tick();
  // The ended process must still be on screen when the report is made; otherwise its absence from
  // the report would prove nothing.
  ASSERT_EQ(MarkOf(ProcessList(), RowOfPid(kWebServerPid)), Mark::kClosed);
  const std::filesystem::path html = std::filesystem::path(tempRoot->Str()) / "live.html";
  FileDialogs::SetNextSaveChoice(SaveFileChoice{QString::fromStdString(html.string()), 1});
  TriggerAction(*window, "Export");
  std::ifstream in(html);
  std::stringstream report;
  report << in.rdbuf();
  // The mail process joined with the tick, so its name shows that the report holds the rows as
  // they are after it.
  EXPECT_THAT(report.str(), HasSubstr("mail"));
  EXPECT_THAT(report.str(), Not(HasSubstr("httpd")));
  EXPECT_THAT(report.str(), Not(HasSubstr("KiB")));
  EXPECT_THAT(report.str(), Not(HasSubstr("Received")));
}

TEST_F(MainWindowLiveTest, AReportAfterATickHoldsWhatTheRowsShowInTheirOrder) {
  OpenWindow();
  GoLive();
  SelectPid(kBrowserPid);
  // The host name is looked up in the background. It has to be there before the tick, or the test
  // could not show that the tick and the report keep it.
  ASSERT_TRUE(WaitUntil([this] {
    return ConnectionCell(51001, connection_column::kRemoteHostName) ==
           QStringLiteral("www.example.org");
  }));
  ProcessList().SortColumn(process_column::kPid);
  ChangeTheMachine();
  Tick();

  const std::filesystem::path xml = std::filesystem::path(tempRoot->Str()) / "live.xml";
  FileDialogs::SetNextSaveChoice(
      SaveFileChoice{QString::fromStdString(xml.string()), kXmlFilterIndex});
  TriggerAction(*window, "Export");
  std::ifstream in(xml);
  std::stringstream read;
  read << in.rdbuf();
  const std::string report = read.str();
  // Returns the text of each element with this tag in document order, read from the end of the
  // opening tag up to the next angle bracket. A local_port element holding 51001 gives 51001. An
  // opening tag with attributes is not matched.
  const auto elements = [&report](const std::string& tag) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag + ">";
    for (std::size_t at = report.find(open); at != std::string::npos;
         at = report.find(open, at + 1)) {
      const std::size_t begin = at + open.size();
      texts.push_back(report.substr(begin, report.find('<', begin) - begin));
    }
    return texts;
  };
  // The processes in the order shown, without the one that ended.
  std::vector<std::string> shown;
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    if (ProcessList().GetItemText(row, process_column::kPid) != QString::number(kWebServerPid)) {
      shown.push_back(ProcessList().GetItemText(row, process_column::kName).toStdString());
    }
  }
  // Five rows are on screen, the four from the start and the mail client; without the ended web
  // server four are left.
  ASSERT_EQ(shown.size(), 4U);
  std::vector<std::string> listed = elements("process_name");
  ASSERT_GE(listed.size(), shown.size());
  listed.resize(shown.size());  // the selected process's own section follows the list
  EXPECT_EQ(listed, shown);
  // The connection that stayed: its new state, and the name looked up before the tick.
  const std::vector<std::string> ports = elements("local_port");
  const auto kept = std::find(ports.begin(), ports.end(), "51001");
  ASSERT_NE(kept, ports.end());
  // The test takes the lists to run in parallel, one entry for each connection, so the place of
  // the port also finds its state and host name. If one of them were too short, at would throw and
  // fail the test.
  const auto index = static_cast<std::size_t>(kept - ports.begin());
  EXPECT_EQ(elements("state").at(index), TcpStateName(8));
  EXPECT_EQ(elements("remote_hostname").at(index), "www.example.org");
}

TEST_F(MainWindowLiveTest, CloseConnectionIsOfferedOnlyWithTheAbilityAndSaysWhyOrWhatFailed) {
  struct Case {
    const char* name;
    bool withCloser;
    // The first flag is the right to close connections and the second the kernel's support for it;
    // the item is enabled when both are set.
    CloseAbility ability;
    // Left empty when the close works, otherwise the failure the closer is to report.
    std::optional<CloseFailure> failure;
    bool enabled;
    std::string tip;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no closer", false, {}, {}, false, "Closing connections is not available here.", {}},
      {"no right", true, {false, true}, {}, false, MissingAbilityText({false, true}), {}},
      {"no kernel support", true, {true, false}, {}, false, MissingAbilityText({true, false}), {}},
      {"closes", true, {true, true}, {}, true, "Close this connection only", {}},
      {"already gone",
       true,
       {true, true},
       CloseFailure::kNotFound,
       true,
       "Close this connection only",
       {CloseFailureText(CloseFailure::kNotFound)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets a closer of its own, so the record checked at the end holds the closes of
    // that case alone.
    auto closer = std::make_shared<testing::RecordingCloser>();
    closer->ability = test.ability;
    closer->failure = test.failure;
    WindowPlatform platform = MakePlatform();
    platform.closer = test.withCloser ? closer : nullptr;
    OpenWindowWith(std::move(platform));
    SelectPid(kBrowserPid);
    // Drops texts shown before the menu opens, so that the comparison below sees just those of the
    // close.
    MessageBoxes::TakeShownTexts();
    const int row = RowOfConnection(51001);
    ASSERT_GE(row, 0);
    // No connection has been selected, so the middle of a drawn cell is what tells the menu which
    // connection is meant.
    const QRect place = ConnectionsList().visualRect(
        ConnectionsList().model()->index(row, connection_column::kLocalHost));
    OpenConnectionMenu(place.center(), QStringLiteral("Close Connection"));
    const std::vector<OfferedMenuItem> offered = PopupMenus::TakeOfferedItems();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].text, QStringLiteral("Close Connection"));
    EXPECT_EQ(offered[0].enabled, test.enabled);
    // A greyed-out item still says in its tool tip what is missing.
    EXPECT_EQ(Find<QMenu>("IDR_CONNECTION_MENU").actions().front()->toolTip().toStdString(),
              test.tip);
    std::vector<std::string> shown;
    for (const QString& text : MessageBoxes::TakeShownTexts()) {
      shown.push_back(text.toStdString());
    }
    EXPECT_EQ(shown, test.messages);
    // An enabled item passes the close on even when it then fails, as in the already gone case, so
    // the record has one entry either way.
    if (test.enabled) {
      // Exactly the connection clicked, nothing else.
      ASSERT_EQ(closer->closed.size(), 1u);
      EXPECT_EQ(closer->closed[0].localPort, PortField(51001));
      EXPECT_EQ(closer->closed[0].owningPid, kBrowserPid);
    } else {
      EXPECT_TRUE(closer->closed.empty());
    }
    // The window is closed here, before the next case opens one on another platform.
    window.reset();
  }
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Returning false passes the event on, so the counting does not keep a widget from painting.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    return false;
  }
};

TEST_F(MainWindowLiveTest, ALookThatChangesNothingRedrawsNoList) {
  OpenWindow();
  window->show();
  GoLive();
  SelectPid(kBrowserPid);
  // The first looks settle the traffic cells.
  Tick();
  Tick();
  WaitUntil([] { return false; }, 100);
  // The counter ends before the window does; Qt drops a destroyed object from the filters of the
  // widgets it watched.
  PaintCounter counter;
  // A list paints its rows on its viewport, so a filter on the list itself would miss them.
  for (CEnhancedListCtrl* list : {&ProcessList(), &PortsList(), &ConnectionsList()}) {
    list->viewport()->installEventFilter(&counter);
  }

  Tick();
  // Paints can come from the event loop some time after the tick, so the count is read after a
  // pause.
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(counter.paints, 0);

  ChangeTheMachine();
  Tick();
  WaitUntil([] { return false; }, 100);
  // Proves that the counter works; a filter that saw nothing would also have passed the check for
  // zero.
  EXPECT_GT(counter.paints, 0);
}

TEST_F(MainWindowLiveTest, SavesAPictureOfNewAndClosedRows) {
  OpenWindow();
  GoLive();
  SelectPid(kBrowserPid);
  ChangeTheMachine();
  Tick();
  // Both marks must be on screen first, or the picture would not show what it is taken for.
  ASSERT_EQ(MarkOf(ProcessList(), RowOfPid(kMailPid)), Mark::kAdded);
  ASSERT_EQ(MarkOf(ProcessList(), RowOfPid(kWebServerPid)), Mark::kClosed);
  // Saving a picture does not create missing folders, so the folder is made beforehand.
  QDir().mkpath(QStringLiteral(KALVORAN_SCREENSHOT_DIR));
  EXPECT_TRUE(window->grab().save(QStringLiteral(KALVORAN_SCREENSHOT_DIR "/live_changes.png")));
}

TEST(LiveRowColorsTest, MarksAreGreenRedAndYellowAndReadableOnLightAndDarkLists) {
  // The marks are derived from the list's background, so a light and a dark one are both tried.
  for (const QColor base : {QColor(Qt::white), QColor(0x2A, 0x2A, 0x2A)}) {
    SCOPED_TRACE(base.name().toStdString());
    const LiveRowColors colors = LiveRowColorsFor(base);
    for (const RowColors& mark : {colors.added, colors.closed, colors.changed}) {
      // A ratio of 4.5 to 1 is the WCAG minimum for normal text.
      EXPECT_GE(ContrastRatio(ToQColor(mark.text), ToQColor(mark.back)), 4.5);
    }
    const QColor added = ToQColor(colors.added.back);
    const QColor closed = ToQColor(colors.closed.back);
    const QColor changed = ToQColor(colors.changed.back);
    // Hues are judged by comparing colour channels, which leaves the exact shade free to differ
    // between backgrounds.
    EXPECT_GT(added.green(), added.red());
    EXPECT_GT(closed.red(), closed.green());
    // Yellow is red and green together, so both must exceed blue.
    EXPECT_GT(changed.red(), changed.blue());
    EXPECT_GT(changed.green(), changed.blue());
  }
}

}  // namespace
}  // namespace kalvoran::testing
