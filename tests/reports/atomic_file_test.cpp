/*
 * Checks that WriteFileAtomically either replaces the target completely or leaves everything as it
 * was. Both tests count the entries in the target's folder, since a temporary file left behind
 * would show there.
 */
#include "reports/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

// Gives an empty text for a file that cannot be opened, so a missing target would fail the
// comparison with the new content.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheFileAndLeavesNothingElse) {
  const testing::TempDir dir;
  const fs::path target = dir.Write("metrics.prom", "old\n");
  // The mask limits the permissions of new files and belongs to the whole process, so it is fixed
  // for this write and put back before the checks can leave the test.
  const mode_t mask = ::umask(022);
  const AtomicWriteResult result =
      WriteFileAtomically(target.string(), [](std::ostream& out) { out << "new\n"; });
  ::umask(mask);
  ASSERT_TRUE(result.written) << result.errorMessage;
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  // A collector running as another user must be able to read it.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(AtomicFile, FailureKeepsWhatWasThereAndRemovesTheTemporaryFile) {
  const testing::TempDir dir;
  struct Case {
    const char* name;
    fs::path target;
  };
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directories(dir.Path() / "busy" / "metrics.prom" / "inside");
  const Case cases[] = {
      {"missing folder", dir.Path() / "missing" / "metrics.prom"},
      {"folder in the way", dir.Path() / "busy" / "metrics.prom"},
  };
  for (const Case& c : cases) {
    const AtomicWriteResult result =
        WriteFileAtomically(c.target.string(), [](std::ostream& out) { out << "new\n"; });
    EXPECT_FALSE(result.written) << c.name;
    EXPECT_FALSE(result.errorMessage.empty()) << c.name;
    EXPECT_EQ(result.errorMessage.find('\n'), std::string::npos) << c.name;
  }
  // A missing folder is reported, not created.
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  // The one entry is the folder in the way.
  EXPECT_EQ(EntriesIn(dir.Path() / "busy"), 1u);
  EXPECT_TRUE(fs::is_directory(dir.Path() / "busy" / "metrics.prom" / "inside"));
}

}  // namespace
}  // namespace kalvoran
