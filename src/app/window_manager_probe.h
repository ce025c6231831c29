#pragma once

namespace kalvoran {

// Whether a window manager runs on the display the program shows on, one that maximises
// windows and keeps their normal geometry for Restore. On X11 a compliant manager announces
// itself through _NET_SUPPORTING_WM_CHECK on the root window; a Wayland compositor always
// places the windows itself. Elsewhere (no display server, a bare X server) nobody does.
bool WindowManagerAnnounced();

}  // namespace kalvoran
