/*
 * Exports reports to real files, pipes and devices and compares what arrives there with what the
 * report writers produce in memory. The shared fixture gives each test an output folder, a
 * separate runtime folder for the private temporary folder that receives the banner, and a banner
 * source that counts its calls. Failure cases check the exact message and that no half-written
 * file, temporary file or banner folder is left. Two tests need root for part or all of their work
 * and skip that part elsewhere. The later tests cover how a chosen path and filter index become a
 * target, and which viewer opens it.
 */
#include "reports/report_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/linux/linux_private_temp_dir.h"
#include "reports/banner_bitmap.h"
#include "reports/export_command.h"
#include "reports/export_path.h"
#include "reports/html_report.h"
#include "reports/report_fixtures.h"
#include "reports/xml_report.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, so a missing report fails the comparison with its expected text instead of throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the number from the highest byte down, so the host's byte order does not matter. The
// bytes 66 83 06 00 (hex) give 0, 0x06, 0x0683 and then 0x068366, which is 426854. The offset plus
// the count must stay within the string, and more than four bytes would not fit the result.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t offset, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    // Without the cast, a byte such as 0x83 would be sign-extended where char is signed and would
    // set all the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}

class ReportExport : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so runtime_ has to stay declared
  // before tempDir_, which is built from its path.
  ReportExport()
      : runtime_(),
        tempDir_(TempDirEnvironment{runtime_.Str(), {}, ::geteuid()}),
        banner_(testing::BannerDib()) {}

  fs::path BannerPath() const { return fs::path(tempDir_.Path()) / BannerFileName(); }

  testing::TempDir out_;
  testing::TempDir runtime_;
  LinuxPrivateTempDir tempDir_;
  std::string banner_;
  int bannerLoads_ = 0;
  // Captures the fixture itself, so a test can read from bannerLoads_ how often the picture was
  // asked for.
  const BannerDibSource loadBanner_ = [this] {
    ++bannerLoads_;
    return banner_;
  };
};

