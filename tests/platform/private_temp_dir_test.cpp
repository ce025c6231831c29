#include "platform/linux/linux_private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Mode = PrivateTempDir::Mode;
using Result = PrivateTempDir::Result;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t PermissionBits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(PrivateTempDir, PlaceFollowsTheSession) {
  EXPECT_EQ(LinuxPrivateTempDir({"/run/user/1000", "/var/tmp", 1000}).Path(),
            "/run/user/1000/kalvoran/");
  EXPECT_EQ(LinuxPrivateTempDir({"/run/user/1000/", "", 1000}).Path(), "/run/user/1000/kalvoran/");
  EXPECT_EQ(LinuxPrivateTempDir({"", "/var/tmp/", 1000}).Path(), "/var/tmp/kalvoran-1000/");
  EXPECT_EQ(LinuxPrivateTempDir({"", "", 1000}).Path(), "/tmp/kalvoran-1000/");
  // Relative settings would depend on the working directory; they are not used.
  EXPECT_EQ(LinuxPrivateTempDir({"run", "tmp", 5}).Path(), "/tmp/kalvoran-5/");
}

TEST(PrivateTempDir, CreatesPrivateFoldersAndFiles) {
  const TempDir root;
  const LinuxPrivateTempDir dir({"", root.Str(), ::geteuid()});
  const fs::path own = root.Path() / ("kalvoran-" + std::to_string(::geteuid()));
  ASSERT_EQ(dir.Path(), own.string() + "/");

  // Asking does not create anything.
  EXPECT_FALSE(dir.FileExists("Kalvoran_Temp/page.html"));
  EXPECT_FALSE(fs::exists(own));

  EXPECT_EQ(dir.WriteFile("Kalvoran_Temp/page.html", "first", Mode::kReplace), Result::kWritten);
  EXPECT_EQ(dir.WriteFile("Kalvoran_Temp/page.html", "second", Mode::kReplace), Result::kWritten);
  EXPECT_EQ(ReadFile(own / "Kalvoran_Temp" / "page.html"), "second");
  EXPECT_EQ(PermissionBits(own), 0700u);
  EXPECT_EQ(PermissionBits(own / "Kalvoran_Temp"), 0700u);
  EXPECT_EQ(PermissionBits(own / "Kalvoran_Temp" / "page.html"), 0600u);

  EXPECT_EQ(dir.WriteFile("banner.bmp", "one", Mode::kKeepExisting), Result::kWritten);
  EXPECT_EQ(dir.WriteFile("banner.bmp", "two", Mode::kKeepExisting), Result::kAlreadyExists);
  EXPECT_EQ(ReadFile(own / "banner.bmp"), "one");
  EXPECT_TRUE(dir.FileExists("banner.bmp"));
  EXPECT_TRUE(dir.FileExists("Kalvoran_Temp/page.html"));
  EXPECT_FALSE(dir.FileExists("Kalvoran_Temp/other.html"));
}

TEST(PrivateTempDir, NeverWritesThroughALink) {
  const TempDir root;
  const TempDir elsewhere;
  const LinuxPrivateTempDir dir({root.Str(), "", ::geteuid()});
  const fs::path own = root.Path() / "kalvoran";
  const fs::path victim = elsewhere.Write("victim", "untouched");

  root.Link("kalvoran/page.html", victim.string());
  EXPECT_EQ(dir.WriteFile("page.html", "x", Mode::kReplace), Result::kFailed);
  root.Link("kalvoran/Kalvoran_Temp", elsewhere.Str());
  EXPECT_EQ(dir.WriteFile("Kalvoran_Temp/victim", "x", Mode::kReplace), Result::kFailed);
  EXPECT_EQ(ReadFile(victim), "untouched");

  const TempDir linkedRoot;
  linkedRoot.Link("kalvoran", elsewhere.Str());
  EXPECT_EQ(LinuxPrivateTempDir({linkedRoot.Str(), "", ::geteuid()})
                .WriteFile("new", "x", Mode::kReplace),
            Result::kFailed);
  EXPECT_FALSE(fs::exists(elsewhere.Path() / "new"));
}

TEST(PrivateTempDir, RefusesADirectoryOfSomeoneElse) {
  const TempDir root;
  // Our own directory, seen by a program running as another user.
  const LinuxPrivateTempDir ours({root.Str(), "", ::geteuid()});
  ASSERT_EQ(ours.WriteFile("file", "x", Mode::kReplace), Result::kWritten);
  const LinuxPrivateTempDir theirs({root.Str(), "", ::geteuid() + 1});
  EXPECT_EQ(theirs.WriteFile("file", "y", Mode::kReplace), Result::kFailed);
  EXPECT_EQ(ReadFile(root.Path() / "kalvoran" / "file"), "x");
}

TEST(PrivateTempDir, RejectsNamesThatLeaveTheDirectory) {
  const TempDir root;
  const LinuxPrivateTempDir dir({root.Str(), "", ::geteuid()});
  for (const char* name : {"../escape", "a/../../escape", "", "a/", "/abs"}) {
    EXPECT_EQ(dir.WriteFile(name, "x", Mode::kReplace), Result::kFailed) << name;
  }
  EXPECT_FALSE(fs::exists(root.Path() / "escape"));
}

}  // namespace
}  // namespace kalvoran
