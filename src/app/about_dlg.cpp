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

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Place(QWidget& widget, int x, int y, int width, int height) {
  const PixelRect rect = DialogUnitsToPixels(x, y, width, height);
  widget.setGeometry(rect.x, rect.y, rect.width, rect.height);
}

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
  line.setFixedHeight(2);
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent, ShellHandoff* shell)
    : QDialog(parent),
      TitleLabel(QStringLiteral("Kalvoran v") + FromView(kCurrentVersion), this),
      TopLine(this),
      LogoPicture(this),
      AuthorLabel(QStringLiteral("Network processes at a glance"), this),
      EmailLabel(QStringLiteral("Contact: ") + FromView(kMakerHost), this),
      HomePageLink(FromView(kProductPageUrl), this),
      BottomLine(this),
      NoticeLabel(QStringLiteral("Free to use at home and at work."), this) {
  setObjectName(QStringLiteral("IDD_ABOUTBOX"));
  setWindowTitle(QStringLiteral("About Kalvoran"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont dialogFont = font();
  dialogFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  const PixelRect size = DialogUnitsToPixels(0, 0, 221, 135);
  setFixedSize(size.width, size.height);

  Caption(TitleLabel, "IDC_STATIC_TITLE", 39, 13, 160, 13);
  EtchedLine(TopLine, 36);
  LogoPicture.setObjectName(QStringLiteral("IDB_LOGO"));
  LogoPicture.setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_LOGO)));
  Place(LogoPicture, 20, 48, 43, 39);
  LogoPicture.adjustSize();
  Caption(AuthorLabel, "IDC_STATIC_AUTHOR", 81, 59, 128, 8);
  Caption(EmailLabel, "IDC_STATIC_EMAIL", 81, 70, 134, 8);
  HomePageLink.setObjectName(QStringLiteral("IDC_STATIC_HOMEPAGE"));
  Place(HomePageLink, 81, 87, 102, 10);
  EtchedLine(BottomLine, 114);
  Caption(NoticeLabel, "IDC_STATIC_NOTICE", 7, 120, 204, 8);

  HomePageLink.SetLinkURL(FromView(kProductPageUrl));
  if (shell != nullptr) {
    HomePageLink.SetUrlOpener(
        [shell](const QString& url) { shell->OpenWithDefaultHandler(url.toStdString()); });
  }
  HomePageLink.EnableTip();
  HomePageLink.SetTipText(QStringLiteral("Click here to get the latest version of Kalvoran"));
  // The maker's address is blue whether or not the mouse is over it.
  HomePageLink.SetLinkColor(0xFF0000);
  HomePageLink.SetHoverColor(0xFF0000);
  HomePageLink.resize(std::max(HomePageLink.width(), HomePageLink.sizeHint().width()),
                      HomePageLink.height());

  TitleFont.setFamilies(
      {QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  TitleFont.setPixelSize(16);
  TitleFont.setBold(true);
  TitleFont.setStyleStrategy(QFont::PreferAntialias);
  TitleLabel.setFont(TitleFont);
  TitleLabel.resize(std::max(TitleLabel.width(), TitleLabel.sizeHint().width()),
                    std::max(TitleLabel.height(), TitleLabel.sizeHint().height()));
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  BackgroundImage.Paint(painter, *this, event->region());
}

void CAboutDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kalvoran
