#include "platform/linux/systemd_unit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kalvoran {
namespace {

TEST(SystemdUnitTest, NamesTheUnitOrTheAppAProcessBelongsTo) {
  struct Case {
    const char* cgroup;
    std::optional<std::string> unit;
  };
  const Case cases[] = {
      {"0::/system.slice/ssh.service\n", "ssh.service"},
      {"0::/init.scope\n", "init.scope"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "session-2.scope"},
      // A user's manager itself, then the units it runs.
      {"0::/user.slice/user-1000.slice/user@1000.service/init.scope\n", "user@1000.service"},
      {"0::/user.slice/user-1000.slice/user@1000.service/session.slice/dbus.service\n",
       "dbus.service"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-flatpak-org.mozilla.firefox-12345.scope\n",
       "org.mozilla.firefox"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-firefox\\x2desr-5678.scope\n",
       "firefox-esr"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-org.gnome.Terminal-99.scope\n",
       "org.gnome.Terminal"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-org.gnome.Evince@12345.service\n",
       "org.gnome.Evince"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "snap.firefox.firefox-2f4e.scope\n",
       "firefox"},
      {"0::/system.slice/snap.lxd.daemon.service\n", "lxd"},
      // Below a unit that hands its subtree to a program of its own, the unit still answers.
      {"0::/system.slice/containerd.service/kubepods/pod1/abc\n", "containerd.service"},
      // A hybrid system: the manager keeps its own named hierarchy.
      {"12:pids:/user.slice\n1:name=systemd:/system.slice/cron.service\n0::/\n", "cron.service"},
      // No unit: a kernel thread, a container's own root, a manager that is not there.
      {"0::/\n", std::nullopt},
      {"0::/kalvoran-test/inner\n", std::nullopt},
      {"4:memory:/process_api/9dc3\n", std::nullopt},
      {"", std::nullopt},
      {"garbage without colons", std::nullopt},
      // A malformed app unit is shown as the unit it is.
      {"0::/app.slice/app--1.scope\n", "app--1.scope"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(UnitFromCgroup(test.cgroup), test.unit) << test.cgroup;
  }
}

}  // namespace
}  // namespace kalvoran
