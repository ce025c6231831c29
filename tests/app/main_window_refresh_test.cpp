/*
 * Drives the main window against fake process and endpoint sources and checks what the lists,
 * command states and labels show afterwards. A test usually shapes the fakes, opens the window,
 * triggers an action, calls WaitForIdle and then reads the widgets. Changes made to the fakes
 * after opening show up once a refresh or a row selection reads them again. Detail rows, host
 * names and the update notice arrive later than the call that starts them, so those checks poll
 * with WaitUntil. Hold and Release on the endpoint source keep a refresh unfinished while its busy
 * state is examined.
 */
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/dialog_seams.h"
#include "app/kalvoran_app.h"
#include "expected_command_states.h"
#include "support/list_snapshot.h"
#include "tables/text_table.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

using ::testing::ElementsAre;

// Holds nothing itself. GoogleTest builds a new instance for each TEST_F, so fixture members
// changed by one test do not carry over to the next.
class MainWindowRefreshTest : public WindowTest {};

// The expected names are in alphabetical order without regard to case; by byte value the capital S
// would put System Idle Process first.
TEST_F(MainWindowRefreshTest, FirstListShowsNetworkProcessesWithTheKernelSelected) {
  OpenWindow();
  EXPECT_THAT(ProcessNames(), ElementsAre("browser", "httpd", "sshd", "System Idle Process"));
  EXPECT_TRUE(Find<QCheckBox>("IDC_CHECK_SHOW_NET_PROCESS").isChecked());
  EXPECT_EQ(Find<QLineEdit>("IDC_EDIT_PORT").text(), QStringLiteral("80"));
  EXPECT_EQ(ProcessList().GetSelectedRow(), 3);
  EXPECT_EQ(window->CurrentCommandStates(), kRefreshedStates);
  // The detail lists describe the kernel: its one connection, no ports.
  EXPECT_EQ(PortsList().GetItemCount(), 0);
  ASSERT_EQ(ConnectionsList().GetItemCount(), 1);
  EXPECT_EQ(ConnectionsList().GetItemText(0, connection_column::kRemoteHostIp),
            QStringLiteral("10.0.0.9"));
  EXPECT_TRUE(window->isMaximized() || window->isVisible());
}

TEST_F(MainWindowRefreshTest, AContainerProcessShowsItsContainerBesideTheColumnsReportsRead) {
  // Must come before OpenWindow, because the first list is filled from these tables.
  endpoints->Modify([](FakeEndpointSource& tables) {
    tables.namespaces = {{kWebServerPid, 4026532001, false, "web", false}};
  });
  OpenWindow();
  CEnhancedListCtrl& list = ProcessList();
  EXPECT_EQ(list.model()->headerData(process_column::kContainer, Qt::Horizontal),
            QStringLiteral("Container"));
  EXPECT_FALSE(list.header()->isSectionHidden(process_column::kContainer));
  // The column is hidden from view but keeps its text, which the snapshot check below relies on.
  EXPECT_TRUE(list.header()->isSectionHidden(process_column::kNetNamespace));
  EXPECT_EQ(list.GetItemText(RowOfPid(kWebServerPid), process_column::kContainer),
            QStringLiteral("web"));
  // sshd has no entry in the namespace table, so its cell stays empty.
  EXPECT_EQ(list.GetItemText(RowOfPid(kSshdPid), process_column::kContainer), QString());
  // What an export of the window takes with it.
  const TextTable snapshot = ListSnapshot(list);
  // The snapshot is addressed with the list's own row and column numbers, so hidden columns must
  // keep their place in it.
  EXPECT_EQ(snapshot.Cell(static_cast<std::size_t>(RowOfPid(kWebServerPid)),
                          process_column::kNetNamespace),
            "4026532001");
}

TEST_F(MainWindowRefreshTest, ANamespaceNotReadIsToldBesideTheFilterUntilALookReadsIt) {
  endpoints->Modify([](FakeEndpointSource& tables) {
    // Differs from the previous test's entry in the last flag alone. Set to true, it marks the
    // namespace as not read: the cell gains "(not readable)" and the notice counts 1.
    tables.namespaces = {{kWebServerPid, 4026532001, false, "web", true}};
  });
  OpenWindow();
  auto& notice = Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE");
  EXPECT_TRUE(notice.text().startsWith(QStringLiteral("1 network namespace not read")))
      << notice.text().toStdString();
  EXPECT_TRUE(notice.isVisible());
  EXPECT_EQ(ProcessList().GetItemText(RowOfPid(kWebServerPid), process_column::kContainer),
            QStringLiteral("web (not readable)"));

  // Replaces the whole table rather than adding to it. With the flag cleared no unread namespace
  // is left, so the refresh has to empty the notice.
  endpoints->Modify([](FakeEndpointSource& tables) {
    tables.namespaces = {{kWebServerPid, 4026532001, false, "web", false}};
  });
  TriggerAction(*window, "Refresh");
  WaitForIdle();
  EXPECT_TRUE(notice.text().isEmpty()) << notice.text().toStdString();
}

