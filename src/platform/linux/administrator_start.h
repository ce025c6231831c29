#pragma once

namespace kalvoran {

// True when this program may look into every user's processes: their files, descriptors and
// sockets. That takes the right to inspect other users' processes, which root holds and a
// program may be given on its own.
bool SeesEveryUsersProcesses();

}  // namespace kalvoran
