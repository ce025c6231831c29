#pragma once

namespace kalvoran {

// The effective user id this program runs with; 0 for the administrator.
unsigned EffectiveUserId();

// Starts this program once more through pkexec, which asks for the administrator's password
// with the desktop's own dialog and runs the program as root. The running copy carries on.
// False when pkexec is missing or cannot be started.
bool StartAsAdministrator();

}  // namespace kalvoran
