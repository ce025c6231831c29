#pragma once

#include <optional>
#include <string>

namespace kalvoran {

// Without the right to inspect other users' processes (root has it) the system shows us
// another user's process only as far as it shows it to everyone: no file path, no package and
// none of its sockets. The user is told so, once, rather than left to wonder why the list
// looks short.
inline constexpr const char* kOwnProcessesOnlyNotice =
    "Showing your own processes' sockets only \u2014 run as administrator for all";

// The words of the notice that start the program with administrator rights when clicked.
inline constexpr const char* kRunAsAdministratorWords = "run as administrator";

// Shown instead when the privileged helper could not be started, was refused or has ended.
inline constexpr const char* kHelperUnavailableNotice =
    "Administrator's helper not running \u2014 showing your own processes' sockets only; "
    "run as administrator for all";

// Shown instead when the helper stopped answering in time and was ended.
inline constexpr const char* kHelperStoppedAnsweringNotice =
    "Administrator's helper stopped answering and was ended \u2014 showing your own processes' "
    "sockets only; run as administrator for all";

// The notice to show; nothing when the program sees every user's processes in full.
std::optional<std::string> PrivilegeNotice(bool seesEveryUsersProcesses);

}  // namespace kalvoran
