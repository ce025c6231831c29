/*
 * Checks where LinuxPrivateTempDir puts its files and which places it turns down, using real
 * directories on disk. Its settings are a session directory, a fallback directory and the user id
 * that must own the place. Asking for Path() creates nothing; the first write does. If something
 * unfit already lies at the fixed place, that write goes to a fresh directory beside it, Path()
 * follows, and the directory goes when the object is destroyed. A link below the directory makes
 * the write fail instead.
 */
#include "platform/linux/linux_private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Mode = PrivateTempDir::Mode;
using Result = PrivateTempDir::Result;

// A file that cannot be opened gives an empty string, so the comparison with the expected text
// fails by itself.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat reports a link as the link itself, not its target. The mask 07777 keeps the set-id and
// sticky bits, so a check for 0700 also fails when one of those is set.
mode_t PermissionBits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(PrivateTempDir, PlaceFollowsTheSession) {
  // The session directory wins when it is given, and the name then carries no user id. The
  // fallback places are shared between users, so there the id goes into the name.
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

  // The result tells the caller whose bytes are on disk: the second write changes nothing and
  // answers kAlreadyExists.
  EXPECT_EQ(dir.WriteFile("banner.bmp", "one", Mode::kKeepExisting), Result::kWritten);
  EXPECT_EQ(dir.WriteFile("banner.bmp", "two", Mode::kKeepExisting), Result::kAlreadyExists);
  EXPECT_EQ(ReadFile(own / "banner.bmp"), "one");
  EXPECT_TRUE(dir.FileExists("banner.bmp"));
  EXPECT_TRUE(dir.FileExists("Kalvoran_Temp/page.html"));
  EXPECT_FALSE(dir.FileExists("Kalvoran_Temp/other.html"));

  // The usual place outlasts each run.
  {
    // The inner scope ends this second object before the file is read again, so a destructor that
    // removed the fixed directory would show up below as an empty string.
    const LinuxPrivateTempDir run({"", root.Str(), ::geteuid()});
    EXPECT_EQ(run.WriteFile("banner.bmp", "two", Mode::kKeepExisting), Result::kAlreadyExists);
  }
  EXPECT_EQ(ReadFile(own / "banner.bmp"), "one");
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
  // Here a folder on the way is the link: if followed, this name would reach the same victim file
  // in elsewhere.
  EXPECT_EQ(dir.WriteFile("Kalvoran_Temp/victim", "x", Mode::kReplace), Result::kFailed);
  EXPECT_EQ(ReadFile(victim), "untouched");

  const TempDir linkedRoot;
  linkedRoot.Link("kalvoran", elsewhere.Str());
  const LinuxPrivateTempDir linked({linkedRoot.Str(), "", ::geteuid()});
  // With the fixed directory itself a link, the write succeeds in a fresh directory. Path() is
  // asked only after it, because until then it does not name the place used.
  EXPECT_EQ(linked.WriteFile("new", "x", Mode::kReplace), Result::kWritten);
  EXPECT_FALSE(fs::exists(elsewhere.Path() / "new"));
  EXPECT_EQ(ReadFile(fs::path(linked.Path()) / "new"), "x");
}

TEST(PrivateTempDir, RefusesADirectoryOfSomeoneElse) {
  const TempDir root;
  // Our own directory, seen by a program running as another user.
  const LinuxPrivateTempDir ours({root.Str(), "", ::geteuid()});
  ASSERT_EQ(ours.WriteFile("file", "x", Mode::kReplace), Result::kWritten);
  // Whatever this process creates belongs to geteuid(), so a fresh directory could not match this
  // id either, and the write fails instead of moving.
  const LinuxPrivateTempDir theirs({root.Str(), "", ::geteuid() + 1});
  EXPECT_EQ(theirs.WriteFile("file", "y", Mode::kReplace), Result::kFailed);
  EXPECT_EQ(ReadFile(root.Path() / "kalvoran" / "file"), "x");
}

TEST(PrivateTempDir, RejectsNamesThatLeaveTheDirectory) {
  const TempDir root;
  const LinuxPrivateTempDir dir({root.Str(), "", ::geteuid()});
  // The first two would both resolve to root/escape: "a/../../escape" goes down one level and up
  // two. The empty name and "a/" name no file, and "/abs" would replace the base when joined as a
  // path.
  for (const char* name : {"../escape", "a/../../escape", "", "a/", "/abs"}) {
    EXPECT_EQ(dir.WriteFile(name, "x", Mode::kReplace), Result::kFailed) << name;
  }
  EXPECT_FALSE(fs::exists(root.Path() / "escape"));
}

