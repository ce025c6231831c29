/*
 * Starts the window program, or explains on stderr why it can't and returns 1.
 */
#include "app/window_main.h"

#include <QApplication>

#include <cstdio>

#include "app/kalvoran_app.h"
#include "app/linux_window_platform.h"

namespace kalvoran {
namespace {

// QT_QPA_PLATFORM counts too, because Qt's offscreen platform, for one, needs no display server.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int RunWindowOnThisMachine(int argc, char** argv) {
  // This comes before QApplication, whose constructor aborts the process when no platform plugin
  // can start.
  if (!HasDisplay()) {
    std::fputs(
        "kalvoran: no graphical display to show the window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set).\n"
        "Without a display, write a report instead:  kalvoran --export report.html\n"
        "See kalvoran --help for the report options.\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kalvoran"));
  // Declared after the QApplication, so it is destroyed first.
  CKalvoranApp app(LinuxWindowPlatform());
  return app.InitInstance();
}

}  // namespace kalvoran
