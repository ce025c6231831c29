#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPoint>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/window_platform.h"
#include "controls/enhanced_list_ctrl.h"
#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"
#include "support/fake_process_terminator.h"
#include "support/fake_shell_handoff.h"
#include "support/temp_dir.h"

namespace kalvoran::testing {

// The fake endpoint tables as the window's threads see them: one caller at a time, and held
// back at will so a test can look at the window while a refresh is still computing.
class GatedEndpointSource final : public EndpointSource {
 public:
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;
  void WantByteCounts(bool wanted) override { byteCountsWanted = wanted; }
  // What the window last said about byte counts; nothing until it says.
  std::optional<bool> byteCountsWanted;

  // Changes the tables while no thread reads them.
  void Modify(const std::function<void(FakeEndpointSource&)>& change);
  void Hold();
  void Release();
  // How many fetches began so far.
  int BegunFetches();

 private:
  friend class GatedFetch;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int begun_ = 0;
  FakeEndpointSource tables_;
};

// Finds the window's action by its name, checks that the user could use it now, and triggers it
// as its button, menu item or key would.
void TriggerAction(QWidget& window, const char* name);
QAction& ActionOf(QWidget& window, const char* name);

// Runs the window on a machine made of fakes: a kernel row, a few processes with sockets and
// one without, a recording shell and terminator.
class WindowTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSshdPid = 100;
  static constexpr uint32_t kBrowserPid = 200;
  static constexpr uint32_t kWebServerPid = 300;
  static constexpr uint32_t kQuietPid = 400;

  void SetUp() override;
  void TearDown() override;

  WindowPlatform MakePlatform();
  // Opens the window and waits for the first refresh to finish.
  void OpenWindow() { OpenWindowWith(MakePlatform()); }
  void OpenWindowWith(WindowPlatform platform);
  // Processes events until the condition holds; false after the time-out.
  static bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);
  void WaitForIdle();

  template <typename Widget>
  Widget& Find(const char* objectName) {
    auto* widget = window->findChild<Widget*>(QString::fromLatin1(objectName));
    EXPECT_NE(widget, nullptr) << objectName;
    return *widget;
  }
  CEnhancedListCtrl& ProcessList() { return Find<CEnhancedListCtrl>("IDC_LIST_PROCESS"); }
  CEnhancedListCtrl& PortsList() { return Find<CEnhancedListCtrl>("IDC_LIST_PORTS"); }
  CEnhancedListCtrl& ConnectionsList() { return Find<CEnhancedListCtrl>("IDC_LIST_CONNECTIONS"); }
  std::vector<std::string> ProcessNames();
  int RowOfPid(uint32_t pid);
  // Right-clicks the selected process row. The menu answers `choice` (an empty text dismisses
  // it) once `whileOpen` has run, as what happens while the user reads the menu.
  void OpenProcessMenu(const QString& choice, std::function<void()> whileOpen = {});
  // Right-clicks the connection row at the position; the menu answers `choice`.
  void OpenConnectionMenu(const QPoint& position, const QString& choice);
  void DoubleClickSelectedRow();
  // As the live refresh's timer does when its interval has passed.
  void FireLiveTimer();

  std::shared_ptr<GatedEndpointSource> endpoints;
  std::shared_ptr<FakeProcessSource> processes;
  std::shared_ptr<FakeShellHandoff> shell;
  std::shared_ptr<FakeProcessTerminator> terminator;
  std::unique_ptr<TempDir> tempRoot;
  std::function<std::optional<std::string>()> updateCheck;
  std::unique_ptr<MainWindow> window;
};

}  // namespace kalvoran::testing
