// Renders every control and every picture to PNG files under the build tree, so that a
// reviewer can see them together: a mock of the main window in the light and a dark palette,
// the buttons in each state, the list in the classic look, and the artwork sheet.

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "controls/enhanced_list_ctrl.h"
#include "controls/resource_art.h"
#include "controls/shade_button.h"
#include "controls/shade_image.h"
#include "controls/static_hyper_link.h"
#include "inventory/sort_rules.h"

namespace kalvoran {
namespace {

// mkpath succeeds when the directory already exists, so a caller can save straight away, even into
// a fresh build tree. KALVORAN_SCREENSHOT_DIR must expand to a string literal, since
// QStringLiteral takes nothing else.
QString ShotPath(const QString& name) {
  const QString dir = QStringLiteral(KALVORAN_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  return dir + "/" + name;
}

// The ASSERT macros return from this helper only: after a failed save the test goes on with the
// next picture and is still reported as failed. The suffix of the name picks the file format.
void SaveShot(const QImage& image, const QString& name) {
  ASSERT_FALSE(image.isNull()) << name.toStdString();
  ASSERT_TRUE(image.save(ShotPath(name))) << name.toStdString();
}

// The surface the dialogs paint behind their controls.
class ShadedSurface : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    BuildShadedBackground(background_, width(), height(), palette());
    background_.Paint(&painter, 0, 0);
  }

 private:
  CShadeImage background_;
};

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 48, 53));
  dark.setColor(QPalette::WindowText, QColor(230, 232, 235));
  dark.setColor(QPalette::Base, QColor(30, 32, 36));
  dark.setColor(QPalette::AlternateBase, QColor(40, 43, 48));
  dark.setColor(QPalette::Text, QColor(230, 232, 235));
  dark.setColor(QPalette::Button, QColor(58, 62, 68));
  dark.setColor(QPalette::ButtonText, QColor(235, 237, 240));
  dark.setColor(QPalette::Light, QColor(100, 106, 115));
  dark.setColor(QPalette::Midlight, QColor(78, 83, 90));
  dark.setColor(QPalette::Dark, QColor(30, 32, 36));
  dark.setColor(QPalette::Mid, QColor(44, 47, 52));
  dark.setColor(QPalette::Shadow, QColor(12, 12, 14));
  dark.setColor(QPalette::Highlight, QColor(52, 120, 200));
  dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  // setColor without a group sets the role for all groups, so the two Disabled colours come last:
  // set earlier, they would be overwritten by the plain ButtonText and Text calls.
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 124, 130));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 124, 130));
  return dark;
}

// normal, disabled and hover are icon resource ids, and width is in pixels; MakeButton gives each
// button the same height of 29.
struct ButtonLook {
  const char* caption;
  const char* tip;
  int normal;
  int disabled;
  int hover;
  int offset;
  int width;
};

// MockWindow picks its buttons from this table by index, and ButtonSheet uses the index as the
// row, so a new order here changes which button lands where.
constexpr ButtonLook kButtons[] = {
    {"&Refresh", "Refresh the Process-Network List...", kIconRefresh, kIconRefreshDisabled,
     kIconRefreshHover, 6, 90},
    {"Port Search", "Search for Port Number in all Running Processes...", kIconPortSearch,
     kIconPortSearchDisabled, kIconPortSearchHover, 2, 90},
    {"&Kill Process", "Kill the selected process", kIconKill, kIconKillDisabled, kIconKillHover, 2,
     90},
    {"Scan Online", "Verify the selected Process using online VirusTotal service...",
     kIconScanOnline, kIconScanOnlineDisabled, kIconScanOnlineHover, 1, 95},
    {"&Export...", "Save the displayed Process Network list to the HTML/XML file", kIconExport,
     kIconExportDisabled, kIconExportHover, 4, 90},
};

// The window gives its buttons black captions, red while hovered; on a dark palette the
// palette's own caption colour reads better.
CxShadeButton* MakeButton(const ButtonLook& look, QWidget* parent) {
  // The parent owns the button. Its palette must be set before this call, because the caption
  // colour is read from it once, here.
  auto* button = new CxShadeButton(look.caption, parent);
  button->resize(look.width, 29);
  button->SetTipText(look.tip);
  button->BuildFaces();
  const QColor caption = parent->palette().color(QPalette::ButtonText);
  // Red sits in the lowest byte, so 0x0000FF is red. A caption lightness above 128 means a dark
  // palette: DarkPalette's (235, 237, 240) has (240 + 235) / 2 = 237 and is kept, while dark text
  // on a light palette becomes plain black.
  button->SetTextColors(caption.lightness() > 128 ? ToColorRef(caption) : 0x000000, 0x0000FF);
  button->SetIcon(look.normal, look.disabled, look.hover, look.offset);
  return button;
}

