/*
 * Builds a fixed-size about box entirely in its constructor: captions, etched lines, a logo and a
 * link are placed in dialog units, then widened where their text needs more room. Afterwards only
 * painting and the Enter keys are handled here. Fonts are set before the texts that use them are
 * measured, because the widths come from size hints.
 */
#include "app/about_dlg.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/main_layout.h"
#include "art/resource_art.h"
#include "build_settings.h"
#include "seams/shell_handoff.h"

namespace kalvoran {
namespace {

// Passes the length along, since a view need not end in a zero byte.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Place(QWidget& widget, int x, int y, int width, int height) {
  const PixelRect rect = DialogUnitsToPixels(x, y, width, height);
  widget.setGeometry(rect.x, rect.y, rect.width, rect.height);
}

// Plain text keeps characters such as "<" from being read as markup, and the fixed black keeps the
// text independent of the desktop's palette. The width only grows: a short text keeps the width
// given.
void Caption(QLabel& label, const char* objectName, int x, int y, int width, int height) {
  label.setObjectName(QString::fromLatin1(objectName));
  label.setTextFormat(Qt::PlainText);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label.setPalette(palette);
  Place(label, x, y, width, height);
  // The template was drawn for a narrower font than the desktop may have.
  label.resize(std::max(label.width(), label.sizeHint().width()), label.height());
}

void EtchedLine(QFrame& line, int y) {
  line.setFrameShape(QFrame::HLine);
  line.setFrameShadow(QFrame::Sunken);
  Place(line, 0, y, 222, 1);
  // Overrides the height that Place computed from one dialog unit.
  line.setFixedHeight(2);
}

}  // namespace

// The child widgets are members, so they are destroyed before the QDialog base and it never tries
// to delete them. The shell is borrowed, and the link keeps the bare pointer, so it must outlive
// this dialog.
CAboutDlg::CAboutDlg(QWidget* parent, ShellHandoff* shell)
    : QDialog(parent),
      titleLabel_(QStringLiteral("Kalvoran v") + FromView(kCurrentVersion), this),
      topLine_(this),
      logoPicture_(this),
      authorLabel_(QStringLiteral("Network processes at a glance"), this),
      emailLabel_(QStringLiteral("Contact: ") + FromView(kMakerHost), this),
      homePageLink_(FromView(kProductPageUrl), this),
      bottomLine_(this),
      noticeLabel_(QStringLiteral("Free to use at home and at work."), this) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowTitle(QStringLiteral("About Kalvoran"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // Qt no longer erases the background before a paint, so paintEvent has to cover the region it is
  // given.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont dialogFont = font();
  dialogFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  const PixelRect size = DialogUnitsToPixels(0, 0, 221, 135);
  setFixedSize(size.width, size.height);

  Caption(titleLabel_, "IDC_STATIC_TITLE", 39, 13, 160, 13);
  EtchedLine(topLine_, 36);
  logoPicture_.setObjectName(QStringLiteral("IDB_LOGO"));
  logoPicture_.setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_LOGO)));
  Place(logoPicture_, 20, 48, 43, 39);
  // The logo takes the size of its pixmap; of the rectangle above only the position remains.
  logoPicture_.adjustSize();
  Caption(authorLabel_, "IDC_STATIC_AUTHOR", 81, 59, 128, 8);
  Caption(emailLabel_, "IDC_STATIC_EMAIL", 81, 70, 134, 8);
  homePageLink_.setObjectName(QStringLiteral("IDC_STATIC_HOMEPAGE"));
  Place(homePageLink_, 81, 87, 102, 10);
  EtchedLine(bottomLine_, 114);
  Caption(noticeLabel_, "IDC_STATIC_NOTICE", 7, 120, 204, 8);

  homePageLink_.SetLinkURL(FromView(kProductPageUrl));
  if (shell != nullptr) {
    homePageLink_.SetUrlOpener(
        [shell](const QString& url) { shell->OpenWithDefaultHandler(url.toStdString()); });
  }
  homePageLink_.EnableTip();
  homePageLink_.SetTipText(QStringLiteral("Click here to get the latest version of Kalvoran"));
  // The maker's address is blue whether or not the mouse is over it.
  homePageLink_.SetLinkColor(0xFF0000);
  // Colours are in blue-green-red order, so 0xFF0000 is full blue.
  homePageLink_.SetHoverColor(0xFF0000);
  homePageLink_.resize(std::max(homePageLink_.width(), homePageLink_.sizeHint().width()),
                       homePageLink_.height());

  titleFont_.setFamilies(
      {QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  titleFont_.setPixelSize(16);
  titleFont_.setBold(true);
  titleFont_.setStyleStrategy(QFont::PreferAntialias);
  titleLabel_.setFont(titleFont_);
  // Caption measured the title in the smaller dialog font, so both width and height are checked
  // again for the bold 16-pixel one.
  titleLabel_.resize(std::max(titleLabel_.width(), titleLabel_.sizeHint().width()),
                     std::max(titleLabel_.height(), titleLabel_.sizeHint().height()));
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  background_.Paint(painter, *this, event->region());
}

// The box has no button for Enter to press, so Enter is accepted here; other keys, Escape among
// them, go on to QDialog.
void CAboutDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kalvoran
