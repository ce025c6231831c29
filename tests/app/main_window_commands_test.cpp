/*
 * Checks what the window's commands do to processes, rows and messages, and how the window changes
 * over to a privileged helper and back. The tests set up fake sources, queue the answer to the
 * next question, trigger a command and compare the rows, the shown texts and the calls the fakes
 * recorded. A kill is confirmed first and may finish later, so the tests wait for the selection or
 * the rows to settle before they compare. Some tests use real pieces instead: a served helper, a
 * silent socket pair or a forked child.
 */
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "app/dialog_seams.h"
#include "online/lookup_addresses.h"
#include "platform/linux/pidfd_terminator.h"
#include "privileged/helper_backed_sources.h"
#include "privileged/message_frames.h"
#include "support/served_helper.h"
#include "sysutil/file_uri.h"
#include "tables/text_table.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

using ::testing::ElementsAre;

const QString kKillQuestion = QStringLiteral("Are you sure you want to Kill the selected Process?");

class MainWindowCommandsTest : public WindowTest {
 protected:
  void SelectPid(uint32_t pid) {
    const int row = RowOfPid(pid);
    ASSERT_GE(row, 0);
    ProcessList().SelectRow(row);
  }
  // Returns the text colour first and the back colour second; the comparisons with a made pair
  // depend on that order.
  std::pair<int, int> Colors(int row) {
    int text = 0;
    int back = 0;
    ProcessList().GetItemColors(row, text, back);
    return {text, back};
  }
  // A window of an ordinary user whose sources a privileged helper can take over.
  WindowPlatform HelperBackedPlatform() {
    WindowPlatform platform = MakePlatform();
    platform.seesEveryUsersProcesses = false;
    // One object stands in for all three sources, so endpoints, processes and kills change over
    // together between the helper and the fakes it wraps.
    platform.helperSources =
        std::make_shared<HelperBackedSources>(endpoints, processes, terminator);
    platform.endpoints = platform.helperSources;
    platform.processes = platform.helperSources;
    platform.terminator = platform.helperSources;
    return platform;
  }
};

TEST(MessageBoxesTest, AnErrorShowsItsTextAsItIsNotAsMarkup) {
  MessageBoxes::Reset();
  std::optional<Qt::TextFormat> format;
  // ShowError blocks in the box's own event loop, so the check is queued beforehand and runs
  // inside that loop. Accepting the box lets ShowError return. If the active window is no message
  // box, the format stays unset and the expectation fails.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr) {
      format = box->textFormat();
      box->accept();
    }
  });
  MessageBoxes::ShowError(nullptr, QStringLiteral("Cannot write <b>/tmp/report.html</b>"));
  // By default a message box guesses the format of its text, and the bold tag in this path would
  // be taken as markup.
  EXPECT_EQ(format, Qt::PlainText);
}

// The notice's link starts the privileged helper, only when clicked; from then on the window
// lists what the helper sees, and when the helper ends it says so and lists what it sees itself.
TEST_F(MainWindowCommandsTest, TheNoticeStartsTheHelperAndTheWindowCarriesOnWhenItEnds) {
  ServedHelper helper;
  FakeProcess rootDaemon;
  rootDaemon.pid = 900;
  rootDaemon.path = "/usr/sbin/rootd";
  rootDaemon.user = "root";
  helper.processes.Add(rootDaemon);
  helper.endpoints.tcpRows = {Tcp(kTcpListen, "0.0.0.0", 25, "0.0.0.0", 0, 900)};
  // A duplicate of the window's end, taken before the connection gets that end, lets the test
  // write into the same channel later. Both descriptors reach one socket, so the helper cannot
  // tell who sent the bytes.
  const UniqueFd sideDoor(::dup(helper.WindowEnd()));

  int starts = 0;
  WindowPlatform platform = HelperBackedPlatform();
  platform.startPrivilegedHelper = [&] {
    ++starts;
    return std::make_shared<HelperConnection>(helper.TakeWindowEnd());
  };
  OpenWindowWith(std::move(platform));
  auto& notice = Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE");
  EXPECT_TRUE(notice.text().startsWith(QStringLiteral("Showing your own processes' sockets only")))
      << notice.text().toStdString();
  EXPECT_EQ(starts, 0);
  EXPECT_LT(RowOfPid(900), 0);

  // Emitting the signal stands for a click on the link; the count checked above shows that opening
  // the window alone started nothing.
  emit notice.linkActivated(QStringLiteral("administrator"));
  WaitForIdle();
  EXPECT_EQ(starts, 1);
  EXPECT_GE(RowOfPid(900), 0);
  // The sshd process exists in the window's own fakes but not in the helper's, so its missing row
  // shows that the helper's view replaces the window's own and is not added to it.
  EXPECT_LT(RowOfPid(kSshdPid), 0);
  EXPECT_TRUE(notice.text().isEmpty()) << notice.text().toStdString();

  // The helper ends (it was sent something that is not a request).
  ASSERT_TRUE(WriteFrame(sideDoor.Get(), "\x01"));
  // The exit is checked before the refresh, so that the next fetch meets a helper that has already
  // gone.
  EXPECT_EQ(helper.ExitCode(), 1);
  TriggerAction(*window, "Refresh");
  WaitForIdle();
  EXPECT_LT(RowOfPid(900), 0);
  EXPECT_GE(RowOfPid(kSshdPid), 0);
  EXPECT_TRUE(notice.text().startsWith(QStringLiteral("Administrator's helper not running")))
      << notice.text().toStdString();
  EXPECT_TRUE(notice.isVisible());
  // Losing the helper is told in the notice alone, with no message box to close.
  EXPECT_TRUE(MessageBoxes::TakeShownTexts().empty());
}