// Brings out the hovered look without moving the real pointer, by sending a move and an enter
// event at the widget's centre. sendEvent runs the handlers before it returns, so a grab right
// after sees the result. No leave event is sent to undo it.
void Hover(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QEnterEvent enter(at, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &enter);
}

CEnhancedListCtrl* MakeProcessList(QWidget* parent) {
  auto* list = new CEnhancedListCtrl(parent);
  const struct {
    const char* title;
    Qt::Alignment alignment;
    int width;
    // PID and the counts are marked as integers because as text "2411" would come before "402".
    int sortType;
  } columns[] = {{"Process Name", Qt::AlignLeft, 170, SORT_TEXT},
                 {"PID", Qt::AlignRight, 60, SORT_INTEGER},
                 {"Session ID", Qt::AlignRight, 90, SORT_INTEGER},
                 {"TCP Count", Qt::AlignRight, 90, SORT_INTEGER},
                 {"UDP Count", Qt::AlignRight, 90, SORT_INTEGER},
                 {"Connections", Qt::AlignRight, 110, SORT_INTEGER},
                 {"Company", Qt::AlignLeft, 130, SORT_TEXT},
                 {"User Name", Qt::AlignLeft, 100, SORT_TEXT},
                 {"Description", Qt::AlignLeft, 160, SORT_TEXT},
                 {"File Date", Qt::AlignLeft, 80, SORT_DATE},
                 {"Process File Path", Qt::AlignLeft, 400, SORT_TEXT}};
  for (const auto& column : columns) {
    const int index = list->AddColumn(column.title, column.alignment, column.width);
    list->SetColumnSortType(index, column.sortType);
  }
  list->AddColorColumns();
  list->SetSortIndicator(0, true);
  list->SetTipText("Right click here for more options");
  list->SetHeaderHeight(28);
  list->setIconSize(QSize(18, 18));
  QFont headerFont = list->header()->font();
  headerFont.setWeight(QFont::DemiBold);
  list->header()->setFont(headerFont);

  // Rows that the table may come with are replaced. Each new row holds 13 cells: 11 in the order
  // of the columns above, then two more past them, which are blank for two of the processes.
  TextTable table = MakeProcessTable();
  table.rows = {
      {"System Idle Process", "0", "0", "3", "2", "4", "", "root", "", "", "", "14737663", "0"},
      {"sshd", "812", "0", "1", "0", "0", "Debian OpenSSH Maintainers", "root",
       "secure shell (SSH) server", "02-10-2024", "/usr/sbin/sshd", "14737663", "0"},
      {"firefox-esr", "2411", "3", "0", "0", "12", "Debian Mozilla Team", "ann",
       "Mozilla Firefox web browser", "18-11-2024", "/usr/lib/firefox-esr/firefox-esr", "", ""},
      {"kalvoran", "3178", "3", "0", "1", "1", "", "ann", "", "15-12-2026",
       "/usr/local/bin/kalvoran", "", ""},
      {"systemd-resolved", "402", "0", "2", "3", "0", "Debian systemd Maintainers",
       "systemd-resolve", "system and service manager", "28-06-2024",
       "/usr/lib/systemd/systemd-resolved", "14737663", "0"},
  };
  const QIcon process = LoadIconResource(kIconDefaultProcess);
  list->AppendRows(table, 0, table.rows.size(), [&](std::size_t) { return process; });
  list->SortByFirstColumn();
  // Selected after the sort, so that row 1 is counted in the sorted order and not in the order of
  // the table above.
  list->SelectRow(1);
  return list;
}

