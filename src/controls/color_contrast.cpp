/*
 * Rates the contrast of two colours and shifts a text colour until it meets a wanted ratio.
 * WithContrast measures each trial colour with ContrastRatio, which works on linear luminance
 * rather than raw channel values. MeanColor reduces a picture to one colour.
 */
#include "controls/color_contrast.h"

#include <algorithm>
#include <cmath>

namespace kalvoran {
namespace {

// Undoes the sRGB curve for a channel from 0 to 1, so that the weighted sum in Luminance adds
// amounts of light.
double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& color) {
  return 0.2126 * Linear(color.redF()) + 0.7152 * Linear(color.greenF()) +
         0.0722 * Linear(color.blueF());
}

QColor Blend(const QColor& from, const QColor& to, double amount) {
  const auto mix = [amount](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * amount));
  };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                mix(from.blue(), to.blue()));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  // The 0.05 keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WithContrast(const QColor& text, const QColor& background, double ratio) {
  if (ContrastRatio(text, background) >= ratio) {
    return text;
  }
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  const QColor end =
      ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
  constexpr int kSteps = 64;
  // The first step that passes keeps the text nearest its own colour. Step 64 would be the end
  // colour itself, which is returned after the loop even if it misses the ratio.
  for (int step = 1; step < kSteps; ++step) {
    const QColor moved = Blend(text, end, static_cast<double>(step) / kSteps);
    if (ContrastRatio(moved, background) >= ratio) {
      return moved;
    }
  }
  return end;
}

QColor MeanColor(const QImage& image) {
  if (image.isNull()) {
    return QColor(0, 0, 0);
  }
  // The QRgb cast below relies on four bytes per pixel, whatever the source format was.
  const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  double red = 0;
  double green = 0;
  double blue = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      red += qRed(line[x]);
      green += qGreen(line[x]);
      blue += qBlue(line[x]);
    }
  }
  const double count = static_cast<double>(pixels.width()) * pixels.height();
  return QColor(static_cast<int>(std::lround(red / count)),
                static_cast<int>(std::lround(green / count)),
                static_cast<int>(std::lround(blue / count)));
}

}  // namespace kalvoran