// An empty connection means that the helper did not start. The window reports this in one message
// that names pkexec and keeps its own sources, so a refresh brings back the same number of rows.
TEST_F(MainWindowCommandsTest, AHelperThatCannotBeStartedIsReportedAndTheWindowCarriesOn) {
  WindowPlatform platform = HelperBackedPlatform();
  platform.startPrivilegedHelper = [] { return std::shared_ptr<HelperConnection>(); };
  OpenWindowWith(std::move(platform));
  const int rows = ProcessList().GetItemCount();
  auto& notice = Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE");
  emit notice.linkActivated(QStringLiteral("administrator"));
  // No wait comes first: the failed start is reported before the click returns.
  const std::vector<QString> shown = MessageBoxes::TakeShownTexts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].contains(QStringLiteral("pkexec"))) << shown[0].toStdString();
  EXPECT_TRUE(notice.text().startsWith(QStringLiteral("Administrator's helper not running")))
      << notice.text().toStdString();
  TriggerAction(*window, "Refresh");
  WaitForIdle();
  EXPECT_EQ(ProcessList().GetItemCount(), rows);
}

// A helper that stops answering is ended; the window lists what it sees itself and says why.
TEST_F(MainWindowCommandsTest, AHelperThatStopsAnsweringIsEndedAndTheWindowSaysSo) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd windowEnd(ends[0]);
  // This end stays open but is neither read nor answered. Closing it would show up as the end of
  // the connection, whereas silence can be noticed by a deadline alone.
  const UniqueFd silentEnd(ends[1]);
  // All six deadlines get the same 100 ms, so the test is over soon after the first unanswered
  // request.
  const std::chrono::milliseconds deadline{100};
  WindowPlatform platform = HelperBackedPlatform();
  platform.startPrivilegedHelper = [&] {
    // The descriptor is moved out of the test's variable, so this start can serve one click.
    return std::make_shared<HelperConnection>(
        std::move(windowEnd), nullptr,
        HelperDeadlines{deadline, deadline, deadline, deadline, deadline, deadline});
  };
  OpenWindowWith(std::move(platform));
  auto& notice = Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE");
  emit notice.linkActivated(QStringLiteral("administrator"));
  WaitForIdle();
  EXPECT_TRUE(notice.text().startsWith(QStringLiteral("Administrator's helper stopped answering")))
      << notice.text().toStdString();
  EXPECT_GE(RowOfPid(kSshdPid), 0);
  EXPECT_TRUE(MessageBoxes::TakeShownTexts().empty());
}

