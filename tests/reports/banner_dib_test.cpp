/*
 * Pins down the byte layout DibFromImage produces and the size of the bitmap file made from the
 * real banner, reading header fields back by their offsets.
 */
#include "art/banner_dib.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>

#include "reports/banner_bitmap.h"

namespace kalvoran {
namespace {

// Walks from the highest byte down: 0x2c 0x01 gives (0x01 << 8) | 0x2c = 300. The cast keeps bytes
// above 0x7f from being sign-extended.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t offset, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}

TEST(BannerDib, RowsRunFromTheBottomInBlueGreenRedOrder) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(0x11, 0x22, 0x33));  // top left
  image.setPixel(2, 1, qRgb(0x44, 0x55, 0x66));  // bottom right
  const std::string dib = DibFromImage(image);
  ASSERT_EQ(dib.size(), 40u + 3 * 2 * 4);
  EXPECT_EQ(LittleEndian(dib, 0, 4), 40u);
  EXPECT_EQ(LittleEndian(dib, 4, 4), 3u);
  EXPECT_EQ(LittleEndian(dib, 8, 4), 2u);
  EXPECT_EQ(LittleEndian(dib, 14, 2), 32u);
  // A row takes 3 * 4 = 12 bytes, so the third pixel of the first stored row is at 40 + 8.
  EXPECT_EQ(dib.substr(40 + 8, 4), std::string("\x66\x55\x44\x00", 4));   // bottom row first
  EXPECT_EQ(dib.substr(40 + 12, 4), std::string("\x33\x22\x11\x00", 4));  // then the top row
  EXPECT_EQ(DibFromImage(QImage()), "");
}

TEST(BannerDib, TheBannerMakesTheBitmapFileOfItsSize) {
  const std::optional<std::string> file = BannerBitmapFile(LoadBannerDib());
  ASSERT_TRUE(file);
  // 14 bytes of file header, 40 of bitmap header and 970 * 110 * 4 = 426800 of pixels.
  EXPECT_EQ(file->size(), 426854u);
  EXPECT_EQ(LittleEndian(*file, 18, 4), 970u);
  EXPECT_EQ(LittleEndian(*file, 22, 4), 110u);
}

}  // namespace
}  // namespace kalvoran
