#pragma once

#include <string>

class QImage;

namespace kalvoran {

// A picture as a 32-bit device-independent bitmap: the 40-byte information header, then the
// rows from the bottom up, each pixel blue, green, red and a zero byte. This is the form the
// HTML report's banner copy is made from.
std::string DibFromImage(const QImage& image);

// The banner (IDB_BANNER, 970 x 110) in that form; empty when the artwork cannot be drawn.
std::string LoadBannerDib();

}  // namespace kalvoran
