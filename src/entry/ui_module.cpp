#include "entry/ui_module.h"

#include <QGuiApplication>

#include <type_traits>

#include "art/banner_dib.h"
#include "entry/window_main.h"

extern "C" {

__attribute__((visibility("default"))) int KalvoranRunWindow(int argc, char** argv) {
  return kalvoran::RunWindowOnThisMachine(argc, argv);
}

// The banner's text needs an application object, not a display. It is drawn once per run, so
// the object lives just as long as the drawing: Qt must not be torn down at program exit.
__attribute__((visibility("default"))) bool KalvoranDrawBanner(std::string* dib) {
  if (QGuiApplication::instance() != nullptr) {
    *dib = kalvoran::LoadBannerDib();
    return !dib->empty();
  }
  int argc = 3;
  char name[] = "kalvoran";
  char platformOption[] = "-platform";
  char offscreen[] = "offscreen";
  char* argv[] = {name, platformOption, offscreen, nullptr};
  const QGuiApplication drawing(argc, argv);
  *dib = kalvoran::LoadBannerDib();
  return !dib->empty();
}
}

static_assert(std::is_same_v<decltype(&KalvoranRunWindow), kalvoran::RunWindowEntry>);
static_assert(std::is_same_v<decltype(&KalvoranDrawBanner), kalvoran::DrawBannerEntry>);