TEST_F(MainWindowRefreshTest, AStartWithoutSocketTablesSaysWhyAndEndsWithCodeZero) {
  WindowPlatform platform = MakePlatform();
  // A returned text means that startup failed. InitInstance is then expected to show that text and
  // return 0.
  platform.startupFailure = [] {
    return std::optional<std::string>("Failed to open the kernel's socket tables.");
  };
  CKalvoranApp app(std::move(platform));
  EXPECT_EQ(app.InitInstance(), 0);
  EXPECT_THAT(MessageBoxes::TakeShownTexts(),
              ElementsAre(QStringLiteral("Failed to open the kernel's socket tables.")));
  // The failure has to end startup before any process is probed.
  EXPECT_EQ(processes->probes, 0);
}

TEST_F(MainWindowRefreshTest, CommandsAreOffWhileARefreshComputesAndTheFilterFollowsTheBox) {
  OpenWindow();
  // Keeps the refresh from finishing, so the busy checks cannot race with its result. Release has
  // to come before WaitForIdle, since the refresh cannot complete while held.
  endpoints->Hold();
  TriggerAction(*window, "ShowNetworkOnly");  // unchecks: every process
  EXPECT_TRUE(window->IsBusy());
  EXPECT_EQ(window->CurrentCommandStates(), kBusyStates);
  // The old rows go as soon as the refresh starts, not when its result arrives.
  EXPECT_EQ(ProcessList().GetItemCount(), 0);
  endpoints->Release();
  WaitForIdle();
  // "quiet" is the row that the network filter leaves out: five rows without the filter, four with
  // it.
  EXPECT_THAT(ProcessNames(),
              ElementsAre("browser", "httpd", "quiet", "sshd", "System Idle Process"));
  EXPECT_EQ(window->CurrentCommandStates(), kRefreshedStates);

  // Checks the box again. Toggling it starts a refresh by itself, so no separate Refresh is
  // triggered.
  TriggerAction(*window, "ShowNetworkOnly");
  WaitForIdle();
  EXPECT_EQ(ProcessList().GetItemCount(), 4);
}

TEST_F(MainWindowRefreshTest, TheOnlyRefreshFailureIsShownAndLeavesExportOff) {
  OpenWindow();
  // Set after opening, so that the first list succeeds and the failing refresh has four rows to
  // clear.
  processes->enumerationFails = true;
  TriggerAction(*window, "Refresh");
  WaitForIdle();
  EXPECT_THAT(MessageBoxes::TakeShownTexts(),
              ElementsAre(QStringLiteral("Enumeration of processes failed")));
  EXPECT_EQ(ProcessList().GetItemCount(), 0);
  EXPECT_EQ(window->CurrentCommandStates(), kRefreshedEmptyStates);
}

TEST_F(MainWindowRefreshTest, PortEntryTextsSearchOrRefreshAsAtoiReadsThem) {
  OpenWindow();
  struct Case {
    const char* entry;
    std::vector<std::string> names;
  };
  // Entries that atoi reads as 0 ("0", "abc" and the empty text) refresh and give the filtered
  // list. Other values search: "80abc" stops at the letter and gives 80, and "  443" skips its
  // leading blanks. "-80" must not find httpd on port 80, and 70000 lies above the highest port,
  // 65535, so both leave the list empty.
  const Case cases[] = {
      {"0", {"browser", "httpd", "sshd", "System Idle Process"}},
      {"abc", {"browser", "httpd", "sshd", "System Idle Process"}},
      {"", {"browser", "httpd", "sshd", "System Idle Process"}},
      {"80abc", {"httpd"}},
      {"  443", {"browser"}},
      {"-80", {}},
      {"70000", {}},
  };
  for (const Case& c : cases) {
    Find<QLineEdit>("IDC_EDIT_PORT").setText(QString::fromLatin1(c.entry));
    TriggerAction(*window, "PortSearch");
    WaitForIdle();
    // Compares order as well as content, so the names in each case are written in list order.
    EXPECT_EQ(ProcessNames(), c.names) << c.entry;
  }
}

