// Draws the application's picture as the fixed-size icons of a freedesktop icon theme:
//   kalvoran_render_app_icon <picture.svg> <theme folder> <icon name> <size>...
// writes <theme folder>/<size>x<size>/apps/<icon name>.png for every size.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

namespace kalvoran {
namespace {

// Scales the picture to fill the whole square, so one that is not square itself comes out
// stretched.
bool RenderIcon(QSvgRenderer& picture, int size, const QString& file) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels; whatever the picture leaves uncovered must be cleared
  // first.
  icon.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&icon);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    picture.render(&painter);
  }
  return icon.save(file, "PNG");
}

// Returns 2 for bad arguments and 1 for a file that cannot be read or written. Sizes are handled
// in order, so icons written before a failing one stay on disk.
int Run(int argc, char** argv) {
  if (argc < 5) {
    std::fputs(
        "usage: kalvoran_render_app_icon <picture.svg> <theme folder> <icon name> <size>...\n",
        stderr);
    return 2;
  }
  QSvgRenderer picture(QString::fromLocal8Bit(argv[1]));
  if (!picture.isValid()) {
    std::fprintf(stderr, "kalvoran_render_app_icon: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString theme = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);
  for (int i = 4; i < argc; ++i) {
    bool isNumber = false;
    // The whole argument must be a number: "48x" fails to parse, while "0" and "-16" parse and are
    // refused by the range check.
    const int size = QByteArray(argv[i]).toInt(&isNumber);
    if (!isNumber || size <= 0) {
      std::fprintf(stderr, "kalvoran_render_app_icon: not a size: %s\n", argv[i]);
      return 2;
    }
    // The one size fills both %2 places: 48 gives 48x48/apps.
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !RenderIcon(picture, size, file)) {
      std::fprintf(stderr, "kalvoran_render_app_icon: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace kalvoran

int main(int argc, char** argv) {
  return kalvoran::Run(argc, argv);
}