// Only a process that really ended loses its row; otherwise the user is told what happened.
TEST_F(MainWindowCommandsTest, AKillThatEndedNothingKeepsTheRowAndSaysWhy) {
  OpenWindow();
  const struct {
    KillOutcome outcome;
    const char* says;
  } cases[] = {
      {KillOutcome::kHadEnded, "had already ended"},
      {KillOutcome::kStillRunning, "has not ended yet"},
      {KillOutcome::kProtected, "does not kill the system's first process"},
  };
  for (const auto& c : cases) {
    // The process is selected afresh in each round, and that works because a kill that ended
    // nothing has left its row in the list.
    SelectPid(kSshdPid);
    const int row = ProcessList().GetSelectedRow();
    const auto colors = Colors(row);
    terminator->outcome = c.outcome;
    MessageBoxes::SetNextAnswer(true);
    TriggerAction(*window, "Kill");
    // The selection is gone while a kill is on its way and returns with the result, so its return
    // marks the end of the wait.
    ASSERT_TRUE(WaitUntil([&] { return ProcessList().GetSelectedRow() == row; })) << c.says;
    EXPECT_EQ(Colors(row), colors) << c.says;
    EXPECT_EQ(ProcessList().GetItemCount(), 4) << c.says;
    const std::vector<QString> shown = MessageBoxes::TakeShownTexts();
    // The first text is the question and the second the reason, so a kill that ended nothing is
    // not passed over in silence.
    ASSERT_EQ(shown.size(), 2u) << c.says;
    EXPECT_EQ(shown[0], kKillQuestion);
    EXPECT_TRUE(shown[1].contains(QString::fromLatin1(c.says))) << shown[1].toStdString();
  }
}

// Answering No stops the command before the terminator opens the process. Nothing is left running,
// so the row is compared without a wait.
TEST_F(MainWindowCommandsTest, AnsweringNoChangesNothing) {
  OpenWindow();
  SelectPid(kSshdPid);
  const int row = ProcessList().GetSelectedRow();
  const auto colors = Colors(row);
  MessageBoxes::SetNextAnswer(false);
  TriggerAction(*window, "Kill");
  EXPECT_THAT(MessageBoxes::TakeShownTexts(), ElementsAre(kKillQuestion));
  EXPECT_TRUE(terminator->opened.empty());
  EXPECT_EQ(ProcessList().GetItemCount(), 4);
  EXPECT_EQ(Colors(row), colors);
  EXPECT_EQ(ProcessList().GetSelectedRow(), row);
}

TEST_F(MainWindowCommandsTest, AProcessThatCannotBeEndedKeepsItsRowColoursAndSelection) {
  OpenWindow();
  SelectPid(kSshdPid);
  const int row = ProcessList().GetSelectedRow();
  const auto colors = Colors(row);

  // In the first attempt the process cannot even be opened. That is known before the trigger
  // returns, so no wait is needed here either.
  terminator->opens = false;
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  EXPECT_EQ(ProcessList().GetSelectedRow(), row);
  EXPECT_EQ(Colors(row), colors);

  // In the second attempt the process opens but the kill fails later, so the row is marked in
  // between and restored afterwards.
  terminator->opens = true;
  terminator->outcome = KillOutcome::kFailed;
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  // Marked red while the kill is on its way.
  EXPECT_EQ(Colors(row), std::make_pair(0x000000, 0x0000FF));
  ASSERT_TRUE(WaitUntil([&] { return ProcessList().GetSelectedRow() == row; }));
  EXPECT_EQ(Colors(row), colors);
  EXPECT_EQ(ProcessList().GetItemCount(), 4);
  // There is one question for each attempt and nothing more: these two failures add no text of
  // their own.
  EXPECT_THAT(MessageBoxes::TakeShownTexts(), ElementsAre(kKillQuestion, kKillQuestion));
}

TEST_F(MainWindowCommandsTest, KillingARealChildRemovesItsRowAndSelectsTheNextOne) {
  // The child sleeps until a signal arrives. It is forked before the window opens, so it holds no
  // copy of a window or of fetches under way.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    // Leaves without running the test program's exit handlers a second time in the child.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const auto childPid = static_cast<uint32_t>(child);
  // The fakes list the child's real pid. The UDP row below gives it a socket, which it needs
  // because the list opens with the network-only filter on.
  processes->Add({.pid = childPid, .path = "/usr/bin/child", .comm = "child", .user = "ann"});
  endpoints->Modify([&](FakeEndpointSource& tables) {
    tables.udpRows.push_back(Udp("127.0.0.1", 5353, childPid));
  });
  WindowPlatform platform = MakePlatform();
  // The tables stay fake but the terminator is the real one, so confirming the kill really sends a
  // signal to the child.
  platform.terminator = std::make_shared<PidfdTerminator>();
  OpenWindowWith(std::move(platform));
  ASSERT_THAT(ProcessNames(),
              ElementsAre("browser", "child", "httpd", "sshd", "System Idle Process"));
  SelectPid(childPid);
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  ASSERT_TRUE(WaitUntil([&] { return ProcessList().GetItemCount() == 4; }));
  int status = 0;
  // Until this call the child remains a zombie, so its row has gone without anyone having reaped
  // it. The status then tells which signal ended it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_THAT(ProcessNames(), ElementsAre("browser", "httpd", "sshd", "System Idle Process"));
  // The child stood at row 1, between browser and httpd. Once it has gone, httpd moves up to row 1
  // and takes the selection.
  EXPECT_EQ(ProcessList().GetSelectedRow(), 1);
}

