#pragma once

#include <QColor>
#include <QImage>

namespace kalvoran {

// How far apart two colours are to the eye, by relative luminance: 1 for the same brightness,
// 21 for black on white. Text needs 3 or more to be read with ease at small sizes.
double ContrastRatio(const QColor& a, const QColor& b);

// The text colour, moved toward black or white (whichever the background differs from more)
// just far enough to reach the ratio against the background; unchanged when it already does.
QColor WithContrast(const QColor& text, const QColor& background, double ratio);

// The mean colour of a picture; black for an empty one.
QColor MeanColor(const QImage& image);

}  // namespace kalvoran
