#pragma once

#include "app/window_platform.h"

namespace kalvoran {

// The program: one main window, run until the user closes it.
class CKalvoranApp {
 public:
  explicit CKalvoranApp(WindowPlatform platform) : platform_(std::move(platform)) {}

  // Runs the main window and returns the program's exit code: 0 also when the program cannot
  // run on this system, after the user was told why.
  int InitInstance();

 private:
  WindowPlatform platform_;
};

}  // namespace kalvoran
