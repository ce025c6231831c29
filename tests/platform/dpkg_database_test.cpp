/*
 * Checks how a file path is traced to its Debian package: by the text parsers, by the index a
 * DpkgDatabase builds from a whole dpkg folder, and by the copy of that index kept on disk. An
 * index in use stays until CheckForChangesOnNextLookup is called, and Origin tells whether it came
 * from the database, the disk or nowhere. The fixture holds a small database and a root folder,
 * whose files and options the tests change between lookups. A new DpkgDatabase on the same options
 * plays the next process.
 */
#include "platform/linux/dpkg_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/linux/dpkg_status.h"
#include "support/fifo_rescue.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using testing::TempDir;
using testing::WaitedOnFifo;

// The records differ where parsing can go wrong: a description with continuation lines, a record
// without a maintainer, and a quoted maintainer name containing a comma. libdemo is Multi-Arch:
// same, so its file list carries the architecture in its name, libdemo:amd64.list.
constexpr const char* kStatus =
    "Package: coreutils\n"
    "Status: install ok installed\n"
    "Maintainer: Michael Stone <mstone@debian.org>\n"
    "Architecture: amd64\n"
    "Description: GNU core utilities\n"
    " This package contains the basic file, shell and text manipulation\n"
    " utilities.\n"
    "\n"
    "Package: orphan\n"
    "Architecture: all\n"
    "Description: a package nobody maintains\n"
    "\n"
    "Package: libdemo\n"
    "Architecture: amd64\n"
    "Multi-Arch: same\n"
    "Maintainer: \"Doe, Jane\" <jane@example.org>\n"
    "Description: demo library\n";

// A dpkg database and a file system root of its own, with /bin a link into /usr.
class DpkgFixture : public ::testing::Test {
 protected:
  // Only /bin is linked; there is no /lib link, which the lookup tests rely on. The cache folder
  // is not made here, so storing the index has to create it.
  void SetUp() override {
    WriteDatabase();
    dir.Write("root/usr/bin/.keep", "");
    dir.Link("root/bin", "usr/bin");
    options.adminDir = dir.Str() + "/dpkg";
    options.fileSystemRoot = dir.Str() + "/root";
    options.cacheDir = dir.Str() + "/cache/kalvoran";
  }

  // Separate from SetUp because a test that wrecks the database calls it again. notlisted appears
  // only in an md5sums file, which must not count as a file list.
  void WriteDatabase() {
    dir.Write("dpkg/status", kStatus);
    dir.Write("dpkg/info/coreutils.list", "/.\n/bin\n/bin/sleep\n/usr/bin/ls\n");
    dir.Write("dpkg/info/coreutils.md5sums", "/bin/notlisted\n");
    dir.Write("dpkg/info/orphan.list", "/usr/bin/orphan\n");
    dir.Write("dpkg/info/libdemo:amd64.list", "/usr/lib/x86_64-linux-gnu/libdemo.so.1\n");
    dir.Write("dpkg/info/unknown.list", "/usr/bin/unknown\n");
  }

  // Replaces a database file the way dpkg does: a new file renamed over the old one.
  void Replace(const std::string& relative, const std::string& content) {
    const auto path = dir.Path() / relative;
    const auto fresh = dir.Write(relative + "-new", content);
    std::filesystem::rename(fresh, path);
  }

  std::string Maintainer(DpkgDatabase& database, const std::string& path) {
    const auto package = database.FindPackageOf(path);
    return package ? package->maintainerName : "<none>";
  }

  TempDir dir;
  DpkgOptions options;
};

TEST(DpkgStatus, ParsesTheFieldsRowsShow) {
  const std::vector<DpkgPackage> packages = ParseDpkgStatus(kStatus, 3).value();
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[0],
            (DpkgPackage{"coreutils", "amd64", "Michael Stone", "GNU core utilities"}));
  EXPECT_EQ(packages[1], (DpkgPackage{"orphan", "all", "", "a package nobody maintains"}));
  EXPECT_EQ(packages[2], (DpkgPackage{"libdemo", "amd64", "Doe, Jane", "demo library"}));
  // More records than the limit fail the whole parse; the first two are not returned.
  EXPECT_EQ(ParseDpkgStatus(kStatus, 2), std::nullopt);
}