// What may lie at the fixed place instead of a directory of ours. Each plants a file the
// program must never take for its own and gives its path.
struct RefusedPlace {
  const char* what;
  // Fills the place named kalvoran in root; elsewhere can serve as the target of a link. The file
  // at the returned path must read the same afterwards.
  std::function<fs::path(const TempDir& root, const TempDir& elsewhere)> plant;
};

fs::path PlantDirectory(const TempDir& root, fs::perms permissions) {
  // The name matters: UseFreshDirectory asks for banner.bmp, so a planted folder that was accepted
  // would show at once.
  const fs::path planted = root.Write("kalvoran/banner.bmp", "planted");
  fs::permissions(root.Path() / "kalvoran", permissions);
  return planted;
}

std::vector<RefusedPlace> RefusedPlaces() {
  std::vector<RefusedPlace> places = {
      {"a link to a directory elsewhere",
       [](const TempDir& root, const TempDir& elsewhere) {
         root.Link("kalvoran", elsewhere.Str());
         return elsewhere.Write("banner.bmp", "planted");
       }},
      {"our directory open to everyone",
       [](const TempDir& root, const TempDir&) { return PlantDirectory(root, fs::perms::all); }},
      {"our directory open to the group",
       [](const TempDir& root, const TempDir&) {
         return PlantDirectory(root, fs::perms::owner_all | fs::perms::group_all);
       }},
      {"a file",
       [](const TempDir& root, const TempDir&) { return root.Write("kalvoran", "planted"); }},
  };
  // Only the administrator can give a directory away.
  if (::geteuid() == 0) {
    places.push_back({"another user's directory", [](const TempDir& root, const TempDir&) {
                        // The mode is the 0700 the class itself uses, so the owner alone is the
                        // reason for the refusal.
                        const fs::path planted = PlantDirectory(root, fs::perms::owner_all);
                        EXPECT_EQ(::chown((root.Path() / "kalvoran").c_str(), 65534, 65534), 0);
                        return planted;
                      }});
  }
  return places;
}

std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// One run beside a refused fixed place: it writes to a fresh directory and keeps to it.
void UseFreshDirectory(const TempDir& root, const TempDir& elsewhere, const fs::path& planted) {
  // Destroyed when this function returns, which lets the caller check that the fresh directory is
  // gone.
  const LinuxPrivateTempDir dir({root.Str(), "", ::geteuid()});
  // The planted file is never taken for ours, and asking creates nothing.
  EXPECT_FALSE(dir.FileExists("banner.bmp"));
  EXPECT_EQ(dir.Path(), root.Str() + "/kalvoran/");

  EXPECT_EQ(dir.WriteFile("Kalvoran_Temp/page.html", "page", Mode::kReplace), Result::kWritten);
  // Path() ends in a slash, so this parent_path() only strips it: "/r/kalvoran-x/" becomes
  // "/r/kalvoran-x".
  const fs::path fresh = fs::path(dir.Path()).parent_path();
  EXPECT_EQ(fresh.parent_path(), root.Path());
  EXPECT_TRUE(fresh.filename().string().starts_with("kalvoran-")) << fresh;
  EXPECT_EQ(PermissionBits(fresh), 0700u);
  EXPECT_EQ(ReadFile(fresh / "Kalvoran_Temp" / "page.html"), "page");

  // The run stays there.
  EXPECT_EQ(dir.WriteFile("banner.bmp", "ours", Mode::kKeepExisting), Result::kWritten);
  EXPECT_TRUE(dir.FileExists("banner.bmp"));
  EXPECT_EQ(dir.Path(), fresh.string() + "/");
  EXPECT_EQ(ReadFile(fresh / "banner.bmp"), "ours");
  EXPECT_EQ(ReadFile(planted), "planted");

  // Something else there, such as a link a library left, is removed too, but never followed.
  elsewhere.Write("kept", "kept");
  // The caller reads elsewhere/kept once the directory is gone, to show that the removal stopped
  // at the link.
  fs::create_directory_symlink(elsewhere.Path(), fresh / "Kalvoran_Temp" / "link");
}

TEST(PrivateTempDir, RefusedFixedPlaceGivesAFreshDirectoryForTheRunThatGoesWithIt) {
  for (const RefusedPlace& place : RefusedPlaces()) {
    SCOPED_TRACE(place.what);
    const TempDir root;
    const TempDir elsewhere;
    const fs::path planted = place.plant(root, elsewhere);
    UseFreshDirectory(root, elsewhere, planted);
    // Only the refused place is left, as it was.
    EXPECT_EQ(EntriesIn(root.Path()), 1u);
    EXPECT_EQ(ReadFile(planted), "planted");
    EXPECT_EQ(ReadFile(elsewhere.Path() / "kept"), "kept");
  }
}

}  // namespace
}  // namespace kalvoran
