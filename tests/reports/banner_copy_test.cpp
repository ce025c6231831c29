/*
 * Tests that SaveReportBanner returns the path of a banner file it wrote itself, or an empty path
 * when it could not write one. The private directory is built over throwaway ones, and the banner
 * bytes come from a function passed in.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux/linux_private_temp_dir.h"
#include "reports/banner_bitmap.h"
#include "reports/report_fixtures.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReportBanner, PageNamesOnlyACopyOfOurOwn) {
  const testing::TempDir runtime;
  const testing::TempDir elsewhere;
  // Someone else's banner waits where ours would go.
  const fs::path planted = elsewhere.Write(BannerFileName(), "planted");
  // The wanted name is already a link into the other directory, so the copy must land in a
  // different directory directly under runtime.
  runtime.Link("kalvoran", elsewhere.Str());
  const LinuxPrivateTempDir tempDir({runtime.Str(), "", ::geteuid()});

  const fs::path shown = SaveReportBanner(tempDir, testing::BannerDib);
  EXPECT_NE(shown.parent_path(), runtime.Path() / "kalvoran");
  EXPECT_EQ(shown.parent_path().parent_path(), runtime.Path());
  EXPECT_EQ(ReadFile(shown), BannerBitmapFile(testing::BannerDib()));
  EXPECT_EQ(ReadFile(planted), "planted");
}

TEST(ReportBanner, NoCopyNoName) {
  const testing::TempDir root;
  const LinuxPrivateTempDir nowhere({"", root.Str() + "/missing", ::geteuid()});
  EXPECT_EQ(SaveReportBanner(nowhere, testing::BannerDib), "");
  const LinuxPrivateTempDir writable({"", root.Str(), ::geteuid()});
  // The directory is usable this time; the bytes are what fail.
  EXPECT_EQ(SaveReportBanner(writable, [] { return std::string("not a bitmap"); }), "");
}

}  // namespace
}  // namespace kalvoran