// An address alone leaves an empty name, and quotes around a name come off while the comma inside
// them stays.
TEST(DpkgStatus, MaintainerNameDropsTheAddress) {
  EXPECT_EQ(MaintainerName("Jane Doe <jane@example.org>"), "Jane Doe");
  EXPECT_EQ(MaintainerName("  Jane Doe  "), "Jane Doe");
  EXPECT_EQ(MaintainerName("<jane@example.org>"), "");
  EXPECT_EQ(MaintainerName("\"Powell, IV\" <p@example.org>"), "Powell, IV");
}

TEST_F(DpkgFixture, FindsPackagesUnderBothMergedUsrSpellings) {
  DpkgDatabase database(options);
  // The link root/bin makes /bin/ls and /usr/bin/ls two spellings of one file, whichever of them
  // the list holds. Whole paths have to match: /usr/bin/sl does not find sleep, and the suffix "
  // (deleted)", which the kernel adds to the link of a removed executable, is not stripped.
  const struct {
    const char* path;
    const char* maintainer;
  } cases[] = {
      {"/bin/sleep", "Michael Stone"},
      {"/usr/bin/sleep", "Michael Stone"},  // listed as /bin/sleep
      {"/usr/bin/ls", "Michael Stone"},
      {"/bin/ls", "Michael Stone"},  // listed as /usr/bin/ls
      {"/usr/bin/orphan", ""},       // package without a maintainer
      {"/usr/lib/x86_64-linux-gnu/libdemo.so.1", "Doe, Jane"},
      {"/lib/x86_64-linux-gnu/libdemo.so.1", "<none>"},  // /lib is no link here
      {"/usr/bin/unknown", "<none>"},                    // a list without a status record
      {"/bin/notlisted", "<none>"},
      {"/usr/bin/sleep (deleted)", "<none>"},
      {"/usr/bin/sl", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Maintainer(database, c.path), c.maintainer);
  }
  EXPECT_EQ(database.FindPackageOf("/usr/bin/orphan")->summary, "a package nobody maintains");
}

TEST_F(DpkgFixture, WithoutTheMergeLinksOnlyTheListedSpellingCounts) {
  std::filesystem::remove(dir.Path() / "root/bin");
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  EXPECT_EQ(Maintainer(database, "/usr/bin/sleep"), "<none>");
}

TEST_F(DpkgFixture, ReadsTheDatabaseOnceUntilItChanges) {
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "");
  EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);

  Replace("dpkg/status", std::string(kStatus) +
                             "\nPackage: newcomer\nArchitecture: all\n"
                             "Maintainer: New Person <new@example.org>\nDescription: new\n");
  Replace("dpkg/info/orphan.list", "/usr/bin/adopted\n");
  dir.Write("dpkg/info/newcomer.list", "/usr/bin/newcomer\n");
  // Not looked at again until asked to.
  EXPECT_EQ(Maintainer(database, "/usr/bin/newcomer"), "<none>");

  database.CheckForChangesOnNextLookup();
  EXPECT_EQ(Maintainer(database, "/usr/bin/newcomer"), "New Person");
  EXPECT_EQ(Maintainer(database, "/usr/bin/adopted"), "");
  EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "<none>");

  // Unchanged: the index in use stays.
  database.CheckForChangesOnNextLookup();
  EXPECT_EQ(Maintainer(database, "/usr/bin/newcomer"), "New Person");
  EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
}

TEST_F(DpkgFixture, PendingUpdatesOverrideTheStatusFile) {
  // The update repeats the whole record of orphan, whose status record has no maintainer, so the
  // name can only come from here.
  dir.Write("dpkg/updates/0001",
            "Package: orphan\nArchitecture: all\nMaintainer: Adopter <a@example.org>\n"
            "Description: adopted\n");
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "Adopter");
}

