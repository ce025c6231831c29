#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "inventory/process_rows.h"
#include "platform/linux/linux_process_source.h"
#include "support/child_process.h"
#include "support/fifo_rescue.h"
#include "support/temp_dir.h"
#include "sysutil/file_date.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

using testing::ChildProcess;
using testing::InPrivateMountNamespace;
using testing::WaitedOnFifo;

constexpr int64_t k2001 = 981201600;  // 3 February 2001, noon
constexpr int64_t k2002 = 1018526400;
constexpr int64_t k2003 = 1049544000;

std::string SleepProgram() {
  return std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
}

// A program of our own: a copy of sleep with its own inode and date.
void CopyProgram(const std::string& to, int64_t modified) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(SleepProgram(), to);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

// The date the row should show for a file, by the file system's own word.
std::string DateOf(const std::string& path) {
  struct statx info {};
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info), 0);
  FileTimes times;
  times.modification = info.stx_mtime.tv_sec;
  if ((info.stx_mask & STATX_BTIME) != 0) {
    times.birth = info.stx_btime.tv_sec;
  }
  return FormatFileDate(CreationTime(times)).value_or("?");
}

std::string DpkgStatus(const std::string& package, const std::string& maintainer) {
  return "Package: " + package + "\nStatus: install ok installed\nMaintainer: " + maintainer +
         " <m@example.org>\nArchitecture: all\nDescription: " + package + " summary\n";
}

struct RowFacts {
  std::string name;
  std::string path;
  std::string company;
  std::string description;
  std::string date;
  friend bool operator==(const RowFacts&, const RowFacts&) = default;
  friend std::ostream& operator<<(std::ostream& out, const RowFacts& facts) {
    return out << facts.name << " | " << facts.path << " | " << facts.company << " | "
               << facts.description << " | " << facts.date;
  }
};

// A packaged program of our own (listed in a database of our own, which also lists /opt/tool)
// and a planted one; processes that run them in views of the file system of their own.
class ProgramView : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = dir.Str() + "/bin/tool";
    planted = dir.Str() + "/planted";
    CopyProgram(tool, k2003);
    CopyProgram(planted, k2001);
    dir.Write("dpkg/status", DpkgStatus("toolpkg", "Tool Maker"));
    dir.Write("dpkg/info/toolpkg.list", tool + "\n/opt/tool\n");
    options.dpkg.adminDir = dir.Str() + "/dpkg";
    options.dpkg.cacheDir = dir.Str() + "/cache";
  }

  // A root of its own, as a container has: our /usr, its own /opt/tool, and at /var/lib/dpkg
  // either a database of its own or ours. Its old root stays below /old (unmounting it takes a
  // /proc the new root lacks); the program's path is what the new root makes it all the same.
  std::string ContainerScript(bool ownDatabase) {
    const std::string root = dir.Str() + "/root";
    CopyProgram(root + "/opt/tool", k2002);
    std::filesystem::create_directories(root + "/usr");
    std::filesystem::create_directories(root + "/old");
    std::filesystem::create_directories(root + "/var/lib/dpkg");
    std::string mounts = "mount --bind /usr usr\n";
    for (const char* top : {"bin", "sbin", "lib", "lib32", "lib64"}) {
      const std::filesystem::path host = std::string("/") + top;
      if (std::filesystem::is_symlink(host)) {
        std::filesystem::create_symlink(std::filesystem::read_symlink(host), root + "/" + top);
      } else if (std::filesystem::is_directory(host)) {
        std::filesystem::create_directories(root + "/" + top);
        mounts += std::string("mount --bind /") + top + " " + top + "\n";
      }
    }
    if (ownDatabase) {
      dir.Write("root/var/lib/dpkg/status", DpkgStatus("ctool", "Container Maker"));
      dir.Write("root/var/lib/dpkg/info/ctool.list", "/opt/tool\n");
    } else {
      mounts += "mount --bind " + options.dpkg.adminDir + " var/lib/dpkg\n";
    }
    return "mount --bind " + root + " " + root + "\ncd " + root + "\n" + mounts +
           "pivot_root . old\nexec /opt/tool 60\n";
  }

  RowFacts FactsOf(uint32_t pid) {
    LinuxProcessSource source(options);
    ProcessRowBuilder builder(source);
    const std::optional<ProcessRow> row = builder.BuildRow(pid, {}, true);
    if (!row) {
      return {};
    }
    const TextRow texts = ProcessTexts(row->facts);
    return {texts[process_column::kName], texts[process_column::kPath],
            texts[process_column::kCompany], texts[process_column::kDescription],
            texts[process_column::kFileDate]};
  }

  testing::TempDir dir;
  std::string tool;
  std::string planted;
  LinuxProcessOptions options;
};