TEST_F(MainWindowCommandsTest, AKillFindsItsRowAgainAfterAHeaderClick) {
  OpenWindow();
  const auto originalColors = Colors(RowOfPid(kSshdPid));
  // The failing round runs first, because the one that succeeds removes the row both rounds need.
  for (const bool terminates : {false, true}) {
    SelectPid(kSshdPid);
    terminator->outcome = terminates ? KillOutcome::kEnded : KillOutcome::kFailed;
    MessageBoxes::SetNextAnswer(true);
    TriggerAction(*window, "Kill");
    // Sorted while the row is still red: it moves to another index.
    const int marked = RowOfPid(kSshdPid);
    ProcessList().SortColumn(process_column::kPid);
    // If the first sort left the row where it was, the second click reverses the order. With four
    // rows index i becomes 3 - i, which cannot equal i, so the row is sure to move.
    if (RowOfPid(kSshdPid) == marked) {
      ProcessList().SortColumn(process_column::kPid);
    }
    ASSERT_NE(RowOfPid(kSshdPid), marked);
    if (terminates) {
      ASSERT_TRUE(WaitUntil([&] { return RowOfPid(kSshdPid) < 0; }));
      EXPECT_EQ(ProcessList().GetItemCount(), 3);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return ProcessList().GetSelectedRow() >= 0; }));
      // Compared with the pid's present place and not with the index from before, because the sort
      // has moved the row.
      EXPECT_EQ(ProcessList().GetSelectedRow(), RowOfPid(kSshdPid));
      EXPECT_EQ(Colors(RowOfPid(kSshdPid)), originalColors);
      EXPECT_EQ(ProcessList().GetItemCount(), 4);
    }
    // No row is left marked, and no other process lost its row.
    for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
      // Colours keep red in the low byte, so 0x0000FF is the red of a row being killed, here with
      // black text.
      EXPECT_NE(Colors(row), std::make_pair(0x000000, 0x0000FF)) << row;
    }
    // Pid 0 is the row of the System Idle Process.
    for (const uint32_t pid : {kBrowserPid, kWebServerPid, 0u}) {
      EXPECT_GE(RowOfPid(pid), 0) << pid;
    }
  }
}

TEST_F(MainWindowCommandsTest, KillingTheLastRowSelectsTheNewLastRow) {
  // The name zsync sorts after System Idle Process, so its row is the last of five, at index 4.
  // After the kill four rows remain and no row follows, so the selection goes to index 3.
  processes->Add({.pid = 500, .path = "/usr/bin/zsync", .comm = "zsync", .user = "ann"});
  endpoints->Modify(
      [](FakeEndpointSource& tables) { tables.udpRows.push_back(Udp("0.0.0.0", 9000, 500)); });
  OpenWindow();
  const int last = ProcessList().GetItemCount() - 1;
  ASSERT_EQ(ProcessList().GetItemText(last, process_column::kName), QStringLiteral("zsync"));
  ProcessList().SelectRow(last);
  MessageBoxes::SetNextAnswer(true);
  TriggerAction(*window, "Kill");
  ASSERT_TRUE(WaitUntil([&] { return ProcessList().GetItemCount() == last; }));
  EXPECT_EQ(ProcessList().GetSelectedRow(), last - 1);
}

// The web server has no file, so the commands that work on a path are off. Kill stays on, since a
// process can be ended without knowing its file.
TEST_F(MainWindowCommandsTest, MenuItemsNeedAFileExceptKill) {
  OpenWindow();
  SelectPid(kWebServerPid);
  OpenProcessMenu(QString());
  std::vector<std::pair<std::string, bool>> offered;
  for (const OfferedMenuItem& item : PopupMenus::TakeOfferedItems()) {
    offered.emplace_back(item.text.toStdString(), item.enabled);
  }
  EXPECT_THAT(offered,
              ElementsAre(std::pair{"Kill Process", true}, std::pair{"Scan Online", true},
                          std::pair{"VirusTotal", false}, std::pair{"ProcessLibrary", false},
                          std::pair{"Google Search", false}, std::pair{"Open Folder", false},
                          std::pair{"File Properties...", false}));

  SelectPid(kSshdPid);
  OpenProcessMenu(QStringLiteral("Open Folder"));
  OpenProcessMenu(QStringLiteral("File Properties..."));
  DoubleClickSelectedRow();
  // The folder is handed over with its trailing slash. A double click makes the same call as File
  // Properties, hence the last two entries are equal.
  EXPECT_THAT(shell->calls,
              ElementsAre(FakeShellHandoff::Call{"ShowFolder", {"/usr/sbin/"}},
                          FakeShellHandoff::Call{"ShowPropertiesDialog", {"/usr/sbin/sshd"}},
                          FakeShellHandoff::Call{"ShowPropertiesDialog", {"/usr/sbin/sshd"}}));
}

