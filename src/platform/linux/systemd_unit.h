#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvoran {

// What a process belongs to as the service manager sees it, from the text of its
// /proc/PID/cgroup: the app an app unit was started for ("org.mozilla.firefox" for
// app-flatpak-org.mozilla.firefox-1234.scope, "firefox" for snap.firefox.firefox-….scope),
// else the unit itself ("ssh.service", "session-2.scope"), a user's own units taking the place
// of their manager's ("dbus.service" rather than "user@1000.service"). Nothing for a process in
// no unit (a kernel thread, a cgroup namespace's root, a system without that manager).
std::optional<std::string> UnitFromCgroup(std::string_view cgroupText);

}  // namespace kalvoran
