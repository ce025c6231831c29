// How the window fares during a refresh on a generated load: the longest time the window's
// thread goes without handling events (the largest gap between two ticks of a 1 ms timer) and
// how long the list takes to complete, against the same refresh run without a window.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/kalvoran_dlg.h"
#include "app/linux_window_platform.h"
#include "socket_load.h"

namespace kalvoran::bench {
namespace {

constexpr int kRuns = 7;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double HeadlessRefreshMilliseconds(const WindowPlatform& platform) {
  InventoryServices services(platform.endpoints, platform.processes,
                             GetLocalHostName(platform.localHost));
  services.inventory.RefreshProcessList(false);  // fills the per-process cache, as the window's
                                                 // first refresh does
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    const InventoryView view = services.inventory.RefreshProcessList(false);
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (run == 0) {
      std::printf("rows listed: %zu\n", view.processes.rows.size());
    }
  }
  return Median(times);
}

struct WindowRun {
  double milliseconds = 0;
  double longestGap = 0;
};

WindowRun RefreshInWindow(CKalvoranDlg& window) {
  QElapsedTimer sinceTick;
  double longestGap = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  auto* refresh = window.findChild<QAbstractButton*>(QStringLiteral("IDC_BUTTON_REFRESH"));
  QElapsedTimer timer;
  ticker.start();
  sinceTick.start();
  timer.start();
  refresh->click();
  while (window.IsBusy()) {
    QApplication::processEvents(QEventLoop::AllEvents);
  }
  const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  // One more tick shows whether applying the result held the thread up.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 20) {
    QApplication::processEvents(QEventLoop::AllEvents);
  }
  ticker.stop();
  return {elapsed, longestGap};
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran;
  using namespace kalvoran::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  std::printf("load: %d processes x %d sockets\n", LoadProcesses(), LoadSockets());
  SocketLoad load(LoadProcesses(), LoadSockets(), 600);

  WindowPlatform platform = LinuxWindowPlatform();
  platform.checkForUpdates = nullptr;
  const double headless = HeadlessRefreshMilliseconds(platform);

  MessageBoxes::AnswerInAdvance();
  CKalvoranDlg window(platform);
  if (!window.OnInitDialog()) {
    std::fprintf(stderr, "the window could not start\n");
    return 1;
  }
  while (window.IsBusy()) {
    QApplication::processEvents();
  }
  std::vector<double> times;
  double longestGap = 0;
  for (int run = 0; run < kRuns; ++run) {
    const WindowRun result = RefreshInWindow(window);
    times.push_back(result.milliseconds);
    longestGap = std::max(longestGap, result.longestGap);
  }
  const double windowed = Median(times);
  std::printf("headless refresh (median of %d): %.1f ms\n", kRuns, headless);
  std::printf("refresh in the window until the list is complete (median): %.1f ms\n", windowed);
  std::printf("ratio: %.2f (goal <= 1.20)\n", windowed / headless);
  std::printf("longest gap between 1 ms ticks during refreshes: %.1f ms (goal <= 16)\n",
              longestGap);
  return 0;
}