TEST_F(ReportExport, HtmlReportAndBannerCopy) {
  const fs::path report = out_.Path() / "report.html";
  const ExportResult result =
      ExportResultToFile(report.string(), testing::MixedSnapshot(), tempDir_, loadBanner_);
  ASSERT_TRUE(result.written) << result.errorMessage;

  // The expected page is written with the path of the banner copy, so the comparison also proves
  // that the exported page refers to that copy.
  HtmlReportContext context;
  context.bannerPath = BannerPath().string();
  std::ostringstream expected;
  WriteHtmlReport(expected, testing::MixedSnapshot(), context);
  EXPECT_EQ(ReadFile(report), expected.str());
  EXPECT_EQ(BannerPath(), runtime_.Path() / "kalvoran" / "Kalvoran_banner7.0.bmp");

  const std::string bmp = ReadFile(BannerPath());
  // 14 bytes of file header, 40 of information header and 970 * 110 * 4 = 426800 of pixels make
  // 426854.
  ASSERT_EQ(bmp.size(), 426854u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(LittleEndian(bmp, 2, 4), 426854u);
  EXPECT_EQ(LittleEndian(bmp, 6, 4), 0u);
  // The pixels start right after both headers: 14 + 40 = 54.
  EXPECT_EQ(LittleEndian(bmp, 10, 4), 54u);
  // Behind the 14-byte file header, the bitmap's own header and pixels must follow unchanged.
  EXPECT_EQ(bmp.substr(14), banner_.substr(0, 40 + 426800));
  // The information header starts at byte 14, so its width at 4, height at 8 and bit count at 14
  // are found at 18, 22 and 28 of the file.
  EXPECT_EQ(LittleEndian(bmp, 18, 4), 970u);
  EXPECT_EQ(LittleEndian(bmp, 22, 4), 110u);
  EXPECT_EQ(LittleEndian(bmp, 28, 2), 32u);
  // Masking with all keeps the set-id and sticky bits out of the comparison; group and others must
  // have no access.
  EXPECT_EQ(fs::status(BannerPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReportExport, ExistingBannerIsNeverRewritten) {
  const fs::path report = out_.Path() / "report.html";
  // The first export makes the banner file that is then overwritten with a marker; the second must
  // find it there and leave the marker alone.
  ASSERT_TRUE(ExportResultToFile(report.string(), {}, tempDir_, loadBanner_).written);
  { std::ofstream(BannerPath(), std::ios::binary) << "changed"; }
  ASSERT_TRUE(ExportResultToFile(report.string(), {}, tempDir_, loadBanner_).written);
  EXPECT_EQ(ReadFile(BannerPath()), "changed");
  // The picture is drawn only for the one copy that was written.
  EXPECT_EQ(bannerLoads_, 1);
}

TEST_F(ReportExport, BannerLayoutComesFromTheInformationHeader) {
  // Three 24-bit pixels need 9 bytes a row, padded to 12; the bitmap's trailing bytes stay out.
  std::string dib(40, '\0');
  // Only the low byte of each little-endian field is set: header size 40, width 3, height 2 and 24
  // bits a pixel. The other bytes stay zero.
  dib[0] = 40;
  dib[4] = 3;
  dib[8] = 2;
  dib[14] = 24;
  dib += std::string(24, 'p') + "trailing";
  const std::optional<std::string> file = BannerBitmapFile(dib);
  ASSERT_TRUE(file);
  // Two rows of 12 bytes are 24 bytes of pixels, so the file has 14 + 40 + 24 = 78 bytes and the 8
  // trailing ones are left out.
  EXPECT_EQ(file->size(), 14u + 40u + 24u);
  EXPECT_EQ(LittleEndian(*file, 2, 4), 78u);
  // One byte short of the 24 pixel bytes is already refused.
  EXPECT_FALSE(BannerBitmapFile(dib.substr(0, 40 + 23)));
  // A bitmap cut inside its pixels (10 of 24 bytes) and an empty one must both make the save
  // report failure.
  EXPECT_FALSE(SaveBannerToFile(tempDir_, "short.bmp", [&] { return dib.substr(0, 50); }));
  EXPECT_FALSE(SaveBannerToFile(tempDir_, "none.bmp", [] { return std::string(); }));
}

TEST_F(ReportExport, FileThatCannotBeCreatedWritesNothing) {
  const std::string missingFolder = (out_.Path() / "missing" / "report").string();
  const ExportResult html = ExportResultToFile(missingFolder, {}, tempDir_, loadBanner_);
  EXPECT_FALSE(html.written);
  EXPECT_EQ(html.errorMessage,
            "Failed to create file for exporting the Process List.\nMake sure you have "
            "specified valid file path.");
  // The private folder is made only when it is needed, and a report that cannot be created must
  // not get as far as the banner.
  EXPECT_FALSE(fs::exists(runtime_.Path() / "kalvoran"));

  const ExportResult xml = ExportResultToXMLFile(missingFolder, {});
  EXPECT_FALSE(xml.written);
  EXPECT_EQ(xml.errorMessage,
            "Failed to create file for saving the Process Network List.\nMake sure you have "
            "specified valid file path.");
}

// The text an export with a default context must produce; the tests compare files and pipes with
// it.
std::string XmlReport(const ReportSnapshot& snapshot) {
  std::ostringstream report;
  WriteXmlReport(report, snapshot, XmlReportContext{});
  return report.str();
}

// The names in a folder: a report leaves no temporary file behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted to compare them with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A device is a stream to write into, not a file to replace.
TEST_F(ReportExport, WriteThatFailsAfterCreationIsReported) {
  // This device can be opened for writing but fails each write with "no space left", which
  // separates a write error from a creation error.
  ASSERT_TRUE(fs::is_character_file("/dev/full"));
  for (const ExportResult& result :
       {ExportResultToFile("/dev/full", testing::MixedSnapshot(), tempDir_, loadBanner_),
        ExportResultToXMLFile("/dev/full", testing::MixedSnapshot())}) {
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.errorMessage, "Failed to write the report file.\nNo space left on device.");
  }
  // The status is taken without following links: the name must still be the device itself, not a
  // file or link put in its place.
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));
}

TEST_F(ReportExport, ReplacesAnExistingFileKeepingItsPermissions) {
  // Far longer than the new report, so a tail left over from the old content would show in the
  // comparison.
  const fs::path report = out_.Write("old.xml", std::string(100000, 'x'));
  fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ExportResultToXMLFile(report.string(), {}).written);
  EXPECT_EQ(ReadFile(report), XmlReport({}));
  EXPECT_EQ(fs::status(report).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(out_.Path()), std::vector<std::string>{"old.xml"});
}

