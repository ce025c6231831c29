#include "sysutil/whole_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
#include "sysutil/unique_fd.h"
#include "sysutil/whole_file_stream.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

int WriteWhole(const fs::path& path, std::string_view contents) {
  WholeFileWriter file = WholeFileWriter::Open(path.string());
  return file.OpenError() != 0 ? file.OpenError() : file.Finish(contents);
}

// A collector running as another user reads what we write: a new file has the usual
// permissions, 0666 less the umask, not the private ones of a temporary file.
TEST(WholeFileWriter, NewFileTakesTheUmasksPermissionsAndLeavesNothingElse) {
  const testing::TempDir dir;
  const fs::path target = dir.Path() / "metrics.prom";
  const mode_t mask = ::umask(022);
  const int created = WriteWhole(target, "old\n");
  ::umask(mask);
  ASSERT_EQ(created, 0);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(WriteWhole(target, "new\n"), 0);
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(WholeFileWriter, FailureKeepsWhatWasThereAndRemovesTheNewFile) {
  const testing::TempDir dir;
  // A folder in the destination's place cannot be replaced by a file.
  fs::create_directories(dir.Path() / "busy" / "metrics.prom" / "inside");
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"missing folder", dir.Path() / "missing" / "metrics.prom"},
      {"folder in the way", dir.Path() / "busy" / "metrics.prom"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(WriteWhole(c.target, "new\n"), 0) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  EXPECT_EQ(EntriesIn(dir.Path() / "busy"), 1u);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "busy" / "metrics.prom" / "inside"));
}

// The folder is opened once: swapped for a link while the report is written, the report still
// lands in the folder it was opened for and nothing is made or left where the link leads.
TEST(WholeFileWriter, KeepsToTheFolderItFirstOpened) {
  const testing::TempDir dir;
  const fs::path folder = dir.Path() / "reports";
  const fs::path moved = dir.Path() / "moved";
  const fs::path elsewhere = dir.Path() / "elsewhere";
  fs::create_directories(folder);
  fs::create_directories(elsewhere);
  const auto swapFolder = [&] {
    fs::rename(folder, moved);
    fs::create_directory_symlink(elsewhere, folder);
  };
  const auto restoreFolder = [&] {
    fs::remove(folder);
    fs::rename(moved, folder);
  };

  WholeFileWriter finished = WholeFileWriter::Open((folder / "report.xml").string());
  ASSERT_EQ(finished.Write("whole "), 0);
  swapFolder();
  EXPECT_EQ(finished.Finish("report"), 0);
  EXPECT_EQ(ReadFile(moved / "report.xml"), "whole report");
  EXPECT_EQ(EntriesIn(moved), 1u);
  restoreFolder();

  {
    WholeFileWriter abandoned = WholeFileWriter::Open((folder / "other.xml").string());
    ASSERT_EQ(abandoned.Write("part"), 0);
    swapFolder();
  }
  EXPECT_EQ(EntriesIn(moved), 1u);
  EXPECT_EQ(EntriesIn(elsewhere), 0u);
}

// Interrupts a blocking call that outlives a few seconds, so a test of something that must not
// block fails instead of hanging.
class BlockingGuard {
 public:
  BlockingGuard() {
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &interrupt, &previous_);
    ::alarm(5);
  }
  ~BlockingGuard() {
    ::alarm(0);
    ::sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

// What a pipe held open for reading has received so far.
std::string Drain(int reader) {
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

bool IsFifo(const fs::path& path) {
  return fs::symlink_status(path).type() == fs::file_type::fifo;
}

TEST(WholeFileWriter, OurOwnPipeOrDeviceTakesTheBytesAndNeverBlocks) {
  const BlockingGuard guard;
  const testing::TempDir dir;
  const fs::path pipe = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // Nobody reads: a clear failure at once, not a wait for a reader that may never come.
  WholeFileWriter unread = WholeFileWriter::Open(pipe.string());
  EXPECT_EQ(unread.OpenError(), EPIPE);
  EXPECT_TRUE(IsFifo(pipe));

  const UniqueFd reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(WriteWhole(pipe, "report\n"), 0);
  EXPECT_EQ(Drain(reader.Get()), "report\n");
  EXPECT_TRUE(IsFifo(pipe));

  EXPECT_EQ(WriteWhole("/dev/null", "report\n"), 0);
  EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);
}

// A pipe or device someone else put at the path is not ours to feed: the report replaces it as
// it would replace a file, so a user who planted a pipe where the administrator exports, and
// reads from it, gets nothing.
TEST(WholeFileWriter, SomeoneElsesPipeOrDeviceIsReplacedByTheReport) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a pipe to another user takes the administrator";
  }
  constexpr uid_t kNobody = 65534;
  const BlockingGuard guard;
  const testing::TempDir dir;
  const fs::path theirFolder = dir.Path() / "theirs";
  fs::create_directories(theirFolder);
  ASSERT_EQ(::chown(theirFolder.c_str(), kNobody, kNobody), 0);
  const struct {
    const char* name;
    fs::path target;
    mode_t type;
  } cases[] = {
      {"their pipe in our folder", dir.Path() / "pipe", S_IFIFO},
      {"their pipe in their folder", theirFolder / "pipe", S_IFIFO},
      {"their device in our folder", dir.Path() / "device", S_IFCHR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null device, were it written into.
    ASSERT_EQ(::mknod(c.target.c_str(), c.type | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::chown(c.target.c_str(), kNobody, kNobody), 0);
    UniqueFd reader;
    if (c.type == S_IFIFO) {
      reader.Reset(::open(c.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_TRUE(reader.Valid());
    }
    EXPECT_EQ(WriteWhole(c.target, "report\n"), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
    EXPECT_EQ(ReadFile(c.target), "report\n");
    if (reader.Valid()) {
      EXPECT_EQ(Drain(reader.Get()), "");
    }
  }
  EXPECT_EQ(EntriesIn(theirFolder), 1u);
}

// A report larger than the stream's buffer reaches its file whole, through the same new file.
TEST(WholeFileStream, WritesWhatIsStreamedAsOneFile) {
  const testing::TempDir dir;
  const fs::path target = dir.Path() / "report.json";
  ASSERT_EQ(WriteWhole(target, "old\n"), 0);
  std::string expected;
  WholeFileWriter file = WholeFileWriter::Open(target.string());
  ASSERT_EQ(file.OpenError(), 0);
  WholeFileStream out(file);
  for (int line = 0; line < 20000; ++line) {
    const std::string text = "line " + std::to_string(line) + "\n";
    out << text;
    expected += text;
  }
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(out.Close(), 0);
  EXPECT_EQ(ReadFile(target), expected);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(WholeFileStream, AFailedWriteIsTheAnswerAndFailsTheStream) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  WholeFileWriter file = WholeFileWriter::Open("/dev/full");
  ASSERT_EQ(file.OpenError(), 0);
  WholeFileStream out(file);
  out << std::string(200 * 1024, 'x');
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(out.Close(), ENOSPC);
}

}  // namespace
}  // namespace kalvoran