TEST_F(ProgramView, PackagedProgramRunFromOurViewHasItsPackage) {
  ChildProcess child({tool, "60"});
  ASSERT_TRUE(child.WaitUntilRunning(tool));
  EXPECT_EQ(FactsOf(child.Pid()),
            (RowFacts{"tool", tool, "Tool Maker", "toolpkg summary", DateOf(tool)}));
}

// A user who mounts a program of their own over a packaged path in a namespace of their own
// must not borrow that package's name, nor its date; also when our database is what they see.
// The planted copy lives on a ramfs, which keeps no birth time, so its date is its own.
TEST_F(ProgramView, PlantedProgramMountedOverAPackagedPathGetsNoPackage) {
  const std::string ramfs = dir.Str() + "/ramfs";
  std::filesystem::create_directories(ramfs);
  ChildProcess child(InPrivateMountNamespace(
      "mount -t ramfs none " + ramfs + "\ncp -p " + planted + " " + ramfs + "/planted\n" +
      "mount --bind " + ramfs + "/planted " + tool + "\nmount --bind " + options.dpkg.adminDir +
      " /var/lib/dpkg\nexec " + tool + " 60\n"));
  if (!child.WaitUntilRunning(tool)) {
    GTEST_SKIP() << "cannot mount in a namespace of our own here (no root, no user namespaces)";
  }
  EXPECT_EQ(FactsOf(child.Pid()), (RowFacts{"tool", tool, "", "", FormatFileDate(k2001).value()}));
}

TEST_F(ProgramView, ContainerProgramIsFoundInTheContainersOwnDatabaseOnly) {
  for (const bool ownDatabase : {true, false}) {
    SCOPED_TRACE(ownDatabase ? "own database" : "our database mounted in");
    std::filesystem::remove_all(dir.Path() / "root");
    ChildProcess child(InPrivateMountNamespace(ContainerScript(ownDatabase)));
    if (!child.WaitUntilRunning("/opt/tool")) {
      GTEST_SKIP() << "cannot build a root of our own here (no root, no user namespaces)";
    }
    const std::string date = DateOf(dir.Str() + "/root/opt/tool");
    EXPECT_EQ(FactsOf(child.Pid()), ownDatabase ? (RowFacts{"tool", "/opt/tool", "Container Maker",
                                                            "ctool summary", date})
                                                : (RowFacts{"tool", "/opt/tool", "", "", date}));
  }
}

// Anyone can make a root whose package database is a FIFO: the row comes at once, without a
// package, instead of waiting for a writer that never comes.
TEST_F(ProgramView, ContainerWhoseDatabaseIsAFifoHasNoPackage) {
  const std::string script = ContainerScript(true);
  const std::string status = dir.Str() + "/root/var/lib/dpkg/status";
  std::filesystem::remove(status);
  ASSERT_EQ(::mkfifo(status.c_str(), 0644), 0);
  ChildProcess child(InPrivateMountNamespace(script));
  if (!child.WaitUntilRunning("/opt/tool")) {
    GTEST_SKIP() << "cannot build a root of our own here (no root, no user namespaces)";
  }
  const std::string date = DateOf(dir.Str() + "/root/opt/tool");
  RowFacts facts;
  EXPECT_FALSE(WaitedOnFifo(status, [&] { facts = FactsOf(child.Pid()); }))
      << "reading the container's database waited for a writer";
  EXPECT_EQ(facts, (RowFacts{"tool", "/opt/tool", "", "", date}));
}

// After an upgrade the running program's file is gone and another lies at its path. The row
// keeps its name, its own date and the package of the path, and the kernel's mark shows that
// the file on disk is no longer the one running; but only a file that root alone could have
// put there borrows the package of the path.
TEST_F(ProgramView, ReplacedProgramKeepsItsFactsAndShowsTheMark) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of root and of another user need root to make";
  }
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool credited;
  };
  for (const Case& c : {Case{"root's", 0, 0755, true}, Case{"another user's", 65534, 0755, false},
                        Case{"group-writable", 0, 0775, false}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tool);
    CopyProgram(tool, k2003);
    ASSERT_EQ(::chown(tool.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(tool.c_str(), c.mode), 0);
    const std::string date = DateOf(tool);
    ChildProcess child({tool, "60"});
    ASSERT_TRUE(child.WaitUntilRunning(tool));
    // As a package manager does it: the new file is renamed over the old one.
    CopyProgram(tool + ".new", k2002);
    std::filesystem::rename(tool + ".new", tool);
    EXPECT_EQ(FactsOf(child.Pid()),
              (RowFacts{"tool", tool + " (deleted)", c.credited ? "Tool Maker" : "",
                        c.credited ? "toolpkg summary" : "", date}));
  }
}

}  // namespace
}  // namespace kalvoran