// A link planted at the report's name in a shared folder: the report replaces the link and
// never writes (or creates) the file it points to.
TEST_F(ReportExport, PlantedLinkIsReplacedNotFollowed) {
  const fs::path victim = out_.Write("victim", "precious");
  const struct {
    const char* what;
    fs::path target;
  } cases[] = {{"to a file", victim}, {"to no file yet", out_.Path() / "created"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path report = out_.Path() / "report.xml";
    // create_symlink fails on a name that exists, and the first case leaves a report there.
    // Removing a name that does not exist is no error.
    fs::remove(report);
    fs::create_symlink(c.target, report);
    ASSERT_TRUE(ExportResultToXMLFile(report.string(), testing::MixedSnapshot()).written);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report)));
    EXPECT_EQ(ReadFile(report), XmlReport(testing::MixedSnapshot()));
    EXPECT_EQ(ReadFile(victim), "precious");
    // In the second case this also shows that the link's missing target was not created.
    EXPECT_EQ(Names(out_.Path()), (std::vector<std::string>{"report.xml", "victim"}));
  }
}

// A pipe at the report's name, or reached through a link of ours or the system's (as
// /dev/stdout is), takes the report as it comes; another user's link to one is replaced.
TEST_F(ReportExport, PipesTakeTheReportThroughOurOwnLinksOnly) {
  const fs::path fifo = out_.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened first and without blocking: it returns although no writer exists yet,
  // and the export then finds a reader and does not wait for one.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const fs::path ours = out_.Path() / "ours.xml";
  fs::create_symlink(fifo, ours);
  for (const fs::path& path : {fifo, ours}) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_TRUE(ExportResultToXMLFile(path.string(), {}).written);
    // The export has finished before this single read, so the whole report must fit in the pipe's
    // buffer; the empty snapshot keeps it small.
    std::string received(65536, '\0');
    const ssize_t count = ::read(reader, received.data(), received.size());
    // A failed read (-1) or end of file (0) becomes an empty text and fails the comparison below.
    received.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    EXPECT_EQ(received, XmlReport({}));
  }
  EXPECT_TRUE(fs::is_symlink(ours));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

  const fs::path theirs = out_.Path() / "theirs.xml";
  fs::create_symlink(fifo, theirs);
  // lchown changes the owner of the link itself, not of the pipe behind it. It needs privileges,
  // so its result decides whether this part runs.
  const bool handedOver = ::lchown(theirs.c_str(), 65534, 65534) == 0;
  if (handedOver) {
    ASSERT_TRUE(ExportResultToXMLFile(theirs.string(), {}).written);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(theirs)));
    EXPECT_EQ(ReadFile(theirs), XmlReport({}));
  }
  ::close(reader);
  // The skip comes last so that the checks on our own pipe and link have run in either case.
  if (!handedOver) {
    GTEST_SKIP() << "cannot give a link to another user here (needs root)";
  }
}

// A file system of its own, small enough for a test to fill; unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                       options.c_str()) == 0;
    // Means something only when Mounted() is false, and is read at once because a later call may
    // change errno.
    error_ = errno;
  }
  // A copy would unmount the same folder a second time.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  // The detached unmount works even while a file there is still open. A test declares this object
  // locally, so it goes before the fixture removes the folder holding the mount point.
  ~SmallFileSystem() {
    if (mounted_) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }
  bool Mounted() const { return mounted_; }
  std::string Error() const { return std::strerror(error_); }

  // Takes every byte still free.
  void Fill() const {
    // A failed ASSERT leaves only this method, not the test that called it.
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // A short write still counts as progress; the loop ends when a write returns an error because
    // no space is left.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(ReportExport, FullDiskLeavesTheEarlierReportAsItWas) {
  SmallFileSystem disk(out_.Path() / "disk", "64k");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root): " << disk.Error();
  }
  // A report bigger than the earlier one and than a page, so that no truncation makes room.
  ReportSnapshot big = testing::MixedSnapshot();
  // Copied first, because inserting a vector's own range into itself is not allowed. Eight copies
  // on top of the six rows give 54.
  const auto rows = big.processes.rows;
  for (int copy = 0; copy < 8; ++copy) {
    big.processes.rows.insert(big.processes.rows.end(), rows.begin(), rows.end());
  }
  const std::string earlier = XmlReport({});
  const fs::path folder = out_.Path() / "disk";
  // Both earlier reports are written after mounting, so that they lie on the small file system,
  // and before Fill(), while there is still room.
  const fs::path xml = out_.Write("disk/report.xml", earlier);
  const fs::path html = out_.Write("disk/report.html", earlier);
  disk.Fill();

  // Both exports run before the loop body starts, since the list of results is built first.
  for (const ExportResult& result :
       {ExportResultToXMLFile(xml.string(), big),
        ExportResultToFile(html.string(), big, tempDir_, loadBanner_)}) {
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.errorMessage, "Failed to write the report file.\nNo space left on device.");
  }
  EXPECT_EQ(ReadFile(xml), earlier);
  EXPECT_EQ(ReadFile(html), earlier);
  // No temporary file may remain beside the earlier reports.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"filler", "report.html", "report.xml"}));
}

