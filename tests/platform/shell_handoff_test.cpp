/*
 * Exercises three ways of handing work to the desktop. Launches are judged by the returned flag or
 * by the file the started program leaves in a temporary directory, URIs by exact text, and the
 * properties request by how soon it returns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/linux/desktop_shell_handoff.h"
#include "platform/linux/process_launch.h"
#include "support/temp_dir.h"
#include "sysutil/file_uri.h"

namespace kalvoran {
namespace {

using testing::TempDir;

// Polls every 10 ms, since a detached launch gives the caller nothing to wait on. The deadline is
// tested before each look, so a zero limit returns false without looking.
bool AppearsWithin(const std::filesystem::path& path, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessLaunch, PassesArgumentsAsBytesWithoutAShell) {
  TempDir dir;
  // Would do something else entirely if a shell saw it.
  const std::filesystem::path target = dir.Path() / "a b;$(touch x)\n<&>\xff|'\"";
  ASSERT_TRUE(SpawnDetached({"touch", target.string()}));
  EXPECT_TRUE(AppearsWithin(target, std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x"));
}

TEST(ProcessLaunch, ReportsProgramsThatCannotStart) {
  TempDir dir;
  const auto notExecutable = dir.Write("plain", "");
  EXPECT_FALSE(SpawnDetached({"kalvoran-no-such-program"}));
  EXPECT_FALSE(SpawnDetached({dir.Str() + "/missing"}));
  EXPECT_FALSE(SpawnDetached({notExecutable.string()}));
  EXPECT_FALSE(SpawnDetached({}));
  EXPECT_FALSE(SpawnDetached({""}));
}

TEST(FileUri, EncodesEveryByteThatIsNotPlain) {
  EXPECT_EQ(FileUriFromPath("/usr/bin/ls"), "file:///usr/bin/ls");
  // The space becomes %20 and the byte 0xFF becomes %FF, while slashes stay. A bare # or ? would
  // start a fragment or query and cut the path short.
  EXPECT_EQ(FileUriFromPath("/a b/%\n\xff#?"), "file:///a%20b/%25%0A%FF%23%3F");
}

// Without a session bus there is no file manager: properties stay silent, and nothing blocks.
TEST(DesktopShellHandoff, WithoutAFileManagerPropertiesAreSilent) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kalvoran-test-bus", 1);
  // QCoreApplication keeps referring to argc and argv, so both must outlive it.
  int argc = 1;
  char name[] = "shell_handoff_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  DesktopShellHandoff handoff;
  const auto start = std::chrono::steady_clock::now();
  handoff.ShowPropertiesDialog("/usr/bin/ls");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kalvoran