TEST_F(MainWindowRefreshTest, APortSearchSelectsItsFirstRowOrLeavesOnlyNewListCommands) {
  OpenWindow();
  endpoints->Hold();
  Find<QLineEdit>("IDC_EDIT_PORT").setText(QStringLiteral("443"));
  TriggerAction(*window, "PortSearch");
  EXPECT_EQ(window->CurrentCommandStates(), kBusyStates);
  endpoints->Release();
  WaitForIdle();
  EXPECT_EQ(window->CurrentCommandStates(), kSearchFoundStates);
  EXPECT_EQ(ProcessList().GetSelectedRow(), 0);
  // Read with no further wait: the details of the row that the search selects must be complete
  // once WaitForIdle returns.
  EXPECT_EQ(ConnectionsList().GetItemCount(), 2);

  // Follows a successful search on purpose of contrast: the browser's row and its two connections
  // must be cleared, not left standing.
  Find<QLineEdit>("IDC_EDIT_PORT").setText(QStringLiteral("9999"));
  TriggerAction(*window, "PortSearch");
  WaitForIdle();
  EXPECT_EQ(ProcessList().GetItemCount(), 0);
  EXPECT_EQ(PortsList().GetItemCount(), 0);
  EXPECT_EQ(ConnectionsList().GetItemCount(), 0);
  EXPECT_EQ(window->CurrentCommandStates(), kSearchFoundNothingStates);
}

TEST_F(MainWindowRefreshTest, SelectingARowFillsItsDetailsAndNamesArriveByAddress) {
  OpenWindow();
  const int browser = RowOfPid(kBrowserPid);
  ProcessList().SelectRow(browser);
  // Checked straight after the selection, so the commands must follow the row without waiting for
  // its details.
  EXPECT_EQ(window->CurrentCommandStates(), kRowWithFileStates);
  ASSERT_TRUE(WaitUntil([&] { return ConnectionsList().GetItemCount() == 2; }));
  // The rows appear before their host names, hence a second wait. Both connections must receive
  // the name, not just the first.
  ASSERT_TRUE(WaitUntil([&] {
    return ConnectionsList().GetItemText(0, connection_column::kRemoteHostName) ==
               QStringLiteral("www.example.org") &&
           ConnectionsList().GetItemText(1, connection_column::kRemoteHostName) ==
               QStringLiteral("www.example.org");
  }));
  EXPECT_EQ(ProcessList().GetItemText(browser, process_column::kConnections), QStringLiteral("2"));

  // A row without a file cannot be looked up on line.
  ProcessList().SelectRow(RowOfPid(kWebServerPid));
  EXPECT_EQ(window->CurrentCommandStates(), kRowWithoutFileStates);
  ASSERT_TRUE(WaitUntil([&] { return PortsList().GetItemCount() == 1; }));
  EXPECT_EQ(PortsList().GetItemText(0, port_column::kPortNumber), QStringLiteral("80"));
  EXPECT_EQ(ConnectionsList().GetItemCount(), 0);
}

TEST_F(MainWindowRefreshTest, AddressColumnsWidenForIpv6AddressesAndNarrowAgain) {
  // Eight groups and seven colons make 38 characters. The local end in the row below is the short
  // "::1", so the remote column must widen while the local one keeps its default width.
  const char* wide = "2001:db8:1234:5678:9abc:def0:1234:5678";
  endpoints->Modify([&](FakeEndpointSource& tables) {
    tables.tcpRows.push_back(Tcp(kTcpEstablished, "::1", 22, wide, 40000, kWebServerPid));
  });
  OpenWindow();
  ProcessList().SelectRow(RowOfPid(kWebServerPid));
  ASSERT_TRUE(WaitUntil([&] { return ConnectionsList().GetItemCount() == 1; }));
  // Measured in the list's own font. The column must be strictly wider than the bare text, as a
  // cell also needs some margin.
  const int needed = QFontMetrics(ConnectionsList().font()).horizontalAdvance(wide);
  EXPECT_GT(ConnectionsList().columnWidth(connection_column::kRemoteHostIp), needed);
  EXPECT_EQ(ConnectionsList().columnWidth(connection_column::kLocalHost), kAddressColumnWidth);

  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  ASSERT_TRUE(WaitUntil([&] { return ConnectionsList().GetItemCount() == 2; }));
  EXPECT_EQ(ConnectionsList().columnWidth(connection_column::kRemoteHostIp), kAddressColumnWidth);
}