// A diverted path holds the diverting package's file; the shipped file lies under the new name.
TEST_F(DpkgFixture, DivertedPathsBelongToTheDivertingPackage) {
  Replace("dpkg/status",
          std::string(kStatus) +
              "\nPackage: libpq-dev\nArchitecture: amd64\nMaintainer: Lib Team <l@example.org>\n"
              "Description: libpq headers\n\nPackage: postgresql-common\nArchitecture: all\n"
              "Maintainer: Common Team <c@example.org>\nDescription: common scripts\n");
  dir.Write("dpkg/info/libpq-dev.list", "/usr/bin/pg_config\n");
  dir.Write("dpkg/info/postgresql-common.list", "/usr/bin/pg_config\n");
  DpkgDatabase database(options);
  // Loads an index before a diversions file exists, so that the file's later appearance has to be
  // noticed as a change.
  EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "");

  // As dpkg-divert records them: a new file renamed over the old one.
  Replace("dpkg/diversions",
          "/usr/bin/pg_config\n/usr/bin/pg_config.libpq-dev\npostgresql-common\n"
          "/usr/bin/orphan\n/usr/bin/orphan.distrib\n:\n"
          "relative\n/usr/bin/x\nsomeone\n"
          "/usr/bin/cut\n/usr/bin/short\n");
  database.CheckForChangesOnNextLookup();
  // Diversions come in groups of three lines: the path, the new name of the shipped file, and the
  // diverting package, where a colon means the local administrator. So orphan's file moves to
  // orphan.distrib and its old path belongs to no package. The group with a relative path and the
  // last one, which has only two lines, are ignored.
  const struct {
    const char* path;
    const char* maintainer;
  } cases[] = {
      {"/usr/bin/pg_config", "Common Team"}, {"/usr/bin/pg_config.libpq-dev", "Lib Team"},
      {"/usr/bin/orphan", "<none>"},  // the administrator's own file
      {"/usr/bin/orphan.distrib", ""},       {"/usr/bin/sleep", "Michael Stone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Maintainer(database, c.path), c.maintainer);
  }
  // Of three groups only the first survives: the second starts with a relative path and the third
  // lacks its package line.
  EXPECT_EQ(ParseDpkgDiversions("/a\n/b\nx\nrelative\n/c\ny\n/d\n/e\n"),
            (std::vector<DpkgDiversion>{{"/a", "/b", "x"}}));

  // The next process reads the same from the stored index.
  DpkgDatabase next(options);
  EXPECT_EQ(Maintainer(next, "/usr/bin/pg_config"), "Common Team");
  EXPECT_EQ(next.Origin(), DpkgDatabase::IndexOrigin::kDiskCache);
}

TEST_F(DpkgFixture, NoDatabaseMeansNoPackages) {
  options.adminDir = dir.Str() + "/missing";
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/bin/sleep"), "<none>");
  EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kNone);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Overwrites in place and follows links, unlike Replace, which puts a new file at the path.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