// shape gives the headers, columns the alignment and width of the leading ones. columns must not
// be longer than shape.headers, because headers[i] is read without a check.
CEnhancedListCtrl* MakeDetailList(QWidget* parent, const TextTable& shape,
                                  const std::vector<std::pair<Qt::Alignment, int>>& columns,
                                  int icon, const std::vector<std::vector<std::string>>& rows) {
  auto* list = new CEnhancedListCtrl(parent);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list->AddColumn(QString::fromStdString(shape.headers[i]), columns[i].first, columns[i].second);
    list->SetColumnSortType(static_cast<int>(i), i == 0 ? SORT_INTEGER : SORT_TEXT);
  }
  list->AddColorColumns();
  list->SetSortIndicator(0, true);
  list->SetHeaderHeight(24);
  list->setIconSize(QSize(20, 20));
  QFont headerFont = list->header()->font();
  headerFont.setWeight(QFont::DemiBold);
  list->header()->setFont(headerFont);
  TextTable table = shape;
  for (const auto& cells : rows) {
    table.AppendRow() = cells;
    // Brings the new row to one cell per header: a short row is padded with empty strings and a
    // longer one is cut.
    table.rows.back().resize(shape.headers.size());
  }
  const QIcon rowIcon = LoadIconResource(icon);
  list->AppendRows(table, 0, table.rows.size(), [&](std::size_t) { return rowIcon; });
  return list;
}

// A stand-in for the main window, laid out as the window lays itself out at 980 x 600.
std::unique_ptr<ShadedSurface> MockWindow(const QPalette& palette) {
  auto window = std::make_unique<ShadedSurface>();
  // Set before any child is made, because MakeButton reads the parent's palette at once and the
  // blue label starts from a copy of the one it inherits.
  window->setPalette(palette);
  window->resize(980, 600);
  const int cx = 980;
  const int cy = 600;
  // Banner height, in proportion to the width with integer division: 110 * 980 / 970 = 111. The
  // links and the row of controls below are placed from it.
  const int d = 110 * cx / 970;

  auto* banner = new QLabel(window.get());
  banner->setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_BANNER))
                        .scaled(cx, d, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  banner->setGeometry(0, 0, cx, d);

  QFont linkFont = window->font();
  linkFont.setBold(true);
  auto* about = new CStaticHyperLink(1025, "About", window.get());
  about->setFont(linkFont);
  about->SetNotifyParent();
  about->setGeometry(cx - 50, d - 16, 45, 14);
  auto* help = new CStaticHyperLink(1024, "Show Help", window.get());
  help->setFont(linkFont);
  help->setGeometry(cx - 135, d - 16, 80, 14);
  Hover(help);
  auto* newVersion =
      new CStaticHyperLink(1031, "New Version 7.1 of Kalvoran is available!", window.get());
  QFont newVersionFont = linkFont;
  newVersionFont.setPointSizeF(linkFont.pointSizeF() + 1);
  newVersion->setFont(newVersionFont);
  newVersion->SetLinkColor(0xFFFFFF);
  newVersion->setGeometry(10, d - 17, 360, 16);

  CxShadeButton* refresh = MakeButton(kButtons[0], window.get());
  refresh->move(10, d + 11);
  refresh->setDefault(true);
  auto* separator = new QFrame(window.get());
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(115, d + 13, 2, 27);
  auto* port = new QLineEdit("80", window.get());
  port->setAlignment(Qt::AlignRight);
  port->setGeometry(130, d + 14, 93, 24);
  CxShadeButton* portSearch = MakeButton(kButtons[1], window.get());
  portSearch->move(230, d + 11);
  Hover(portSearch);
  auto* showNet = new QLabel("Show Only Network Processes", window.get());
  QPalette blue = showNet->palette();
  // Pure blue is hard to read on a dark window, so a lighter blue is used when the window colour's
  // lightness is 128 or less. DarkPalette's (45, 48, 53) gives (53 + 45) / 2 = 49.
  blue.setColor(QPalette::WindowText, palette.color(QPalette::Window).lightness() > 128
                                          ? QColor(0, 0, 255)
                                          : QColor(120, 170, 255));
  showNet->setPalette(blue);
  // The label needs its final width first, since its left edge is worked out from it to end 10
  // pixels short of the window's right side.
  showNet->adjustSize();
  showNet->move(cx - showNet->width() - 10, d + 25);

  // The list starts at 111 + 20 + 29 = 160, below the row of buttons. Its height is what the lower
  // part leaves over: 600 - 58 - 160 - 175 = 207, so it ends at 367.
  const int t = d + 20 + 29;
  const int h = cy - 2 * 29 - t - 175;
  CEnhancedListCtrl* processes = MakeProcessList(window.get());
  processes->setGeometry(10, t, cx - 20, h);
  // Column 10 is the file path. It takes the spare width of a wide window but keeps at least 400:
  // here 980 - 723 = 257, so 400 wins.
  processes->SetColumnWidth(10, std::max(400, cx - 723));

  // 367 + 12 = 379 for the labels. Both lists start 18 pixels lower, at 397, and end at 545, clear
  // of the buttons at 560.
  const int y = t + h + 12;
  auto* portsLabel = new QLabel("Open Network Ports:", window.get());
  portsLabel->move(10, y);
  CEnhancedListCtrl* ports =
      MakeDetailList(window.get(), MakePortsTable(), {{Qt::AlignRight, 180}, {Qt::AlignLeft, 115}},
                     kIconPorts, {{"22", "TCP"}, {"68", "UDP"}});
  ports->setGeometry(10, y + 18, 300, 148);
  auto* connectionsLabel = new QLabel("Active Network Connections: ", window.get());
  connectionsLabel->move(330, y);
  CEnhancedListCtrl* connections =
      MakeDetailList(window.get(), MakeConnectionsTable(),
                     {{Qt::AlignLeft, 120},
                      {Qt::AlignRight, 100},
                      {Qt::AlignLeft, 120},
                      {Qt::AlignLeft, 170},
                      {Qt::AlignRight, 100},
                      {Qt::AlignLeft, 100}},
                     kIconConnections,
                     {{"192.168.1.20", "22", "192.168.1.7", "laptop.lan", "51544", "Established"}});
  connections->setGeometry(330, y + 18, cx - 340, 148);

  CxShadeButton* kill = MakeButton(kButtons[2], window.get());
  kill->move(cx - 325, cy - 40);
  kill->setEnabled(false);
  CxShadeButton* scan = MakeButton(kButtons[3], window.get());
  scan->move(cx - 215, cy - 40);
  CxShadeButton* exportButton = MakeButton(kButtons[4], window.get());
  exportButton->move(cx - 100, cy - 40);
  return window;
}