struct PathCase {
  const char* chosen;
  int filterIndex;
  const char* expected;
};

class ExportPath : public ::testing::TestWithParam<PathCase> {};

// Takes any of the cases below; index 1 stands for HTML and 2 for XML.
TEST_P(ExportPath, ChosenTypeReplacesTheLastExtension) {
  const std::optional<ReportTarget> target =
      ExportReportTarget(GetParam().chosen, GetParam().filterIndex);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->path, GetParam().expected);
  EXPECT_EQ(target->format,
            GetParam().filterIndex == kHtmlFilterIndex ? ReportFormat::kHtml : ReportFormat::kXml);
}

// Only the text after the last dot of the file name goes, so a.b.c becomes a.b.xml. A dot in a
// folder name is no extension: /home/my.folder/report just gains .xml.
INSTANTIATE_TEST_SUITE_P(
    Names, ExportPath,
    ::testing::Values(PathCase{"/home/ann/report.txt", 1, "/home/ann/report.html"},
                      PathCase{"/home/ann/data.xml", 1, "/home/ann/data.html"},
                      PathCase{"/home/ann/a.b.c", 2, "/home/ann/a.b.xml"},
                      PathCase{"/home/ann/report", 1, "/home/ann/report.html"},
                      PathCase{"/home/ann/report", 2, "/home/ann/report.xml"},
                      PathCase{"/home/my.folder/report", 2, "/home/my.folder/report.xml"},
                      PathCase{"/home/ann/my report.v2.html", 2, "/home/ann/my report.v2.xml"}));

// 0 and 3 lie just outside the two valid indexes and yield no target.
TEST(ExportPath, OnlyTheTwoTypesAreOffered) {
  EXPECT_FALSE(ExportReportTarget("/tmp/report", 0));
  EXPECT_FALSE(ExportReportTarget("/tmp/report", 3));
}

TEST_F(ReportExport, CommandOpensEachTypeInItsViewer) {
  // Records the calls in order in place of starting real viewers.
  std::vector<std::string> opened;
  const ReportViewers viewers{
      [&opened](const std::string& path) { opened.push_back("html " + path); },
      [&opened](const std::string& path) { opened.push_back("xml " + path); }};
  const std::string chosen = (out_.Path() / "report.txt").string();

  EXPECT_TRUE(
      RunExportCommand(chosen, kHtmlFilterIndex, {}, tempDir_, loadBanner_, viewers).written);
  EXPECT_TRUE(
      RunExportCommand(chosen, kXmlFilterIndex, {}, tempDir_, loadBanner_, viewers).written);
  // The folder does not exist, so the export fails and no viewer may be called; the list of
  // exactly two entries below proves it.
  const ExportResult failed = RunExportCommand((out_.Path() / "no" / "r").string(), kXmlFilterIndex,
                                               {}, tempDir_, loadBanner_, viewers);
  EXPECT_FALSE(failed.written);
  EXPECT_FALSE(failed.errorMessage.empty());

  const std::string base = (out_.Path() / "report").string();
  EXPECT_EQ(opened, (std::vector<std::string>{"html " + base + ".html", "xml " + base + ".xml"}));
  EXPECT_TRUE(fs::exists(base + ".html"));
  EXPECT_TRUE(fs::exists(base + ".xml"));
}

}  // namespace
}  // namespace kalvoran