TEST_F(MainWindowRefreshTest, ASelectionsCountsLandOnItsRowAfterAHeaderClick) {
  OpenWindow();
  // The browser opened a third connection since the list was made: its row changes, no other.
  endpoints->Modify([](FakeEndpointSource& tables) {
    tables.tcpRows.push_back(
        Tcp(kTcpEstablished, "10.0.0.5", 51002, "93.184.216.34", 443, kBrowserPid));
  });
  // Keyed by pid because the sort below changes the row numbers.
  std::map<QString, std::map<int, std::string>> countsBefore;
  const auto counts = [this](int row) {
    std::map<int, std::string> cells;
    for (const int column :
         {process_column::kTcpCount, process_column::kUdpCount, process_column::kConnections}) {
      cells[column] = ProcessList().GetItemText(row, column).toStdString();
    }
    return cells;
  };
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    countsBefore[ProcessList().GetItemText(row, process_column::kPid)] = counts(row);
  }
  const int selected = RowOfPid(kBrowserPid);
  ProcessList().SelectRow(selected);
  // Sorted before the fill's counts come back: another process now has the row's old index.
  ProcessList().SortColumn(process_column::kPid);
  // The first sort may happen to leave the browser where it was. Sorting again reverses the four
  // distinct pids, which moves row i to 3 - i, and that never equals i.
  if (RowOfPid(kBrowserPid) == selected) {
    ProcessList().SortColumn(process_column::kPid);
  }
  ASSERT_NE(RowOfPid(kBrowserPid), selected);
  ASSERT_TRUE(WaitUntil([&] { return window->DetailListsComplete(); }));
  EXPECT_EQ(ConnectionsList().GetItemCount(), 3);
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    const QString pid = ProcessList().GetItemText(row, process_column::kPid);
    std::map<int, std::string> expected = countsBefore[pid];
    // The added connection may change this one cell. The browser's TCP and UDP counts, and all the
    // counts of the other rows, must stay as they were.
    if (pid == QString::number(kBrowserPid)) {
      expected[process_column::kConnections] = "3";
    }
    EXPECT_EQ(counts(row), expected) << pid.toStdString();
  }
}

TEST_F(MainWindowRefreshTest, TheFirstHeaderClickAfterARefreshSortsDescending) {
  OpenWindow();
  const std::vector<std::string> descending = {"300", "200", "100", "0"};
  // One click or two before the refresh leave the shared direction either way.
  for (const int clicksBefore : {1, 2}) {
    for (int click = 0; click < clicksBefore; ++click) {
      ProcessList().SortColumn(process_column::kPid);
    }
    TriggerAction(*window, "Refresh");
    WaitForIdle();
    // Confirms that the refresh dropped the pid order, so the next click starts from the list's
    // initial order.
    ASSERT_THAT(ProcessNames(), ElementsAre("browser", "httpd", "sshd", "System Idle Process"));
    ProcessList().SortColumn(process_column::kPid);
    std::vector<std::string> pids;
    for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
      pids.push_back(ProcessList().GetItemText(row, process_column::kPid).toStdString());
    }
    EXPECT_EQ(pids, descending) << clicksBefore;
  }
}

TEST_F(MainWindowRefreshTest, ThousandsOfConnectionsArriveInStepsAndAllGetTheirName) {
  endpoints->Modify([](FakeEndpointSource& tables) {
    // The 2500 rows join the browser's own two, which gives the 2502 expected below and makes 2501
    // the last row index.
    for (uint16_t port = 1; port <= 2500; ++port) {
      tables.tcpRows.push_back(
          Tcp(kTcpEstablished, "10.0.0.5", port, "93.184.216.34", 443, kBrowserPid));
    }
  });
  OpenWindow();
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  ASSERT_TRUE(WaitUntil([&] { return window->DetailListsComplete(); }));
  ASSERT_EQ(ConnectionsList().GetItemCount(), 2502);
  // Waits on the last row alone. The loop that follows then demands the name in every row without
  // waiting again, and stops at the first row that lacks it.
  ASSERT_TRUE(WaitUntil([&] {
    return ConnectionsList().GetItemText(2501, connection_column::kRemoteHostName) ==
           QStringLiteral("www.example.org");
  }));
  for (int row = 0; row < ConnectionsList().GetItemCount(); ++row) {
    ASSERT_EQ(ConnectionsList().GetItemText(row, connection_column::kRemoteHostName),
              QStringLiteral("www.example.org"))
        << row;
  }
  EXPECT_EQ(ProcessList().GetItemText(RowOfPid(kBrowserPid), process_column::kConnections),
            QStringLiteral("2502"));
}