// The five buttons (rows) in each state (columns): normal, hover, pressed, disabled, focused,
// default.
QImage ButtonSheet(const QPalette& palette) {
  constexpr int kCellWidth = 110;
  constexpr int kCellHeight = 40;
  ShadedSurface surface;
  surface.setPalette(palette);
  surface.resize(kCellWidth * 6 + 10, kCellHeight * 5 + 10);
  // Grabbing the empty surface gives the shaded ground; the buttons are then painted on it as
  // pictures, so none of them is its child.
  QImage sheet = surface.grab().toImage();
  QPainter painter(&sheet);
  for (int row = 0; row < 5; ++row) {
    for (int state = 0; state < 6; ++state) {
      // A new window for each cell, so that no focus, press or hover carries over from the
      // previous state. It takes the button with it at the end of the pass.
      QWidget holder;
      holder.setPalette(palette);
      CxShadeButton* button = MakeButton(kButtons[row], &holder);
      holder.resize(button->size());
      holder.show();
      switch (state) {
        case 1:
          Hover(button);
          break;
        case 2:
          button->setDown(true);
          break;
        case 3:
          button->setEnabled(false);
          break;
        case 4:
          holder.activateWindow();
          button->setFocus();
          // Focus arrives only once the window is active, so it is waited for, up to a second.
          // EXPECT is used because ASSERT can only stand in a function that returns void.
          EXPECT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 1000));
          break;
        case 5:
          button->setDefault(true);
          break;
        default:
          break;
      }
      painter.drawImage(10 + state * kCellWidth, 10 + row * kCellHeight, button->grab().toImage());
    }
  }
  return sheet;
}

