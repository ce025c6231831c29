/*
 * Moves the stored platform into one window, so InitInstance is for one call.
 */
#include "app/kalvoran_app.h"

#include "app/main_window.h"

namespace kalvoran {

int CKalvoranApp::InitInstance() {
  MainWindow window(std::move(platform_));
  if (!window.Start()) {
    return 0;
  }
  window.exec();
  return 0;
}

}  // namespace kalvoran
