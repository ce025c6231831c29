/*
 * Compares MD5 digests of files on disk with known values. The content of a case is written to a
 * temporary folder, opened by path and digested through its descriptor; a separate test covers
 * paths that give no digest.
 */
#include "online/file_md5.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, repeating after 256 bytes. As 10000 is no
// multiple of 256, the two halves of the 20000-byte case differ, so swapping or repeating a piece
// changes the digest.
std::string Content(std::size_t bytes) {
  std::string content(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    content[i] = static_cast<char>((i * 7 + 3) % 256);
  }
  return content;
}

struct DigestCase {
  std::string content;
  const char* digest;
};

class FileMd5 : public ::testing::TestWithParam<DigestCase> {};

std::optional<std::string> DigestOf(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return GetMD5ChecksumOfFile(file.Get());
}

TEST_P(FileMd5, DigestOfTheWholeFile) {
  const testing::TempDir dir;
  const auto file = dir.Write("program", GetParam().content);
  EXPECT_EQ(DigestOf(file.string()), GetParam().digest);
}

// Empty; short; exactly one and two read pieces; one byte past a piece; a digest whose first
// byte is zero, which still gives two digits.
INSTANTIATE_TEST_SUITE_P(
    Files, FileMd5,
    ::testing::Values(DigestCase{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      DigestCase{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      DigestCase{Content(10000), "941546d1c333e2f0d9efd902e5cb94b7"},
                      DigestCase{Content(10001), "91acb5ddae3095ac14a034a93519a7f3"},
                      DigestCase{Content(20000), "6633ba8338d338dc3f3b642b440364ac"},
                      DigestCase{"zero49", "00bc82537154ca1394f90bae0fdeb1b1"}));

// A directory opens for reading but its reads fail; the missing path already fails to open,
// leaving no valid descriptor.
TEST(FileMd5Failures, DirectoryAndClosedFileGiveNothing) {
  const testing::TempDir dir;
  EXPECT_FALSE(DigestOf(dir.Str()));
  EXPECT_FALSE(DigestOf(dir.Str() + "/missing"));
}

}  // namespace
}  // namespace kalvoran