TEST_F(DpkgFixture, NextProcessReadsTheIndexFromDisk) {
  {
    DpkgDatabase first(options);
    EXPECT_EQ(Maintainer(first, "/usr/bin/sleep"), "Michael Stone");
  }
  const std::string cacheFile = DpkgDatabase(options).CacheFilePath();
  // The folder made for the index must be open to its owner alone, mode 0700.
  EXPECT_EQ(std::filesystem::status(options.cacheDir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  DpkgDatabase second(options);
  EXPECT_EQ(Maintainer(second, "/usr/bin/sleep"), "Michael Stone");
  EXPECT_EQ(second.Origin(), DpkgDatabase::IndexOrigin::kDiskCache);

  // A changed database makes the stored index stale.
  Replace("dpkg/info/orphan.list", "/usr/bin/adopted\n");
  DpkgDatabase third(options);
  EXPECT_EQ(Maintainer(third, "/usr/bin/adopted"), "");
  EXPECT_EQ(third.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
}

TEST_F(DpkgFixture, BadIndexFilesAreRebuiltNeverTrusted) {
  const std::string cacheFile = DpkgDatabase(options).CacheFilePath();
  {
    DpkgDatabase writer(options);
    ASSERT_EQ(Maintainer(writer, "/bin/sleep"), "Michael Stone");
  }
  const std::string good = ReadFile(cacheFile);
  // Keeps the offsets used below, such as 40 bytes before the end, inside the file.
  ASSERT_GT(good.size(), 200u);

  // An index of another database, stored under this one's name.
  DpkgOptions other = options;
  // A copy of the same database under another adminDir gives an index that is well formed, yet
  // must be refused because it belongs elsewhere.
  other.adminDir = dir.Str() + "/other";
  std::filesystem::copy(options.adminDir, other.adminDir, std::filesystem::copy_options::recursive);
  {
    DpkgDatabase writer(other);
    writer.FindPackageOf("/bin/sleep");
  }
  const std::string foreign = ReadFile(DpkgDatabase(other).CacheFilePath());

  // One bit changes here and one byte near the end, so the size stays right and only a check of
  // the content can notice the damage.
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  std::string badOwner = good;
  badOwner[good.size() - 40] ^= 0x7F;
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"damaged", flipped},
      {"damaged near the end", badOwner},
      {"truncated", good.substr(0, good.size() - 8)},
      {"cut mid-word", good.substr(0, good.size() / 2 + 3)},
      {"empty", ""},
      {"foreign", foreign},
      {"not an index", std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(cacheFile, c.content);
    // A new object for each case, since one that already holds its index would not look at the
    // file again.
    DpkgDatabase database(options);
    EXPECT_EQ(Maintainer(database, "/usr/bin/sleep"), "Michael Stone");
    EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "");
    EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
    EXPECT_EQ(ReadFile(cacheFile), good);  // stored again, whole
  }

  // A link in place of the file is not followed.
  std::filesystem::remove(cacheFile);
  // Points at an index that exists, so a followed link would find a complete file. The remove
  // above is needed because create_symlink fails on an existing path.
  std::filesystem::create_symlink(DpkgDatabase(other).CacheFilePath(), cacheFile);
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);

  // Nor is a FIFO waited on: it is replaced by a good index.
  std::filesystem::remove(cacheFile);
  // Opening a FIFO for reading normally blocks until a writer comes, which would hang the lookup.
  ASSERT_EQ(::mkfifo(cacheFile.c_str(), 0600), 0);
  DpkgDatabase fromFifo(options);
  const auto lookUp = [&] { EXPECT_EQ(Maintainer(fromFifo, "/bin/sleep"), "Michael Stone"); };
  EXPECT_FALSE(WaitedOnFifo(cacheFile, lookUp)) << "opening the index waited for a writer";
  EXPECT_EQ(fromFifo.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cacheFile)));
  EXPECT_EQ(ReadFile(cacheFile), good);
}

// Bytes this process has read from files so far, by the kernel's count.
uint64_t BytesRead() {
  // The lines are pairs such as "rchar: 123". rchar adds up what read calls returned since the
  // process started, data from the page cache included, so callers compare two readings.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A database another user made to hang or swamp whoever reads it, as anyone can bind-mount one
// inside a root of their own: it is given up at once, having cost next to nothing to read, and
// no file is in a package. It is read again once it changes.
TEST_F(DpkgFixture, HostileFilesRefuseTheWholeDatabase) {
  options.cacheDir.clear();
  const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  // A file that claims a size it has no room for on disk, with the real text at its start.
  const auto sparse = [](const char* text, uint64_t size) {
    // The lambda keeps only the pointer; the texts passed here are literals or kStatus, which live
    // as long as the program.
    return [text, size](const std::string& path) {
      WriteFile(path, text);
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    };
  };
  const auto link = [this](const std::string& path) {
    dir.Write("elsewhere/status", kStatus);
    std::filesystem::create_symlink(dir.Path() / "elsewhere/status", path);
  };
  const struct {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> make;
    bool isFifo;
  } cases[] = {
      {"a FIFO as the status file", "dpkg/status", fifo, true},
      {"a FIFO as a file list", "dpkg/info/orphan.list", fifo, true},
      {"a FIFO as the diversions", "dpkg/diversions", fifo, true},
      {"a FIFO as a pending update", "dpkg/updates/0001", fifo, true},
      {"a link as the status file", "dpkg/status", link, false},
      {"a status file of 1 GiB", "dpkg/status", sparse(kStatus, 1024 * kMiB), false},
      {"a file list of 100 MiB", "dpkg/info/orphan.list", sparse("/usr/bin/orphan\n", 100 * kMiB),
       false},
      {"diversions of 16 MiB", "dpkg/diversions", sparse("", 16 * kMiB), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.Path() / "dpkg");
    std::filesystem::remove_all(dir.Path() / "elsewhere");
    WriteDatabase();
    const std::string path = dir.Str() + "/" + c.file;
    // WriteDatabase makes no updates folder, so the parent is created here. The remove then clears
    // the path, since mkfifo and create_symlink fail where a file exists.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    c.make(path);
    DpkgDatabase database(options);
    const uint64_t before = BytesRead();
    const auto lookUp = [&] { EXPECT_EQ(Maintainer(database, "/bin/sleep"), "<none>"); };
    if (c.isFifo) {
      EXPECT_FALSE(WaitedOnFifo(path, lookUp)) << "reading the database waited for a writer";
    } else {
      lookUp();
    }
    // The smallest oversized file is 16 MiB, so reading even that one whole would break the limit
    // of 8 MiB.
    EXPECT_LT(BytesRead() - before, 8 * kMiB);
    EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kNone);

    // Has to come before WriteDatabase, which would otherwise write through the link or into the
    // FIFO. It also takes away the update and the diversions, which WriteDatabase does not write.
    std::filesystem::remove(path);
    WriteDatabase();
    database.CheckForChangesOnNextLookup();
    EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  }
}