TEST_F(MainWindowRefreshTest, TheNewestSelectionsNamesDoNotWaitBehindEarlierLookups) {
  // Lookups that each wait for a permit the test hands out.
  struct Gate {
    // Guards both counters, which the test thread and the lookup threads share.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    long permits = 0;
  };
  // Shared ownership lets the lookup hold on to the gate for as long as the platform keeps the
  // callback, whatever happens to this test's locals.
  const auto gate = std::make_shared<Gate>();
  const auto grant = [gate](long count) {
    const std::lock_guard lock(gate->mutex);
    gate->permits += count;
    gate->changed.notify_all();
  };
  endpoints->Modify([](FakeEndpointSource& tables) {
    for (int i = 0; i < 320; ++i) {
      const std::string remote =
          "198.51." + std::to_string(100 + i / 256) + "." + std::to_string(i % 256);
      tables.tcpRows.push_back(Tcp(kTcpEstablished, "10.0.0.5", static_cast<uint16_t>(52000 + i),
                                   remote.c_str(), 443, kBrowserPid));
    }
    tables.tcpRows.push_back(Tcp(kTcpEstablished, "10.0.0.5", 40022, "192.0.2.7", 22, kSshdPid));
  });
  WindowPlatform platform = MakePlatform();
  platform.reverseLookup = [gate](const std::string& address) {
    std::unique_lock lock(gate->mutex);
    // Counted before the wait, so the test can see lookups that have begun but are still blocked.
    ++gate->started;
    gate->changed.notify_all();
    // The condition is tested again on each wake-up, so a thread that finds the permits used up
    // goes back to waiting. Each lookup that passes uses one permit.
    gate->changed.wait(lock, [&] { return gate->permits > 0; });
    --gate->permits;
    return "name-of-" + address;
  };
  OpenWindowWith(std::move(platform));
  // The browser's 320 lookups fill every thread of the pool and queue the rest.
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  // No permit has been granted yet, so started lookups cannot end and the count stays at 16 once
  // the pool is full.
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard lock(gate->mutex);
    return window->DetailListsComplete() && gate->started == 16;
  }));
  ProcessList().SelectRow(RowOfPid(kSshdPid));
  ASSERT_TRUE(WaitUntil([&] { return window->DetailListsComplete(); }));
  ASSERT_EQ(ConnectionsList().GetItemText(0, connection_column::kRemoteHostIp),
            QStringLiteral("192.0.2.7"));
  // One lookup time: the sixteen under way end, and the next to start is the new selection's.
  grant(17);
  // In first-come order the seventeenth permit would go to another browser address, and this name
  // would stay behind hundreds of queued lookups.
  EXPECT_TRUE(WaitUntil([&] {
    return ConnectionsList().GetItemText(0, connection_column::kRemoteHostName) ==
           QStringLiteral("name-of-192.0.2.7");
  }));
  // Far more permits than there are lookups, so no pool thread is left blocked when the window and
  // its platform are torn down.
  grant(100000);
}

TEST_F(MainWindowRefreshTest, ANewerVersionShowsInTheLink) {
  // Set before opening the window. The answer arrives later, so the label is polled until it has
  // text.
  updateCheck = [] { return std::optional<std::string>("7.1"); };
  OpenWindow();
  auto& link = Find<QLabel>("IDC_STATIC_NEW_VERSION");
  ASSERT_TRUE(WaitUntil([&] { return !link.text().isEmpty(); }));
  EXPECT_EQ(link.text(), QStringLiteral("New Version 7.1 is Available, Download Now"));
}

TEST_F(MainWindowRefreshTest, TheServersVersionTextIsShownAsItIsNotAsMarkup) {
  updateCheck = [] { return std::optional<std::string>("<h1>7.1</h1>"); };
  OpenWindow();
  auto& link = Find<QLabel>("IDC_STATIC_NEW_VERSION");
  ASSERT_TRUE(WaitUntil([&] { return !link.text().isEmpty(); }));
  // text() returns the string as it was set whatever the label's format, so this check alone
  // cannot tell whether the tags are rendered. The size comparison below covers that.
  EXPECT_EQ(link.text(), QStringLiteral("New Version <h1>7.1</h1> is Available, Download Now"));
  // Drawn as the plain characters: a heading would be taller and the tags would not show.
  QLabel plain;
  // Both labels need the same font, or their sizes could differ for a reason unrelated to markup.
  plain.setFont(link.font());
  plain.setTextFormat(Qt::PlainText);
  plain.setText(link.text());
  EXPECT_EQ(link.sizeHint(), plain.sizeHint());
}

}  // namespace
}  // namespace kalvoran::testing