// After an upgrade the row says the program file was replaced; the commands act on its path.
TEST_F(MainWindowCommandsTest, ReplacedProgramShowsItsMarkAndCommandsUseItsPath) {
  // Set before the window opens, so that the first listing already sees the replaced file.
  processes->processes[kSshdPid].replaced = true;
  OpenWindow();
  const int row = RowOfPid(kSshdPid);
  ASSERT_GE(row, 0);
  EXPECT_EQ(ProcessList().GetItemText(row, process_column::kName), QStringLiteral("sshd"));
  EXPECT_EQ(ProcessList().GetItemText(row, process_column::kPath),
            QStringLiteral("/usr/sbin/sshd (deleted)"));

  SelectPid(kSshdPid);
  OpenProcessMenu(QStringLiteral("Open Folder"));
  OpenProcessMenu(QStringLiteral("File Properties..."));
  DoubleClickSelectedRow();
  // The deleted mark belongs to the display text; the desktop is handed the bare path.
  EXPECT_THAT(shell->calls,
              ElementsAre(FakeShellHandoff::Call{"ShowFolder", {"/usr/sbin/"}},
                          FakeShellHandoff::Call{"ShowPropertiesDialog", {"/usr/sbin/sshd"}},
                          FakeShellHandoff::Call{"ShowPropertiesDialog", {"/usr/sbin/sshd"}}));
}

// A path that is not UTF-8 shows decoded, but every command acts on the path's own bytes.
TEST_F(MainWindowCommandsTest, CommandsActOnThePathsBytesNotOnItsDisplayText) {
  // The bytes E9 and FF do not form valid UTF-8 here, so a path taken back from its decoded text
  // would come out changed and name no file.
  const std::string folder = tempRoot->Str() + "/caf\xe9";
  const std::string path = folder + "/t\xff.bin";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the three bytes are written before
  // a lookup reads them.
  std::ofstream(path) << "abc";
  processes->processes[kSshdPid].path = path;
  OpenWindow();
  SelectPid(kSshdPid);
  for (const char* choice :
       {"Open Folder", "File Properties...", "Google Search", "ProcessLibrary", "VirusTotal"}) {
    OpenProcessMenu(QString::fromLatin1(choice));
  }
  // The lookups run on threads of their own.
  ASSERT_TRUE(WaitUntil([&] { return shell->Calls().size() == 5; }));
  // A set, because the lookups run side by side and may finish in a different order each time.
  std::set<std::string> addresses;
  for (const FakeShellHandoff::Call& call : shell->Calls()) {
    if (call.operation == "ShowFolder") {
      EXPECT_EQ(call.arguments, std::vector<std::string>{folder + "/"});
    } else if (call.operation == "ShowPropertiesDialog") {
      EXPECT_EQ(call.arguments, std::vector<std::string>{path});
    } else {
      addresses.insert(call.arguments.at(0));
    }
  }
  // The VirusTotal command writes a page into this folder and opens it by its file address, so the
  // name of the page has to be read from the folder.
  const std::filesystem::path pages = tempRoot->Path() / "kalvoran" / "Kalvoran_Temp";
  ASSERT_TRUE(std::filesystem::is_directory(pages));
  const std::filesystem::path page = std::filesystem::directory_iterator(pages)->path();
  EXPECT_EQ(addresses, (std::set<std::string>{WebSearchAddress("t\xff.bin"),
                                              ProcessLibraryAddress("t\xff.bin"),
                                              FileUriFromPath(page.string())}));
  std::ifstream in(page, std::ios::binary);
  // This is the MD5 digest of abc, so the page was made from the file's real content.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            VirusTotalPageText("900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(MainWindowCommandsTest, EachMenuCommandRunsOnce) {
  OpenWindow();
  SelectPid(kSshdPid);
  std::map<QString, int> triggered;
  // Counts go by the action's text, so a second action of the same name firing for one choice
  // would show up as 2.
  for (QAction* action : window->findChildren<QAction*>()) {
    QObject::connect(action, &QAction::triggered,
                     [&triggered, action] { ++triggered[action->text()]; });
  }
  const auto countOf = [this](const std::string& operation) {
    const std::vector<FakeShellHandoff::Call> calls = shell->Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [&](const auto& call) { return call.operation == operation; });
  };
  struct Case {
    const char* item;
    const char* shellOperation;  // what the command hands to the desktop, if anything
  };
  const Case cases[] = {
      {"Kill Process", nullptr},
      {"Open Folder", "ShowFolder"},
      {"File Properties...", "ShowPropertiesDialog"},
      {"Google Search", "OpenWithDefaultHandler"},
      {"ProcessLibrary", "OpenWithDefaultHandler"},
      {"VirusTotal", nullptr},
  };
  long launches = 0;
  for (const Case& c : cases) {
    const QString item = QString::fromLatin1(c.item);
    OpenProcessMenu(item);
    EXPECT_EQ(triggered[item], 1) << c.item;
    if (c.shellOperation == nullptr) {
      continue;
    }
    const std::string operation = c.shellOperation;
    if (operation == "OpenWithDefaultHandler") {
      // The on-line lookups open their address from a thread of their own.
      ++launches;
      // Both on-line cases use the same operation, so the counts add up: Google Search waits for 1
      // and ProcessLibrary for 2.
      EXPECT_TRUE(WaitUntil([&] { return countOf(operation) >= launches; })) << c.item;
    } else {
      EXPECT_EQ(countOf(operation), 1) << c.item;
    }
  }
  // Kill Process answered No (no answer queued) asks once and ends nothing.
  const std::vector<QString> shown = MessageBoxes::TakeShownTexts();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), kKillQuestion), 1);
  EXPECT_TRUE(terminator->opened.empty());
}

