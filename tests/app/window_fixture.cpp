/*
 * Builds the fake machine that the window tests run on and drives the window as a user would.
 * SetUp fills the fakes, MakePlatform hands them to a platform, and OpenWindowWith starts the
 * window and waits until it is idle; a test can change the fakes or the platform between these
 * steps. One mutex guards the endpoint tables, which the window's threads and the test share, and
 * a held gate stops new fetches from beginning. The remaining helpers find rows and actions, and
 * emit the signals that user input or a timer would cause.
 */
#include "window_fixture.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/dialog_seams.h"
#include "platform/linux/linux_private_temp_dir.h"

namespace kalvoran::testing {

// Takes the source's mutex for each table it reads, so Modify can run between two reads but not
// during one. It keeps a reference to the source, which must outlive it. Hold does not stop a
// fetch that has already begun.
class GatedFetch final : public EndpointFetch {
 public:
  GatedFetch(GatedEndpointSource& source, std::unique_ptr<EndpointFetch> inner)
      : source_(source), inner_(std::move(inner)) {}
  TcpTable FetchTcpTable() override {
    const std::lock_guard lock(source_.mutex_);
    return inner_->FetchTcpTable();
  }
  UdpTable FetchUdpTable() override {
    const std::lock_guard lock(source_.mutex_);
    return inner_->FetchUdpTable();
  }
  std::vector<ProcessNamespace> FetchProcessNamespaces() override {
    const std::lock_guard lock(source_.mutex_);
    return inner_->FetchProcessNamespaces();
  }

 private:
  GatedEndpointSource& source_;
  std::unique_ptr<EndpointFetch> inner_;
};

// Blocks the calling thread while the gate is held. The wait gives up the mutex, so the test can
// still change the tables or release the gate. The count goes up only after the wait, so a blocked
// fetch is not counted yet.
std::unique_ptr<EndpointFetch> GatedEndpointSource::Begin(OwnerScope scope) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return !held_; });
  ++begun_;
  return std::make_unique<GatedFetch>(*this, tables_.Begin(scope));
}

// The change runs under the mutex, which is not recursive, so it must not call back into this
// source.
void GatedEndpointSource::Modify(const std::function<void(FakeEndpointSource&)>& change) {
  const std::lock_guard lock(mutex_);
  change(tables_);
}

int GatedEndpointSource::BegunFetches() {
  const std::lock_guard lock(mutex_);
  return begun_;
}

void GatedEndpointSource::Hold() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

void GatedEndpointSource::Release() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notified after the mutex is free, so that a woken thread need not wait for it again.
  released_.notify_all();
}

void WindowTest::SetUp() {
  MessageBoxes::AnswerInAdvance();
  endpoints = std::make_shared<GatedEndpointSource>();
  // Covers a listening socket, two connections of one process, a UDP socket and a row with process
  // id 0. One process added below has no path, and another has no sockets.
  endpoints->Modify([](FakeEndpointSource& tables) {
    tables.tcpRows = {
        Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, kSshdPid),
        Tcp(kTcpEstablished, "10.0.0.5", 51000, "93.184.216.34", 443, kBrowserPid),
        Tcp(kTcpEstablished, "10.0.0.5", 51001, "93.184.216.34", 443, kBrowserPid),
        Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, kWebServerPid),
        Tcp(kTcpTimeWait, "10.0.0.5", 40000, "10.0.0.9", 8080, 0),
    };
    tables.udpRows = {Udp("0.0.0.0", 68, kSshdPid)};
  });
  processes = std::make_shared<FakeProcessSource>();
  processes->Add({.pid = kSshdPid, .path = "/usr/sbin/sshd", .comm = "sshd", .user = "root"});
  processes->Add(
      {.pid = kBrowserPid, .path = "/usr/bin/browser", .comm = "browser", .user = "ann"});
  processes->Add({.pid = kWebServerPid, .path = std::nullopt, .comm = "httpd", .user = "www"});
  processes->Add({.pid = kQuietPid, .path = "/usr/bin/quiet", .comm = "quiet", .user = "ann"});
  shell = std::make_shared<FakeShellHandoff>();
  terminator = std::make_shared<FakeProcessTerminator>();
  tempRoot = std::make_unique<TempDir>();
  // The window's remembered choices go to this test's own folder, never the user's.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(tempRoot->Str()));
}

