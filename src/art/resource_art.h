#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QPalette;
class QSvgRenderer;

namespace kalvoran {

// Numbers of the artwork compiled into the program. Icons live under ":/icons/<id>.svg",
// bitmaps under ":/bitmaps/<id>.svg" (".xpm" for the two pixel-exact sort marks); every one
// loads as a QImage or QIcon from that path.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_SORT_UP = 133;
inline constexpr int IDB_SORT_DOWN = 134;
inline constexpr int IDB_LOGO = 137;
inline constexpr int IDB_BANNER = 138;
inline constexpr int IDB_BANNER_BIG = 161;

inline constexpr int kIconPorts = 139;
inline constexpr int kIconConnections = 140;
inline constexpr int kIconDefaultProcess = 151;

inline constexpr int kIconRefresh = 150;
inline constexpr int kIconRefreshDisabled = 155;
inline constexpr int kIconRefreshHover = 141;
inline constexpr int kIconKill = 146;
inline constexpr int kIconKillDisabled = 153;
inline constexpr int kIconKillHover = 147;
inline constexpr int kIconExport = 144;
inline constexpr int kIconExportDisabled = 152;
inline constexpr int kIconExportHover = 145;
inline constexpr int kIconScanOnline = 158;
inline constexpr int kIconScanOnlineDisabled = 159;
inline constexpr int kIconScanOnlineHover = 160;
inline constexpr int kIconPortSearch = 142;
inline constexpr int kIconPortSearchDisabled = 156;
inline constexpr int kIconPortSearchHover = 143;

QString IconResourcePath(int id);
QString BitmapResourcePath(int id);

// A null icon when the program has no icon of that number.
QIcon LoadIconResource(int id);
// The size the icon was drawn for; empty when there is no such icon.
QSize IconResourceSize(int id);
// The bitmap at its own size (the banner is 970 x 110); a null image when there is none.
QImage LoadBitmapResource(int id);
// A bitmap that can be drawn afresh at any size, so a picture shown larger or smaller than its
// own size stays sharp. The drawing is read once; each size costs only the drawing itself.
class ScalableBitmap {
 public:
  explicit ScalableBitmap(int id);
  ScalableBitmap(const ScalableBitmap&) = delete;
  ScalableBitmap& operator=(const ScalableBitmap&) = delete;
  ~ScalableBitmap();

  // A null image when there is no such bitmap or the size is empty.
  QImage Render(QSize size) const;

 private:
  std::unique_ptr<QSvgRenderer> m_Drawing;
  QImage m_Pixels;  // bitmaps that are pixels, not drawings
};
// A bitmap whose classic 3-D greys take the palette's colours: the face grey (192,192,192)
// becomes transparent, so the surface below shows, and dark grey (128,128,128) the palette's
// shadow.
QImage LoadMapped3DBitmap(int id, const QPalette& palette);

}  // namespace kalvoran
