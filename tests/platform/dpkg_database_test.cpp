#include "platform/linux/dpkg_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/linux/dpkg_status.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

using testing::TempDir;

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
  void SetUp() override {
    dir.Write("dpkg/status", kStatus);
    dir.Write("dpkg/info/coreutils.list", "/.\n/bin\n/bin/sleep\n/usr/bin/ls\n");
    dir.Write("dpkg/info/coreutils.md5sums", "/bin/notlisted\n");
    dir.Write("dpkg/info/orphan.list", "/usr/bin/orphan\n");
    dir.Write("dpkg/info/libdemo:amd64.list", "/usr/lib/x86_64-linux-gnu/libdemo.so.1\n");
    dir.Write("dpkg/info/unknown.list", "/usr/bin/unknown\n");
    dir.Write("root/usr/bin/.keep", "");
    dir.Link("root/bin", "usr/bin");
    options.adminDir = dir.Str() + "/dpkg";
    options.fileSystemRoot = dir.Str() + "/root";
    options.cacheDir = dir.Str() + "/cache/kalvoran";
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
  const std::vector<DpkgPackage> packages = ParseDpkgStatus(kStatus);
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[0],
            (DpkgPackage{"coreutils", "amd64", "Michael Stone", "GNU core utilities"}));
  EXPECT_EQ(packages[1], (DpkgPackage{"orphan", "all", "", "a package nobody maintains"}));
  EXPECT_EQ(packages[2], (DpkgPackage{"libdemo", "amd64", "Doe, Jane", "demo library"}));
}

TEST(DpkgStatus, MaintainerNameDropsTheAddress) {
  EXPECT_EQ(MaintainerName("Jane Doe <jane@example.org>"), "Jane Doe");
  EXPECT_EQ(MaintainerName("  Jane Doe  "), "Jane Doe");
  EXPECT_EQ(MaintainerName("<jane@example.org>"), "");
  EXPECT_EQ(MaintainerName("\"Powell, IV\" <p@example.org>"), "Powell, IV");
}

TEST_F(DpkgFixture, FindsPackagesUnderBothMergedUsrSpellings) {
  DpkgDatabase database(options);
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
  EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "");

  // As dpkg-divert records them: a new file renamed over the old one.
  Replace("dpkg/diversions",
          "/usr/bin/pg_config\n/usr/bin/pg_config.libpq-dev\npostgresql-common\n"
          "/usr/bin/orphan\n/usr/bin/orphan.distrib\n:\n"
          "relative\n/usr/bin/x\nsomeone\n"
          "/usr/bin/cut\n/usr/bin/short\n");
  database.CheckForChangesOnNextLookup();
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

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Runs `work`, which must not wait on the FIFO at `fifo`. Should it wait all the same, a writer
// comes after a generous time, so that the fault ends the test as a failure instead of a hang:
// true then.
template <typename Work>
bool WaitedOnFifo(const std::string& fifo, Work work) {
  const int fifoFd = ::open(fifo.c_str(), O_PATH | O_CLOEXEC);
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool rescued = false;
  std::thread rescuer([&] {
    std::unique_lock lock(mutex);
    if (done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
      return;
    }
    // Opening the write end without blocking succeeds only while a reader is there.
    const std::string reopen = "/proc/self/fd/" + std::to_string(fifoFd);
    const int writer = ::open(reopen.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      rescued = true;
      ::close(writer);
    }
  });
  work();
  {
    const std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  rescuer.join();
  ::close(fifoFd);
  return rescued;
}

TEST_F(DpkgFixture, NextProcessReadsTheIndexFromDisk) {
  {
    DpkgDatabase first(options);
    EXPECT_EQ(Maintainer(first, "/usr/bin/sleep"), "Michael Stone");
  }
  const std::string cacheFile = DpkgDatabase(options).CacheFilePath();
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
  ASSERT_GT(good.size(), 200u);

  // An index of another database, stored under this one's name.
  DpkgOptions other = options;
  other.adminDir = dir.Str() + "/other";
  std::filesystem::copy(options.adminDir, other.adminDir, std::filesystem::copy_options::recursive);
  {
    DpkgDatabase writer(other);
    writer.FindPackageOf("/bin/sleep");
  }
  const std::string foreign = ReadFile(DpkgDatabase(other).CacheFilePath());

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
    DpkgDatabase database(options);
    EXPECT_EQ(Maintainer(database, "/usr/bin/sleep"), "Michael Stone");
    EXPECT_EQ(Maintainer(database, "/usr/bin/orphan"), "");
    EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
    EXPECT_EQ(ReadFile(cacheFile), good);  // stored again, whole
  }

  // A link in place of the file is not followed.
  std::filesystem::remove(cacheFile);
  std::filesystem::create_symlink(DpkgDatabase(other).CacheFilePath(), cacheFile);
  DpkgDatabase database(options);
  EXPECT_EQ(Maintainer(database, "/bin/sleep"), "Michael Stone");
  EXPECT_EQ(database.Origin(), DpkgDatabase::IndexOrigin::kDatabase);

  // Nor is a FIFO waited on: it is replaced by a good index.
  std::filesystem::remove(cacheFile);
  ASSERT_EQ(::mkfifo(cacheFile.c_str(), 0600), 0);
  DpkgDatabase fromFifo(options);
  const auto lookUp = [&] { EXPECT_EQ(Maintainer(fromFifo, "/bin/sleep"), "Michael Stone"); };
  EXPECT_FALSE(WaitedOnFifo(cacheFile, lookUp)) << "opening the index waited for a writer";
  EXPECT_EQ(fromFifo.Origin(), DpkgDatabase::IndexOrigin::kDatabase);
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cacheFile)));
  EXPECT_EQ(ReadFile(cacheFile), good);
}

}  // namespace
}  // namespace kalvoran
