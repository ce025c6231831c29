// What the window costs while it refreshes itself once a second on a generated load: the CPU
// time of the whole process (every thread) over the wall time, and its resident memory. The CPU
// time splits into the window's thread (merging, sorting, painting) and the rest (the workers
// reading the system). A tick that finds the last look still under way is skipped, which lowers
// the CPU figure on a busy machine, so the looks that ran are counted and the cost of one given.
//
// Other programs' sockets and processes on a shared machine (tens of thousands of time-wait
// leftovers from other loads) count in every look. For figures of the load alone, run it with a
// process and network world of its own:
//   unshare --net --pid --mount-proc --fork sh -c 'ip link set lo up && exec window_live_bench'

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialog_seams.h"
#include "app/linux_window_platform.h"
#include "app/main_window.h"
#include "socket_load.h"
#include "thread_clocks.h"

namespace kalvoran::bench {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ResidentMib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double PeakResidentMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int MeasuredSeconds() {
  const char* value = std::getenv("KALVORAN_BENCH_LIVE_SECONDS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 60;
}

// The thread that takes the live looks, all its CPU and the part in the kernel; threads it
// starts for a look count elsewhere.
struct WorkerCpu {
  double cpuMs = 0;
  double systemMs = 0;
};
WorkerCpu LiveWorkerCpu(const std::vector<ThreadCpu>& threads) {
  WorkerCpu worker;
  for (const ThreadCpu& thread : threads) {
    if (thread.name == "kalvoran-live") {
      worker.cpuMs += thread.cpuMs;
      worker.systemMs += thread.systemMs;
    }
  }
  return worker;
}

void WaitFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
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
  // The window's remembered choices go to a folder of the benchmark's own.
  std::string folder("kalvoran-live-bench-");
  folder += std::to_string(getpid());
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(settings);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(settings.string()));

  const int seconds = MeasuredSeconds();
  std::printf("load: %d processes x %d sockets; live refresh every 1 s for %d s\n", LoadProcesses(),
              LoadSockets(), seconds);
  SocketLoad load(LoadProcesses(), LoadSockets(), seconds + 120);

  WindowPlatform platform = LinuxWindowPlatform();
  platform.checkForUpdates = nullptr;
  MessageBoxes::AnswerInAdvance();
  auto window = std::make_unique<MainWindow>(platform);
  if (!window->Start()) {
    std::fprintf(stderr, "the window could not start\n");
    return 1;
  }
  while (window->IsBusy() || !window->DetailListsComplete()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  auto* interval = window->findChild<QComboBox*>(QStringLiteral("IDC_COMBO_LIVE_INTERVAL"));
  interval->setCurrentIndex(interval->findText(QStringLiteral("1 s")));
  window->findChild<QAbstractButton*>(QStringLiteral("IDC_BUTTON_LIVE"))->click();
  // The first looks fill the per-process facts and the traffic memory; then the steady state.
  WaitFor(3000);

  int timerTicks = 0;
  QObject::connect(window->findChild<QTimer*>(QStringLiteral("IDC_LIVE_TIMER")), &QTimer::timeout,
                   [&timerTicks] { ++timerTicks; });
  const std::uint64_t looksBefore = window->LiveLooksStarted();
  const std::vector<ThreadCpu> threadsBefore = LiveThreads();
  const WorkerCpu liveWorkerBefore = LiveWorkerCpu(threadsBefore);
  const double processCpuBefore = ProcessCpuMs();
  const double cpuBefore = CpuSeconds();
  const double windowCpuBefore = ThreadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  WaitFor(seconds * 1000);
  const double cpu = CpuSeconds() - cpuBefore;
  const double windowCpu = ThreadCpuSeconds() - windowCpuBefore;
  const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const WorkerCpu liveWorkerAfter = LiveWorkerCpu(LiveThreads());
  const double liveWorkerMs = liveWorkerAfter.cpuMs - liveWorkerBefore.cpuMs;
  const double liveWorkerSystemMs = liveWorkerAfter.systemMs - liveWorkerBefore.systemMs;
  const auto looks = static_cast<double>(window->LiveLooksStarted() - looksBefore);
  const double resident = ResidentMib();
  const int rows =
      window->findChild<CEnhancedListCtrl*>(QStringLiteral("IDC_LIST_PROCESS"))->GetItemCount();

  // Time-wait connections that others on the machine leave list on the selected system row.
  const int connections =
      window->findChild<CEnhancedListCtrl*>(QStringLiteral("IDC_LIST_CONNECTIONS"))->GetItemCount();
  std::printf("process rows: %d; connection rows of the selected process: %d\n", rows, connections);
  std::printf("CPU time / wall time: %.2f s / %.1f s = %.2f %% of one core (goal <= 3 %%)\n", cpu,
              wallSeconds, 100.0 * cpu / wallSeconds);
  std::printf("  of it the window's thread: %.2f s = %.2f %%; the workers: %.2f s = %.2f %%\n",
              windowCpu, 100.0 * windowCpu / wallSeconds, cpu - windowCpu,
              100.0 * (cpu - windowCpu) / wallSeconds);
  std::printf("looks run: %.0f of %d timer ticks (the others found a look under way)\n", looks,
              timerTicks);
  if (looks > 0) {
    std::printf(
        "per look: the workers %.1f ms of CPU, of it the live worker %.1f ms (%.1f ms "
        "in the kernel); the window's thread %.1f ms\n",
        1e3 * (cpu - windowCpu) / looks, liveWorkerMs / looks, liveWorkerSystemMs / looks,
        1e3 * windowCpu / looks);
  }
  PrintThreadCpu(threadsBefore, processCpuBefore);
  std::printf("resident memory at the end: %.1f MiB, peak %.1f MiB (goal <= 80 MiB)\n", resident,
              PeakResidentMib());
  window.reset();
  std::filesystem::remove_all(settings);
  return 0;
}
