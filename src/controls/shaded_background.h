#pragma once

#include <QColor>
#include <QPixmap>

#include <array>

#include "art/noise_generator.h"
#include "art/shade_image.h"

class QPainter;
class QRegion;
class QWidget;

namespace kalvoran {

// The shaded surface a dialog paints behind its controls. It is built, and turned from palette
// indexes into screen pixels, once for the surface's size and 3-D colours; each paint copies
// only the part it is asked for.
class ShadedBackground {
 public:
  explicit ShadedBackground(NoiseGenerator& noise = ShadeNoise()) : m_Noise(noise) {}

  // Paints the region of the surface's shaded background, building it first when the surface
  // has changed size or colours since the last paint.
  void Paint(QPainter& painter, const QWidget& surface, const QRegion& region);

  const CShadeImage& Image() const { return m_Image; }

 private:
  NoiseGenerator& m_Noise;
  CShadeImage m_Image;
  QPixmap m_Pixels;
  // The colours the image was shaded from: shadow, face and highlight.
  std::array<QColor, 3> m_Colors;
};

}  // namespace kalvoran
