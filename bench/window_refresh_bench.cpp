// How the window fares during a refresh on a generated load: the longest time the window's
// thread goes without handling events (the largest gap between two ticks of a 1 ms timer) and
// how long the list takes to complete, against the same refresh run without a window.
//
// Headless and windowed refreshes take turns, so both meet the same machine. Two more figures
// tell the window's own work from the machine's: the longest single event the window's thread
// handled, and the longest tick gap while the window idles beside the same load.
//
// KALVORAN_BENCH_TIME_WAIT=N adds N loopback connections in time-wait, which belong to no
// process: the kernel's row, selected after every refresh, then lists them all. They last the
// kernel's time-wait period (60 s), so the runs follow at once.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/linux_window_platform.h"
#include "app/main_window.h"
#include "socket_load.h"
#include "thread_clocks.h"

namespace kalvoran::bench {
namespace {

constexpr int kRuns = 9;

double Milliseconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU time of the calling thread so far: what it worked, not what it waited for a core.
double ThreadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event the window's thread delivers: on the clock, and in the thread's own CPU
// time, which tells the window's work from waits for a core on a busy machine. The scheduler's
// own clocks split the rest of the longest event into waiting for a core and being blocked.
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = ThreadCpuMilliseconds();
    const ThreadClocks::Reading clocksBefore = clocks_.Read();
    const int type = event->type();
    const bool handled = QApplication::notify(receiver, event);
    const double cpu = ThreadCpuMilliseconds() - cpuBefore;
    if (const double took = Milliseconds(timer); took > longestEvent) {
      longestEvent = took;
      longestEventCpu = cpu;
      longestEventWaitingForCore = clocks_.Read().waitingForCoreMs - clocksBefore.waitingForCoreMs;
      longestEventType = type;
      longestEventReceiver = receiver->metaObject()->className();
    }
    if (cpu > mostCpuEvent) {
      mostCpuEvent = cpu;
      mostCpuEventType = type;
      mostCpuEventReceiver = receiver->metaObject()->className();
    }
    // A repaint of the window arrives as one event for the window; the paint events inside it
    // tell which widget took the time.
    if (type == QEvent::Paint && cpu > mostCpuPaint) {
      mostCpuPaint = cpu;
      mostCpuPaintReceiver = receiver->metaObject()->className();
    }
    return handled;
  }
  double longestEvent = 0;
  double longestEventCpu = 0;
  double longestEventWaitingForCore = 0;
  int longestEventType = 0;
  const char* longestEventReceiver = "";
  double mostCpuEvent = 0;
  int mostCpuEventType = 0;
  const char* mostCpuEventReceiver = "";
  double mostCpuPaint = 0;
  const char* mostCpuPaintReceiver = "";

 private:
  ThreadClocks clocks_;
};

// Ticks every millisecond and keeps the longest gap between two ticks.
class TickWatch {
 public:
  TickWatch() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longestGap = std::max(longestGap, Milliseconds(sinceTick_));
      sinceTick_.restart();
      if (onTick) {
        onTick();
      }
    });
  }
  void Start() {
    sinceTick_.start();
    ticker_.start();
  }
  void Stop() { ticker_.stop(); }

  double longestGap = 0;
  std::function<void()> onTick;

 private:
  QTimer ticker_;
  QElapsedTimer sinceTick_;
};

struct WindowRun {
  double listComplete = 0;
  double detailComplete = 0;
  double longestGap = 0;
  double threadCpu = 0;
  double waitingForCore = 0;
};

WindowRun RefreshInWindow(MainWindow& window) {
  // The window's thread waits in its event loop as it does for a user; a busy wait here would
  // take a core from the refresh.
  QEventLoop loop;
  QElapsedTimer sinceClick;
  WindowRun run;
  TickWatch watch;
  watch.onTick = [&] {
    if (run.listComplete == 0 && !window.IsBusy()) {
      run.listComplete = Milliseconds(sinceClick);
    }
    if (run.listComplete != 0 && run.detailComplete == 0 && window.DetailListsComplete()) {
      run.detailComplete = Milliseconds(sinceClick);
      // A few more ticks show whether painting the new lists held the thread up.
      QTimer::singleShot(30, &loop, &QEventLoop::quit);
    }
  };
  auto* refresh = window.findChild<QAbstractButton*>(QStringLiteral("IDC_BUTTON_REFRESH"));
  watch.Start();
  sinceClick.start();
  const ThreadClocks clocks;
  const double cpuBefore = ThreadCpuMilliseconds();
  const double waitingBefore = clocks.Read().waitingForCoreMs;
  refresh->click();
  loop.exec();
  run.threadCpu = ThreadCpuMilliseconds() - cpuBefore;
  run.waitingForCore = clocks.Read().waitingForCoreMs - waitingBefore;
  watch.Stop();
  run.longestGap = watch.longestGap;
  return run;
}

