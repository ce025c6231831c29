#pragma once

namespace kalvoran {

// True when this program may look into every user's processes: their files, descriptors and
// sockets. That takes the right to inspect other users' processes, which root holds and a
// program may be given on its own.
bool SeesEveryUsersProcesses();

// Starts this program once more through pkexec, which asks for the administrator's password
// with the desktop's own dialog and runs the program as root. The running copy carries on.
// False when pkexec is missing or cannot be started.
bool StartAsAdministrator();

}  // namespace kalvoran
