/*
 * Finds compiled-in artwork by number and loads it as an icon, an image or a drawing that can be
 * scaled. Each loader gets its path from one search, and an empty path becomes an empty result,
 * not an error.
 */
#include "art/resource_art.h"

#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace kalvoran {
namespace {

// The drawing is tried first, so an .svg wins over an .xpm of the same number.
QString ExistingPath(const QString& folder, int id) {
  for (const char* suffix : {".svg", ".xpm"}) {
    QString path = QStringLiteral(":/%1/%2%3").arg(folder).arg(id).arg(suffix);
    if (QFile::exists(path)) {
      return path;
    }
  }
  return {};
}

}  // namespace

QString IconResourcePath(int id) {
  return ExistingPath(QStringLiteral("icons"), id);
}

QString BitmapResourcePath(int id) {
  return ExistingPath(QStringLiteral("bitmaps"), id);
}

QIcon LoadIconResource(int id) {
  const QString path = IconResourcePath(id);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QSize IconResourceSize(int id) {
  const QString path = IconResourcePath(id);
  if (path.isEmpty()) {
    return {};
  }
  return QSvgRenderer(path).defaultSize();
}

QImage LoadBitmapResource(int id) {
  const QString path = BitmapResourcePath(id);
  return path.isEmpty() ? QImage() : QImage(path);
}

ScalableBitmap::ScalableBitmap(int id) {
  const QString path = BitmapResourcePath(id);
  if (path.isEmpty()) {
    return;
  }
  if (path.endsWith(QStringLiteral(".svg"))) {
    m_Drawing = std::make_unique<QSvgRenderer>(path);
  } else {
    m_Pixels = QImage(path);
  }
}

// Defined here because the header only forward-declares QSvgRenderer, and unique_ptr needs the
// full type to delete it.
ScalableBitmap::~ScalableBitmap() = default;

QImage ScalableBitmap::Render(QSize size) const {
  if (size.isEmpty()) {
    return {};
  }
  // A drawing that failed to parse also ends here; m_Pixels is then null, and so is the result.
  if (!m_Drawing || !m_Drawing->isValid()) {
    return m_Pixels.isNull()
               ? QImage()
               : m_Pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are uninitialised, and the drawing need not cover them all.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  m_Drawing->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

// The greys are compared exactly, so the image is first converted to unpremultiplied ARGB. qRgb
// sets alpha to 255, so only fully opaque greys match. A missing bitmap has height 0, skips the
// loops and comes back null.
QImage LoadMapped3DBitmap(int id, const QPalette& palette) {
  QImage image = LoadBitmapResource(id).convertToFormat(QImage::Format_ARGB32);
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      switch (line[x]) {
        case qRgb(192, 192, 192):
          line[x] = qRgba(0, 0, 0, 0);
          break;
        case qRgb(128, 128, 128):
          line[x] = shadow;
          break;
        default:
          break;
      }
    }
  }
  return image;
}

}  // namespace kalvoran
