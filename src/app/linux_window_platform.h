#pragma once

#include "app/window_platform.h"

namespace kalvoran {

// The main window's view of this machine: /proc, netlink, the package database, the desktop's
// application entries and file manager, and the maker's version server.
WindowPlatform LinuxWindowPlatform();

}  // namespace kalvoran
