#pragma once

#include <memory>
#include <string>
#include <vector>

#include "privileged/helper_connection.h"

namespace kalvoran {

// Starts argv[0] as our own child with one end of a socket pair as its standard input and
// output, and returns our end. Closing it ends the helper; the connection then waits for the
// child, unless the helper failed us: then it is killed while that is still ours to do and
// reaped without anyone waiting. Nothing when the program could not be started.
std::shared_ptr<HelperConnection> StartHelperProcess(const std::vector<std::string>& argv);

// The helper's installed path, which its polkit action names, found from the running program's
// folder; empty when the kernel will not say where the program is.
std::string InstalledHelperPath();

// The command that starts the helper with administrator rights: pkexec asks for the password
// with the desktop's own dialog, once for a while. Empty when the helper cannot be named.
std::vector<std::string> PrivilegedHelperCommand();

}  // namespace kalvoran