// A database that takes longer to read than it may is given up.
TEST_F(DpkgFixture, ADatabaseTooSlowToReadIsGivenUp) {
  options.cacheDir.clear();
  // A limit of zero is used up by any read, so no slow file is needed.
  options.readTimeLimit = std::chrono::milliseconds(0);
  DpkgDatabase late(options);
  EXPECT_EQ(Maintainer(late, "/bin/sleep"), "<none>");
  options.readTimeLimit = std::chrono::minutes(1);
  DpkgDatabase inTime(options);
  EXPECT_EQ(Maintainer(inTime, "/bin/sleep"), "Michael Stone");
}

// Many names for one large file list cost what the file costs once.
TEST_F(DpkgFixture, AFileListWithManyNamesIsReadOnce) {
  options.cacheDir.clear();
  std::string status = kStatus;
  std::string paths = "/usr/bin/linked\n";
  while (paths.size() < 8 * kMiB) {
    paths += "/usr/share/linked/" + std::to_string(paths.size()) + "\n";
  }
  const std::string first = dir.Write("dpkg/info/linked0.list", paths).string();
  // linked0 owns the file and fifteen hard links share its inode. All sixteen packages have the
  // same maintainer, so the answer does not depend on which of them claims the path.
  for (int i = 0; i < 16; ++i) {
    const std::string name = "linked" + std::to_string(i);
    status += "\nPackage: " + name + "\nArchitecture: all\nMaintainer: Linker\nDescription: x\n";
    if (i > 0) {
      std::filesystem::create_hard_link(first, dir.Str() + "/dpkg/info/" + name + ".list");
    }
  }
  Replace("dpkg/status", status);
  DpkgDatabase database(options);
  const uint64_t before = BytesRead();
  EXPECT_EQ(Maintainer(database, "/usr/bin/linked"), "Linker");
  EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  // One read of the list costs about 8 MiB and sixteen would cost about 128, so a limit of 16
  // leaves no room for a second full read.
  EXPECT_LT(BytesRead() - before, 2 * 8 * kMiB);
}

// The index is written only into a folder of ours, never through a link in its place.
TEST_F(DpkgFixture, TheIndexIsKeptOnlyInAFolderOfOurOwn) {
  dir.Write("elsewhere/.keep", "");
  std::filesystem::create_directories(dir.Path() / "cache");
  std::filesystem::create_symlink(dir.Path() / "elsewhere", options.cacheDir);
  {
    DpkgDatabase database(options);
    EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  }
  // The one entry is .keep; an index written through the link would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() / "elsewhere"),
                          std::filesystem::directory_iterator()),
            1);

  if (::geteuid() != 0) {
    GTEST_SKIP() << "a folder of another user needs root to make";
  }
  // Removes the link itself and leaves its target, so a real folder can take its place.
  std::filesystem::remove(options.cacheDir);
  std::filesystem::create_directories(options.cacheDir);
  ASSERT_EQ(::chown(options.cacheDir.c_str(), 65534, 65534), 0);
  // Two runs, because an index stored by the first would show as kDiskCache only in the second.
  for (int run = 0; run < 2; ++run) {
    DpkgDatabase database(options);
    EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
    EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
  }
  // Root could write here in spite of the owner, so an empty folder shows that storing was
  // declined.
  EXPECT_TRUE(std::filesystem::is_empty(options.cacheDir));
}

}  // namespace
}  // namespace kalvoran
