/*
 * Turns a bitmap held in memory into a BMP file in the private temporary directory.
 * SaveReportBanner picks the name, SaveBannerToFile loads the bitmap only when no such file is
 * there, and BannerBitmapFile checks its length before putting a file header in front. A failure
 * on the way ends as an empty path.
 */
#include "reports/banner_bitmap.h"

#include <cstdint>
#include <cstdlib>

#include "build_settings.h"

namespace kalvoran {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

std::uint32_t ReadLittleEndian(std::string_view in, std::size_t offset, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::optional<std::string> BannerBitmapFile(std::string_view dib) {
  if (dib.size() < kInfoHeaderBytes) {
    return std::nullopt;
  }
  const auto width = static_cast<std::int32_t>(ReadLittleEndian(dib, 4, 4));
  // A negative height marks rows stored from the top down, so the sizes below use absolute values.
  const auto height = static_cast<std::int32_t>(ReadLittleEndian(dib, 8, 4));
  const std::uint32_t bitsPerPixel = ReadLittleEndian(dib, 14, 2);
  // Rows are padded to a multiple of four bytes. At 32 bits, 970 pixels give (31040 + 31) / 32 * 4
  // = 3880 bytes; at 24 bits, 2910 bytes of pixels become 2912.
  const std::uint64_t stride =
      (static_cast<std::uint64_t>(bitsPerPixel) * static_cast<std::uint64_t>(std::llabs(width)) +
       31) /
      32 * 4;
  const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(std::llabs(height));
  if (dib.size() - kInfoHeaderBytes < imageBytes) {
    return std::nullopt;
  }
  const std::size_t dibBytes = kInfoHeaderBytes + static_cast<std::size_t>(imageBytes);
  std::string file;
  file.reserve(kFileHeaderBytes + dibBytes);
  file += "BM";
  PutLittleEndian(file, kFileHeaderBytes + dibBytes, 4);
  PutLittleEndian(file, 0, 4);
  // Where the pixels start in the file: 14 + 40 = 54.
  PutLittleEndian(file, kFileHeaderBytes + kInfoHeaderBytes, 4);
  file.append(dib.substr(0, dibBytes));
  return file;
}

std::string BannerFileName() {
  return std::string(kProductName) + "_banner" + std::string(kCurrentVersion) + ".bmp";
}

bool SaveBannerToFile(const PrivateTempDir& tempDir, std::string_view fileName,
                      const BannerDibSource& loadDib) {
  if (tempDir.FileExists(fileName)) {
    return true;
  }
  // Without a loader the bitmap is empty, which is shorter than the information header and so
  // gives no file.
  const std::optional<std::string> file = BannerBitmapFile(loadDib ? loadDib() : std::string());
  if (!file) {
    return false;
  }
  return tempDir.WriteFile(fileName, *file, PrivateTempDir::Mode::kKeepExisting) !=
         PrivateTempDir::Result::kFailed;
}

std::string SaveReportBanner(const PrivateTempDir& tempDir, const BannerDibSource& loadDib) {
  const std::string fileName = BannerFileName();
  if (!SaveBannerToFile(tempDir, fileName, loadDib)) {
    return {};
  }
  return tempDir.Path() + fileName;
}

}  // namespace kalvoran
