/*
 * Makes palette images whose pixels are positions on a colour ramp, so light is written into the
 * pixels and colour into the palette. BuildShadedBackground runs the whole path: Allocate,
 * SetShadePalette, TintPalette, then FillShadeNoise. Allocate has to come first, since it replaces
 * the block and blackens the palette, and the palette setters do nothing without an image. The
 * palette size and bit depth are kept beside the QImage and decide what the later calls accept.
 */
#include "art/shade_image.h"

#include <QPainter>
#include <QPalette>

#include <array>
#include <vector>

namespace kalvoran {
namespace {

struct DepthLayout {
  int bitCount;
  int paletteSize;
  QImage::Format format;
};

// Qt has no 4-bit format; a 16-colour image keeps one byte per pixel.
DepthLayout LayoutFor(int bitCount) {
  if (bitCount <= 1) {
    return {1, 2, QImage::Format_Mono};
  }
  if (bitCount <= 4) {
    return {4, 16, QImage::Format_Indexed8};
  }
  if (bitCount <= 8) {
    return {8, 256, QImage::Format_Indexed8};
  }
  return {24, 0, QImage::Format_RGB888};
}

// Integer division drops the fraction: tint 255 over entry 100 at 5 percent is (1275 + 9500) / 100
// = 107.
int Blend(int tint, int entry, int percent) {
  return (percent * tint + (100 - percent) * entry) / 100;
}

long long Cube(long long t) {
  return t * t * t;
}

}  // namespace

bool CShadeImage::Allocate(int width, int height, int bitCount) {
  m_Block = QImage();
  m_PaletteSize = 0;
  m_BitCount = 0;
  if (width <= 0 || height <= 0) {
    return false;
  }
  const DepthLayout layout = LayoutFor(bitCount);
  QImage block(width, height, layout.format);
  if (block.isNull()) {
    return false;
  }
  // QImage does not initialise its pixels, so without this a new image would show leftover memory.
  block.fill(0);
  if (layout.paletteSize > 0) {
    block.setColorTable(QList<QRgb>(layout.paletteSize, qRgb(0, 0, 0)));
  }
  m_Block = std::move(block);
  m_PaletteSize = static_cast<std::uint16_t>(layout.paletteSize);
  m_BitCount = layout.bitCount;
  return true;
}

void CShadeImage::SetPaletteEntry(std::uint8_t index, int red, int green, int blue) {
  if (!HasImage() || index >= m_PaletteSize) {
    return;
  }
  m_Block.setColor(index, qRgb(red, green, blue));
}

void CShadeImage::TintPalette(ColorRef color, int percent) {
  for (int i = 0; i < m_PaletteSize; ++i) {
    const QRgb entry = m_Block.color(i);
    m_Block.setColor(i, qRgb(Blend(RedOf(color), qRed(entry), percent),
                             Blend(GreenOf(color), qGreen(entry), percent),
                             Blend(BlueOf(color), qBlue(entry), percent)));
  }
}

void CShadeImage::CopyFrom(const CShadeImage& other) {
  m_Block = other.m_Block.copy();
  m_PaletteSize = other.m_PaletteSize;
  m_BitCount = other.m_BitCount;
}

bool CShadeImage::Paint(QPainter* painter, int x, int y) const {
  if (!HasImage() || painter == nullptr) {
    return false;
  }
  painter->drawImage(x, y, m_Block);
  return true;
}

ColorRef CShadeImage::PaletteEntry(int index) const {
  if (index < 0 || index >= m_PaletteSize) {
    return 0;
  }
  const QRgb entry = m_Block.color(index);
  return MakeColorRef(qRed(entry), qGreen(entry), qBlue(entry));
}

std::uint8_t* CShadeImage::StoredRow(int row) {
  if (!HasImage() || row < 0 || row >= Height()) {
    return nullptr;
  }
  return m_Block.scanLine(Height() - 1 - row);
}

std::uint8_t CShadeImage::PixelIndex(int x, int storedRow) const {
  return static_cast<std::uint8_t>(m_Block.pixelIndex(x, Height() - 1 - storedRow));
}

void SetShadePalette(CShadeImage& image, const QPalette& palette) {
  const QColor lo = palette.color(QPalette::Dark);
  const QColor mid = palette.color(QPalette::Button);
  const QColor hi = palette.color(QPalette::Light);
  const auto ramp = [](const QColor& from, const QColor& to, int step) {
    const auto channel = [step](int a, int b) { return (a * (128 - step) + b * step) / 128; };
    return std::array<int, 3>{channel(from.red(), to.red()), channel(from.green(), to.green()),
                              channel(from.blue(), to.blue())};
  };
  for (int i = 0; i <= 128; ++i) {
    const auto [r, g, b] = ramp(lo, mid, i);
    image.SetPaletteEntry(static_cast<std::uint8_t>(i), r, g, b);
  }
  // Entry 128 is written twice; the upper half of the ramp decides it.
  for (int k = 1; k <= 128; ++k) {
    const auto [r, g, b] = ramp(mid, hi, k);
    // k from 1 to 128 covers entries 128 to 255, so the last entry is exactly the highlight and
    // the cast cannot wrap.
    image.SetPaletteEntry(static_cast<std::uint8_t>(127 + k), r, g, b);
  }
}

void FillShadeNoise(CShadeImage& image, NoiseGenerator& noise) {
  // Depth 0 means no image, so this test also keeps a zero width or height out of the divisions
  // below.
  if (image.BitCount() != 8) {
    return;
  }
  const long long width = image.Width();
  const long long height = image.Height();
  // The horizontal light depends on the column only; it is worked out once per column.
  std::vector<int> columnLight(static_cast<std::size_t>(width));
  for (long long x = 0; x < width; ++x) {
    // tx falls from 128 at the left edge toward -127 at the right; cubed and divided by 16384 that
    // gives light from 128 down to -125.
    const long long tx = (255 * (width - x)) / width - 127;
    columnLight[static_cast<std::size_t>(x)] = static_cast<int>(Cube(tx) / 16384);
  }
  for (int row = 0; row < height; ++row) {
    const long long ty = (255 * row) / height - 127;
    const int a = static_cast<int>(Cube(ty) / 16384);
    std::uint8_t* pixels = image.StoredRow(row);
    for (int x = 0; x < width; ++x) {
      int v = ((a + columnLight[static_cast<std::size_t>(x)]) * 120) / 128 + 128;
      // The clamp leaves eight entries free at each end, so an n from -8 to 8 stays within 0 to
      // 255. A top-left light of 125 + 128 gives 237 + 128 = 365, cut to 247.
      v = v < 8 ? 8 : (v > 247 ? 247 : v);
      const int n = noise.Next() / 2047 - 8;
      pixels[x] = static_cast<std::uint8_t>(v + n);
    }
  }
}

void BuildShadedBackground(CShadeImage& image, int width, int height, const QPalette& palette,
                           NoiseGenerator& noise) {
  if (!image.Allocate(width, height, 8)) {
    return;
  }
  SetShadePalette(image, palette);
  // Must follow the ramp, which overwrites all 256 entries and would wipe out the tint.
  image.TintPalette(kBackgroundTint, kBackgroundTintPercent);
  FillShadeNoise(image, noise);
}

}  // namespace kalvoran
