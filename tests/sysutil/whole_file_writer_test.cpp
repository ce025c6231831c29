#include "sysutil/whole_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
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