QImage ArtSheet() {
  const int ids[] = {IDR_MAINFRAME,           kIconPorts,      kIconConnections,
                     kIconDefaultProcess,     kIconRefresh,    kIconRefreshHover,
                     kIconRefreshDisabled,    kIconPortSearch, kIconPortSearchHover,
                     kIconPortSearchDisabled, kIconKill,       kIconKillHover,
                     kIconKillDisabled,       kIconScanOnline, kIconScanOnlineHover,
                     kIconScanOnlineDisabled, kIconExport,     kIconExportHover,
                     kIconExportDisabled};
  const QColor tiles[] = {QColor(240, 240, 240), QColor(45, 48, 53)};
  constexpr int kTileHeight = 200;
  QImage sheet(1620, 2 * kTileHeight + 200, QImage::Format_RGB32);
  sheet.fill(QColor(255, 255, 255));
  QPainter painter(&sheet);
  for (int tile = 0; tile < 2; ++tile) {
    const int top = tile * kTileHeight;
    painter.fillRect(0, top, sheet.width(), kTileHeight, tiles[tile]);
    int x = 10;
    for (const int id : ids) {
      // Each picture at its own size, twice and four times that size.
      const QSize own = id == IDR_MAINFRAME ? QSize(20, 20) : IconResourceSize(id);
      const QIcon icon = LoadIconResource(id);
      icon.paint(&painter, QRect(QPoint(x, top + 10), own));
      icon.paint(&painter, QRect(QPoint(x, top + 40), own * 2));
      icon.paint(&painter, QRect(QPoint(x, top + 90), own * 4));
      // The copy at four times the size is the widest of the three, so stepping by its width plus
      // 4 keeps the icons apart: 76 pixels for an 18-pixel icon.
      x += own.width() * 4 + 4;
    }
    QPalette palette;
    palette.setColor(QPalette::Dark, tile == 0 ? QColor(160, 160, 160) : QColor(20, 20, 22));
    painter.drawImage(x, top + 10, LoadMapped3DBitmap(IDB_SORT_DOWN, palette));
    painter.drawImage(x + 20, top + 10, LoadMapped3DBitmap(IDB_SORT_UP, palette));
    painter.drawImage(QRect(x, top + 40, 56, 56), LoadMapped3DBitmap(IDB_SORT_DOWN, palette));
  }
  const int logoTop = 2 * kTileHeight + 10;
  // The pixels each icon really has at its own size, enlarged without smoothing.
  QImage ownSize(sheet.width() / 4, 24, QImage::Format_ARGB32_Premultiplied);
  // The strip is 1620 / 4 = 405 pixels wide, so enlarged four times it spans the sheet again. Its
  // 24 rows become 96, from 495 to 591 on the 600-pixel sheet.
  ownSize.fill(tiles[0]);
  QPainter own(&ownSize);
  int ownX = 2;
  for (const int id : ids) {
    const QSize size = id == IDR_MAINFRAME ? QSize(20, 20) : IconResourceSize(id);
    LoadIconResource(id).paint(&own, QRect(QPoint(ownX, 2), size));
    ownX += size.width() + 2;
  }
  // Painting on the strip has to be finished before it is read for the enlarged copy.
  own.end();
  painter.drawImage(
      0, logoTop + 85,
      ownSize.scaled(ownSize.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  painter.drawImage(10, logoTop, LoadBitmapResource(IDB_LOGO));
  int x = 100;
  for (const int size : {16, 24, 32, 48, 64}) {
    LoadIconResource(IDR_MAINFRAME).paint(&painter, QRect(x, logoTop, size, size));
    x += size + 10;
  }
  return sheet;
}

// Passes when the pictures can be made and saved; their pixels are compared with nothing, so the
// looks are left to the eye.
TEST(RenderControls, WritesPicturesOfEveryControl) {
  for (const auto& [palette, suffix] : {std::pair{QApplication::palette(), QString("light")},
                                        std::pair{DarkPalette(), QString("dark")}}) {
    std::unique_ptr<ShadedSurface> window = MockWindow(palette);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    SaveShot(window->grab().toImage(), "main_window_" + suffix + ".png");
    SaveShot(ButtonSheet(palette), "buttons_" + suffix + ".png");
  }

  QWidget holder;
  CEnhancedListCtrl* classic = MakeProcessList(&holder);
  std::unique_ptr<QStyle> windowsStyle(QStyleFactory::create("Windows"));
  classic->header()->setStyle(windowsStyle.get());
  classic->setGeometry(0, 0, 700, 170);
  holder.resize(700, 170);
  holder.show();
  SaveShot(holder.grab().toImage(), "list_classic_header.png");
  // setStyle does not take ownership. windowsStyle is declared after holder and so is destroyed
  // first; without this reset the header would still point to a deleted style.
  classic->header()->setStyle(nullptr);

  SaveShot(ArtSheet(), "art_sheet.png");
  SaveShot(LoadBitmapResource(IDB_BANNER), "banner.png");
  SaveShot(LoadBitmapResource(IDB_BANNER_BIG), "banner_big.png");
}

}  // namespace
}  // namespace kalvoran