// Without a selected process the menu has nothing to act on, so no items are offered at all.
TEST_F(MainWindowCommandsTest, RightClickWithoutSelectionShowsNoMenu) {
  OpenWindow();
  ProcessList().clearSelection();
  OpenProcessMenu(QString());
  EXPECT_TRUE(PopupMenus::TakeOfferedItems().empty());
}

TEST_F(MainWindowCommandsTest, MenuKillDoesNothingOnceTheRowShowsAnotherProcess) {
  OpenWindow();
  SelectPid(kBrowserPid);
  // The list is rebuilt while the menu is open: the browser is gone and its row index names
  // another process.
  OpenProcessMenu(QStringLiteral("Kill Process"), [&] {
    processes->processes.erase(kBrowserPid);
    // One more row, so that the sort below moves the row of the process killed next.
    processes->Add({.pid = 500, .path = "/usr/bin/aaa", .comm = "aaa", .user = "ann"});
    // The new process needs a socket as well, or the network-only list would leave it out.
    endpoints->Modify([](FakeEndpointSource& tables) {
      tables.tcpRows.push_back(Tcp(kTcpListen, "0.0.0.0", 9000, "0.0.0.0", 0, 500));
    });
    TriggerAction(*window, "Refresh");
    WaitForIdle();
  });
  // The kill was chosen for the browser, so it is dropped before the question is even asked, and
  // the process now at that index is left alone.
  EXPECT_TRUE(MessageBoxes::TakeShownTexts().empty());
  EXPECT_TRUE(terminator->opened.empty());

  // Still the same process, though a header click moved its row: the kill goes ahead.
  SelectPid(kSshdPid);
  MessageBoxes::SetNextAnswer(true);
  const int listedAt = RowOfPid(kSshdPid);
  OpenProcessMenu(QStringLiteral("Kill Process"), [&] {
    // The rows are aaa, httpd, sshd and System Idle Process, so sshd stands at index 2. Sorting by
    // name reverses them and puts it at 1. Without aaa it would be the middle one of three and
    // stay in place.
    ProcessList().SortColumn(process_column::kName);
    EXPECT_NE(RowOfPid(kSshdPid), listedAt);
  });
  // What counts is the process and not its index, so the kill reaches sshd at its new row and
  // opens nothing else.
  EXPECT_THAT(terminator->opened, ElementsAre(kSshdPid));
}

}  // namespace
}  // namespace kalvoran::testing