void WindowTest::TearDown() {
  // The window goes first, while the fakes, the folder and the prepared answers it may use in
  // closing are still there.
  window.reset();
  MessageBoxes::Reset();
  FileDialogs::Reset();
  PopupMenus::Reset();
}

// The fakes are shared with the test, which can change or inspect them while the window runs.
WindowPlatform WindowTest::MakePlatform() {
  WindowPlatform platform;
  platform.endpoints = endpoints;
  platform.processes = processes;
  platform.terminator = terminator;
  platform.shell = shell;
  TempDirEnvironment environment;
  environment.runtimeDir = tempRoot->Str();
  environment.uid = ::getuid();
  platform.tempDir = std::make_shared<LinuxPrivateTempDir>(environment);
  platform.localHost.readHostName = [] { return std::optional<std::string>("testhost"); };
  platform.localHost.resolveIpv4 = [](const std::string&) {
    return std::optional<std::vector<std::string>>({"10.0.0.5"});
  };
  platform.reverseLookup = [](const std::string& address) {
    return address == "93.184.216.34" ? std::string("www.example.org") : std::string("[Unknown]");
  };
  // Copied now, so a later change to updateCheck does not reach this platform.
  platform.checkForUpdates = updateCheck;
  return platform;
}

void WindowTest::OpenWindowWith(WindowPlatform platform) {
  window = std::make_unique<MainWindow>(std::move(platform));
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_TRUE(window->Start());
  WaitForIdle();
}

bool WindowTest::WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that came true in the last round still
  // counts.
  while (!condition()) {
    if (timer.elapsed() > milliseconds) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Gives the window's other threads time to work.
    QThread::msleep(1);
  }
  return true;
}

void WindowTest::WaitForIdle() {
  ASSERT_TRUE(WaitUntil([this] { return !window->IsBusy(); }));
  // Delivers what was still queued when the work ended.
  QApplication::processEvents();
}

std::vector<std::string> WindowTest::ProcessNames() {
  std::vector<std::string> names;
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    names.push_back(ProcessList().GetItemText(row, process_column::kName).toStdString());
  }
  return names;
}

// Compares the text shown in the list, so a process hidden from the list gives -1.
int WindowTest::RowOfPid(uint32_t pid) {
  for (int row = 0; row < ProcessList().GetItemCount(); ++row) {
    if (ProcessList().GetItemText(row, process_column::kPid) == QString::number(pid)) {
      return row;
    }
  }
  return -1;
}

QAction& ActionOf(QWidget& window, const char* name) {
  auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
  if (action == nullptr) {
    ADD_FAILURE() << "no action " << name;
    // A reference has to be returned even after the failure, and this one outlives the call.
    static QAction missing;
    return missing;
  }
  return *action;
}

void TriggerAction(QWidget& window, const char* name) {
  QAction& action = ActionOf(window, name);
  // Stops before the trigger, so a test cannot run a command that the user could not.
  ASSERT_TRUE(action.isEnabled()) << name << " is greyed out";
  action.trigger();
}

void WindowTest::OpenProcessMenu(const QString& choice, std::function<void()> whileOpen) {
  CEnhancedListCtrl& list = ProcessList();
  // With no row selected, the menu opens at the first row.
  const QModelIndex selected = list.model()->index(std::max(list.GetSelectedRow(), 0), 0);
  // Set before the signal, because the menu asks for its choice while the signal is being handled.
  PopupMenus::SetNextChoice(choice, std::move(whileOpen));
  emit list.customContextMenuRequested(list.visualRect(selected).center());
}

void WindowTest::OpenConnectionMenu(const QPoint& position, const QString& choice) {
  PopupMenus::SetNextChoice(choice);
  emit ConnectionsList().customContextMenuRequested(position);
}

void WindowTest::DoubleClickSelectedRow() {
  CEnhancedListCtrl& list = ProcessList();
  const int row = list.GetSelectedRow();
  ASSERT_GE(row, 0);
  emit list.doubleClicked(list.model()->index(row, 0));
}

void WindowTest::FireLiveTimer() {
  auto* timer = window->findChild<QTimer*>(QStringLiteral("IDC_LIVE_TIMER"));
  ASSERT_NE(timer, nullptr);
  // The timeout signal is private to QTimer and cannot be emitted from here, so it is called by
  // name. The direct connection makes its handlers run before this returns.
  ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

}  // namespace kalvoran::testing
