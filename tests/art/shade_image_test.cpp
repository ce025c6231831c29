/*
 * Checks the shaded background from its parts up to the finished picture. A seeded noise generator
 * feeds FillShadeNoise, which writes palette indices, while SetShadePalette and TintPalette decide
 * what colours those indices mean. BuildShadedBackground puts these steps together and Paint draws
 * the result. Because the noise is fixed by its seed, the tests can expect exact indices, or
 * ranges widened by the noise of 8 either way. Rows are addressed as stored, bottom row first.
 */
#include "art/shade_image.h"

#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "support/three_colour_palette.h"

namespace kalvoran {
namespace {

// Averaging over a whole row evens out the noise, so that two rows can be compared by their shade
// alone. The image must have a width above 0, as the sum is divided by it.
double StoredRowMean(const CShadeImage& image, int row) {
  double sum = 0;
  for (int x = 0; x < image.Width(); ++x) {
    sum += image.PixelIndex(x, row);
  }
  return sum / image.Width();
}

double ColumnMean(const CShadeImage& image, int x) {
  double sum = 0;
  for (int row = 0; row < image.Height(); ++row) {
    sum += image.PixelIndex(x, row);
  }
  return sum / image.Height();
}

TEST(NoiseGenerator, FixedSequenceFromItsSeed) {
  NoiseGenerator noise(1);
  EXPECT_EQ(noise.Next(), 16838);
  EXPECT_EQ(noise.Next(), 5758);
  // Seeding again restarts the sequence, so the value after it is the first one once more, not the
  // third.
  noise.Seed(1);
  EXPECT_EQ(noise.Next(), 16838);
  NoiseGenerator top(4544);
  EXPECT_EQ(top.Next(), 32752);
}

// ty = -127, tx = 128, a = -125, b = 128, v = 130; the pixel is 130 plus the noise.
TEST(ShadeImage, OnePixelImage) {
  const struct {
    std::uint32_t seed;
    int index;  // first value 16838 -> noise 0, 0 -> -8, 32752 -> +8
  } cases[] = {{1, 130}, {0, 122}, {4544, 138}};
  for (const auto& c : cases) {
    CShadeImage image;
    ASSERT_TRUE(image.Allocate(1, 1, 8));
    NoiseGenerator noise(c.seed);
    FillShadeNoise(image, noise);
    EXPECT_EQ(image.PixelIndex(0, 0), c.index) << "seed " << c.seed;
  }
}

TEST(ShadeImage, PaletteRampRunsFromShadowThroughFaceToHighlight) {
  CShadeImage image;
  ASSERT_TRUE(image.Allocate(4, 4, 8));
  SetShadePalette(image, ThreeColours());
  EXPECT_EQ(image.PaletteEntry(0), MakeColorRef(10, 20, 30));
  // The lower half blends shadow into face in steps of 1/128, rounded down. With a face of (100,
  // 110, 120), red at entry 64 is 10 + 90 * 64 / 128 = 55.
  EXPECT_EQ(image.PaletteEntry(64), MakeColorRef(55, 65, 75));
  EXPECT_EQ(image.PaletteEntry(127), MakeColorRef(99, 109, 119));
  // Written by both halves of the ramp; the upper half decides.
  EXPECT_EQ(image.PaletteEntry(128), MakeColorRef(101, 111, 120));
  // The upper half starts one step past the face, so its last entry reaches the highlight exactly.
  EXPECT_EQ(image.PaletteEntry(255), MakeColorRef(250, 240, 230));
}

TEST(ShadeImage, LightTopLeftDarkBottomRight) {
  CShadeImage image;
  ASSERT_TRUE(image.Allocate(400, 300, 8));
  NoiseGenerator noise(7);
  FillShadeNoise(image, noise);
  // Stored row 0 is the bottom of the picture.
  EXPECT_LT(StoredRowMean(image, 0), StoredRowMean(image, image.Height() - 1));
  EXPECT_GT(ColumnMean(image, 0), ColumnMean(image, image.Width() - 1));
  // Past 255 pixels both ends saturate, and the middle is the face colour; noise is +-8.
  const int topLeft = image.PixelIndex(0, image.Height() - 1);
  const int bottomRight = image.PixelIndex(image.Width() - 1, 0);
  const int middle = image.PixelIndex(image.Width() / 2, image.Height() / 2);
  EXPECT_GE(topLeft, 247 - 8);
  EXPECT_LE(topLeft, 255);
  EXPECT_LE(bottomRight, 8 + 8);
  EXPECT_NEAR(middle, 128, 8 + 2);

  // Two rows are the least that can show a vertical gradient. The step between them has to
  // outweigh the noise drawn from seed 1.
  CShadeImage twoRows;
  ASSERT_TRUE(twoRows.Allocate(1, 2, 8));
  NoiseGenerator quiet(1);
  FillShadeNoise(twoRows, quiet);
  EXPECT_LT(twoRows.PixelIndex(0, 0), twoRows.PixelIndex(0, 1));
}

TEST(ShadeImage, TintPalette) {
  CShadeImage image;
  ASSERT_TRUE(image.Allocate(2, 2, 8));
  SetShadePalette(image, ThreeColours());
  CShadeImage untouched;
  untouched.CopyFrom(image);

  image.TintPalette(0x123456, 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(image.PaletteEntry(i), untouched.PaletteEntry(i)) << i;
  }
  // Red is the low byte, so 0xFF4800 means red 0, green 72, blue 255. Fractions are dropped: 250 *
  // 0.95 = 237.5 becomes 237.
  image.TintPalette(0xFF4800, 5);
  // Entry 255 (250,240,230) moves 5 % toward (0,72,255): (237,231,231).
  EXPECT_EQ(image.PaletteEntry(255), MakeColorRef(237, 231, 231));
  // At 100 percent nothing of the earlier colours is left, so the tint applied before does not
  // matter.
  image.TintPalette(0x123456, 100);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(image.PaletteEntry(i), 0x123456u) << i;
  }
}

TEST(ShadeImage, AllocateNormalisesTheBitDepth) {
  const struct {
    int asked;
    int bitCount;
    int paletteSize;
  } cases[] = {{0, 1, 2},   {1, 1, 2},   {2, 4, 16},  {4, 4, 16},
               {5, 8, 256}, {8, 8, 256}, {16, 24, 0}, {32, 24, 0}};
  // A depth between two supported ones is rounded up: 2 becomes 4 and 5 becomes 8. Above 8 the
  // image is true colour and has no palette.
  for (const auto& c : cases) {
    CShadeImage image;
    ASSERT_TRUE(image.Allocate(3, 2, c.asked));
    EXPECT_EQ(image.BitCount(), c.bitCount) << c.asked;
    EXPECT_EQ(image.PaletteSize(), c.paletteSize) << c.asked;
  }

  CShadeImage trueColour;
  ASSERT_TRUE(trueColour.Allocate(3, 2, 24));
  // Setting an entry on an image without a palette must do no harm and must not create one.
  trueColour.SetPaletteEntry(0, 1, 2, 3);
  EXPECT_EQ(trueColour.PaletteSize(), 0);

  CShadeImage empty;
  EXPECT_FALSE(empty.Allocate(0, 5, 8));
  EXPECT_FALSE(empty.HasImage());
}

TEST(ShadeImage, EmptyImagePaintsNothingAndCopiesAsEmpty) {
  CShadeImage empty;
  QImage target(4, 4, QImage::Format_RGB32);
  target.fill(Qt::black);
  QPainter painter(&target);
  EXPECT_FALSE(empty.Paint(&painter, 0, 0));
  painter.end();
  EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 0));

  CShadeImage copy;
  ASSERT_TRUE(copy.Allocate(2, 2, 8));
  // Copying an empty image drops the one the target already held, instead of leaving the old
  // picture in place.
  copy.CopyFrom(empty);
  EXPECT_FALSE(copy.HasImage());
}

TEST(ShadeImage, BackgroundPaintsItsPaletteColours) {
  CShadeImage background;
  NoiseGenerator noise(3);
  BuildShadedBackground(background, 30, 20, ThreeColours(), noise);
  ASSERT_TRUE(background.HasImage());
  // The shadow end of the ramp carries the faint blue tint.
  EXPECT_EQ(background.PaletteEntry(0), MakeColorRef(9, 22, 41));

  QImage target(30, 20, QImage::Format_RGB32);
  QPainter painter(&target);
  ASSERT_TRUE(background.Paint(&painter, 0, 0));
  painter.end();
  const int storedRow = 20 - 1 - 5;  // picture row 5
  // The expected colour goes through the index and the tinted palette, so the check covers both
  // the vertical flip and the colour lookup of Paint.
  const ColorRef expected = background.PaletteEntry(background.PixelIndex(7, storedRow));
  EXPECT_EQ(ToColorRef(QColor(target.pixel(7, 5))), expected);
}

}  // namespace
}  // namespace kalvoran
