#pragma once

#include <QImage>

#include <cstdint>

#include "art/color_ref.h"
#include "art/noise_generator.h"

class QPainter;
class QPalette;

namespace kalvoran {

// A palette image that carries the shaded, grainy surface of the dialogs and the shaded
// buttons. The pixels of an 8-bit image are indexes into a 256-entry palette ramp, so tinting
// the whole surface is a palette change.
//
// Rows are addressed in stored order, bottom-up: stored row 0 is the bottom row of the
// picture, as in the device-independent bitmaps the shading formulas were made for.
class CShadeImage {
 public:
  // Frees any previous image and makes an uninitialised one (black palette, index 0 pixels).
  // The bit depth is normalised to 1, 4, 8 or 24 bits with 2, 16, 256 or no palette entries.
  // Returns false, holding no image, when the size is empty.
  bool Allocate(int width, int height, int bitCount);

  // Sets one palette entry; nothing without an image or when the index lies past the palette.
  void SetPaletteEntry(std::uint8_t index, int red, int green, int blue);
  // Moves every palette entry percent of the way toward the colour, in integer steps.
  void TintPalette(ColorRef color, int percent);
  // Makes this image a copy of the other one; a copy of an empty image is empty.
  void CopyFrom(const CShadeImage& other);

  bool HasImage() const { return !m_Block.isNull(); }
  // Draws the image 1:1 with its top-left corner at (x, y); false when there is nothing to draw.
  bool Paint(QPainter* painter, int x, int y) const;

  int Width() const { return m_Block.width(); }
  int Height() const { return m_Block.height(); }
  int BitCount() const { return m_BitCount; }
  int PaletteSize() const { return m_PaletteSize; }
  ColorRef PaletteEntry(int index) const;
  // The pixel bytes of one stored row (0 = bottom of the picture); null without an image or
  // for a row outside it.
  std::uint8_t* StoredRow(int row);
  std::uint8_t PixelIndex(int x, int storedRow) const;

  const QImage& Image() const { return m_Block; }

 private:
  QImage m_Block;
  std::uint16_t m_PaletteSize = 0;
  int m_BitCount = 0;
};

// The 256-entry ramp from the palette's shadow colour (Dark) through the button face (Button)
// to the highlight (Light): entry 0 is the shadow, 255 the highlight, the middle the face.
void SetShadePalette(CShadeImage& image, const QPalette& palette);

// Shades an 8-bit image light toward the top left and dark toward the bottom right, with the
// light falling off as a cube along each axis, and adds one noise value per pixel.
void FillShadeNoise(CShadeImage& image, NoiseGenerator& noise = ShadeNoise());

// The dialogs' background: a shaded 8-bit image of the given size with a faint blue tint.
void BuildShadedBackground(CShadeImage& image, int width, int height, const QPalette& palette,
                           NoiseGenerator& noise = ShadeNoise());

inline constexpr ColorRef kBackgroundTint = 0xFF4800;
inline constexpr int kBackgroundTintPercent = 5;

}  // namespace kalvoran
