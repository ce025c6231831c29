#pragma once

#include <QColor>

#include <cstdint>

namespace kalvoran {

// Colours as the program stores them: 0x00BBGGRR, red in the lowest byte. Only the widgets
// convert them to Qt's colours.
using ColorRef = std::uint32_t;

inline constexpr ColorRef MakeColorRef(int red, int green, int blue) {
  return static_cast<ColorRef>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
inline constexpr int RedOf(ColorRef color) {
  return static_cast<int>(color & 0xFF);
}
inline constexpr int GreenOf(ColorRef color) {
  return static_cast<int>((color >> 8) & 0xFF);
}
inline constexpr int BlueOf(ColorRef color) {
  return static_cast<int>((color >> 16) & 0xFF);
}

inline QColor ToQColor(ColorRef color) {
  return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}
inline ColorRef ToColorRef(const QColor& color) {
  return MakeColorRef(color.red(), color.green(), color.blue());
}

}  // namespace kalvoran