// An open descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {
    if (fd_ < 0) {
      throw std::runtime_error("socket call failed");
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `count` connections on 127.0.0.1 and closes each from the connecting side first, which
// leaves that side in time-wait. Spread over several listeners, so the ephemeral ports the
// socket load already holds are not the limit.
void LeaveTimeWaitConnections(int count) {
  constexpr int kListeners = 16;
  std::vector<std::unique_ptr<Descriptor>> listeners;
  std::vector<sockaddr_in> addresses;
  for (int i = 0; i < kListeners; ++i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listeners.push_back(
        std::make_unique<Descriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    socklen_t length = sizeof address;
    if (::bind(listeners.back()->get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listeners.back()->get(), 64) != 0 ||
        ::getsockname(listeners.back()->get(), reinterpret_cast<sockaddr*>(&address), &length) !=
            0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    addresses.push_back(address);
  }
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i % kListeners);
    const sockaddr_in& address = addresses[at];
    {
      const Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0) {
        throw std::runtime_error("cannot connect on 127.0.0.1");
      }
      const Descriptor server(::accept4(listeners[at]->get(), nullptr, nullptr, SOCK_CLOEXEC));
      ::shutdown(client.get(), SHUT_RDWR);
      char byte;
      (void)!::read(server.get(), &byte, 1);
    }
  }
}

int TimeWaitCount() {
  const char* value = std::getenv("KALVORAN_BENCH_TIME_WAIT");
  return value != nullptr ? std::atoi(value) : 0;
}

double IdleGap(int milliseconds) {
  QEventLoop loop;
  TickWatch watch;
  watch.Start();
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return watch.longestGap;
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran;
  using namespace kalvoran::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  TimedApplication application(argc, argv);
  std::printf("load: %d processes x %d sockets\n", LoadProcesses(), LoadSockets());
  SocketLoad load(LoadProcesses(), LoadSockets(), 600);

  WindowPlatform platform = LinuxWindowPlatform();
  platform.checkForUpdates = nullptr;
  InventoryServices headless(platform.endpoints, platform.processes,
                             GetLocalHostName(platform.localHost));
  // Fills the per-process facts, as the window's first refresh does for the window.
  const std::size_t rows = headless.inventory.RefreshProcessList(false).processes.rows.size();

  MessageBoxes::AnswerInAdvance();
  MainWindow window(platform);
  if (!window.Start()) {
    std::fprintf(stderr, "the window could not start\n");
    return 1;
  }
  while (window.IsBusy() || !window.DetailListsComplete()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  if (const int timeWait = TimeWaitCount(); timeWait > 0) {
    std::printf("with %d connections in time-wait\n", timeWait);
    LeaveTimeWaitConnections(timeWait);
  }

  std::vector<double> headlessTimes;
  std::vector<double> listTimes;
  std::vector<double> detailTimes;
  std::vector<double> threadCpuTimes;
  std::vector<double> waitingTimes;
  double longestGap = 0;
  const std::vector<ThreadCpu> threadsBefore = LiveThreads();
  const double processCpuBefore = ProcessCpuMs();
  application.longestEvent = 0;
  application.mostCpuEvent = 0;
  application.mostCpuPaint = 0;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    const InventoryView view = headless.inventory.RefreshProcessList(false);
    headlessTimes.push_back(Milliseconds(timer));

    const WindowRun result = RefreshInWindow(window);
    listTimes.push_back(result.listComplete);
    detailTimes.push_back(result.detailComplete);
    threadCpuTimes.push_back(result.threadCpu);
    waitingTimes.push_back(result.waitingForCore);
    longestGap = std::max(longestGap, result.longestGap);
  }
  const double longestEvent = application.longestEvent;
  const int longestEventType = application.longestEventType;
  const char* longestEventReceiver = application.longestEventReceiver;
  const double idleGap = IdleGap(1000);

  const double headlessMedian = Median(headlessTimes);
  const double listMedian = Median(listTimes);
  const int connections =
      window.findChild<CEnhancedListCtrl*>(QStringLiteral("IDC_LIST_CONNECTIONS"))->GetItemCount();
  std::printf("process rows listed: %zu; connection rows of the selected process: %d\n", rows,
              connections);
  std::printf("headless refresh (median of %d): %.1f ms\n", kRuns, headlessMedian);
  std::printf("refresh in the window until the process list is complete (median): %.1f ms\n",
              listMedian);
  std::printf("ratio: %.2f (goal <= 1.20)\n", listMedian / headlessMedian);
  std::printf("until the detail lists are complete too (median): %.1f ms\n", Median(detailTimes));
  std::printf(
      "the window's thread during a refresh (medians): %.1f ms on a core, %.1f ms waiting for "
      "one\n",
      Median(threadCpuTimes), Median(waitingTimes));
  std::printf("longest gap between 1 ms ticks during refreshes: %.1f ms (goal <= 16)\n",
              longestGap);
  std::printf(
      "longest single event on the window's thread: %.1f ms, %.1f ms of it on a core, %.1f ms "
      "waiting for one, %.1f ms blocked (event type %d for a %s)\n",
      longestEvent, application.longestEventCpu, application.longestEventWaitingForCore,
      std::max(0.0,
               longestEvent - application.longestEventCpu - application.longestEventWaitingForCore),
      longestEventType, longestEventReceiver);
  std::printf("most CPU in one event on the window's thread: %.1f ms (event type %d for a %s)\n",
              application.mostCpuEvent, application.mostCpuEventType,
              application.mostCpuEventReceiver);
  std::printf("most CPU in one paint on the window's thread: %.1f ms (a %s)\n",
              application.mostCpuPaint, application.mostCpuPaintReceiver);
  std::printf("longest tick gap while the window idles beside the load (1 s): %.1f ms\n", idleGap);
  PrintThreadCpu(threadsBefore, processCpuBefore);
  return 0;
}
