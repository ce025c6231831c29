/*
 * Refuses to start without a display, otherwise sets up Qt, builds the application object on the
 * Linux platform layer and returns its exit code.
 */
#include "entry/window_main.h"

#include <QApplication>

#include <cstdio>

#include "app/kalvoran_app.h"
#include "app/linux_window_platform.h"

namespace kalvoran {
namespace {

// An empty variable counts as unset. QT_QPA_PLATFORM is enough by itself, because a platform such
// as offscreen needs no display.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int RunWindowOnThisMachine(int argc, char** argv) {
  // This must come before QApplication, which aborts the process when it cannot reach a display.
  if (!HasDisplay()) {
    std::fputs(
        "kalvoran: no graphical display here (DISPLAY and WAYLAND_DISPLAY are unset); write a "
        "report instead: kalvoran --export report.html (see kalvoran --help)\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kalvoran"));
  // Lets the desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.kalvoran.Kalvoran"));
  CKalvoranApp app(LinuxWindowPlatform());
  return app.InitInstance();
}

}  // namespace kalvoran
