/*
 * Writes an image out as a 40-byte header followed by its pixels, appending to one string from
 * start to end, so the order of the writes is the layout.
 */
#include "art/banner_dib.h"

#include <QImage>

#include <cstdint>

#include "art/resource_art.h"

namespace kalvoran {
namespace {

// Lowest byte first, whatever the machine's own byte order: 970 (0x3CA) in 4 bytes becomes CA 03
// 00 00.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

std::string DibFromImage(const QImage& image) {
  if (image.isNull()) {
    return {};
  }
  // In this format each pixel is one QRgb, which the cast of the scan lines below relies on.
  const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  const auto width = static_cast<std::uint32_t>(pixels.width());
  const auto height = static_cast<std::uint32_t>(pixels.height());
  // Rows of 4-byte pixels need no padding. For 970 x 110 this is 426,800 bytes, 426,840 with the
  // header.
  const std::uint32_t imageBytes = 4 * width * height;
  std::string dib;
  dib.reserve(40 + imageBytes);
  PutLittleEndian(dib, 40, 4);
  PutLittleEndian(dib, width, 4);
  PutLittleEndian(dib, height, 4);  // positive: the rows run from the bottom up
  PutLittleEndian(dib, 1, 2);       // planes
  PutLittleEndian(dib, 32, 2);      // bits per pixel
  PutLittleEndian(dib, 0, 4);       // uncompressed
  PutLittleEndian(dib, imageBytes, 4);
  PutLittleEndian(dib, 3780, 4);  // 96 dots per inch, in dots per metre, across and down
  PutLittleEndian(dib, 3780, 4);
  PutLittleEndian(dib, 0, 4);  // colours used
  PutLittleEndian(dib, 0, 4);  // important colours
  // Starts at the last row to match the positive height in the header.
  for (int y = pixels.height() - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      dib += static_cast<char>(qBlue(line[x]));
      dib += static_cast<char>(qGreen(line[x]));
      dib += static_cast<char>(qRed(line[x]));
      dib += '\0';
    }
  }
  return dib;
}

std::string LoadBannerDib() {
  return DibFromImage(LoadBitmapResource(IDB_BANNER));
}

}  // namespace kalvoran
