/*
 * Opens the main window on the fixture's fake machine and checks its layout, captions, row heights
 * and colours, saving pictures of some states to the screenshot folder. A test opens the window
 * through the fixture, brings it to a size, and lets Qt process events before it reads any
 * geometry, because pending layout work is done only then. Small helpers supply a dark palette,
 * measure how light a picture is, and fake the mouse entering and leaving a widget. Saved pictures
 * are not compared with stored ones: the tests check that saving worked and compare only pictures
 * taken in the same run.
 */
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

#include "app/about_dlg.h"
#include "app/main_layout.h"
#include "controls/shade_button.h"
#include "controls/static_hyper_link.h"
#include "tables/text_table.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

// The folder is made on each call, which does no harm when it already exists, so no test depends
// on another having run first. The directory macro must be a string literal, since it is joined to
// the slash at compile time.
QString ScreenshotPath(const char* name) {
  QDir().mkpath(QStringLiteral(KALVORAN_SCREENSHOT_DIR));
  return QStringLiteral(KALVORAN_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
}

class MainWindowScreensTest : public WindowTest {};

// Roles that are not set here keep the colours of the default palette.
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
  // The calls above name no colour group and so set all of them; the disabled colours must come
  // after, or they would be overwritten.
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 124, 130));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 124, 130));
  return dark;
}

// Samples one pixel in sixteen, which is enough for an average. The result runs from 0 for black
// to 1 for white; the picture must not be empty, as that would divide zero by zero.
double MeanLightness(const QImage& picture) {
  double sum = 0;
  for (int y = 0; y < picture.height(); y += 4) {
    for (int x = 0; x < picture.width(); x += 4) {
      sum += QColor(picture.pixel(x, y)).lightnessF();
    }
  }
  // The number of samples, with each side rounded up: a height of 10 is read at rows 0, 4 and 8,
  // and (10 + 3) / 4 gives 3.
  return sum / ((picture.height() + 3) / 4 * ((picture.width() + 3) / 4));
}

// Sends the events straight to the widget without moving the real pointer. Delivery is immediate,
// so a picture taken next already shows the effect.
void Hover(QWidget& widget) {
  const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
  QEnterEvent enter(at, at, widget.mapToGlobal(at));
  QApplication::sendEvent(&widget, &enter);
}

// Undoes Hover, so that the hover look does not leak into the next picture.
void Unhover(QWidget& widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&widget, &leave);
}

// The order gives the rows of the button sheet from top to bottom, and the first button sets the
// cell size for the whole sheet.
constexpr const char* kCommandButtons[] = {"IDC_BUTTON_REFRESH", "IDC_BUTTON_PORT_SEARCH",
                                           "IDC_BUTTON_KILL", "IDC_BUTTON_SCAN_ONLINE",
                                           "IDC_BUTTON_EXPORT"};

TEST_F(MainWindowScreensTest, ControlsFollowTheWindowSizeAndItCannotShrinkBelowItsTemplate) {
  OpenWindow();
  const PixelSize minimum = MainTemplateClientSize();
  EXPECT_EQ(window->minimumSize(), QSize(minimum.width, minimum.height));

  // Leaves any maximised state first, so that the resize applies to the normal window.
  window->showNormal();
  window->resize(1920, 1040);
  QApplication::processEvents();
  // The exact positions below hold for this size only, so the test stops here if the window did
  // not get it.
  ASSERT_EQ(window->size(), QSize(1920, 1040));
  EXPECT_TRUE(Find<QLabel>("IDC_STATIC_BANNER_BIG").isVisible());
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_BANNER").isVisible());
  // The banner keeps the proportions 970 to 110 and rounds down: 110 * 1920 / 970 is 217.
  EXPECT_EQ(Find<QLabel>("IDC_STATIC_BANNER_BIG").geometry(), QRect(0, 0, 1920, 217));
  EXPECT_EQ(Find<QWidget>("IDC_STATIC_ABOUT").pos(), QPoint(1870, 201));
  EXPECT_EQ(Find<QWidget>("IDC_BUTTON_EXPORT").pos(), QPoint(1820, 1000));
  EXPECT_EQ(ConnectionsList().height(), 150);
  EXPECT_EQ(ConnectionsList().width(), 1580);
  // The path column takes up the whole change in width: going from 1920 to 1285 removes 635
  // pixels, and 1197 - 635 is the 562 expected below.
  EXPECT_EQ(ProcessList().columnWidth(process_column::kPath), 1197);

  window->resize(1285, 800);
  QApplication::processEvents();
  EXPECT_TRUE(Find<QLabel>("IDC_STATIC_BANNER").isVisible());
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_BANNER_BIG").isVisible());
  EXPECT_EQ(ProcessList().columnWidth(process_column::kPath), 562);
  const QRect portsList = PortsList().geometry();
  EXPECT_EQ(portsList.size(), QSize(300, 148));
}

TEST_F(MainWindowScreensTest, RestoreBringsBackTheTemplateSizedWindowCentred) {
  WindowPlatform platform = MakePlatform();
  // Set before the window opens. With a window manager reported, the window is expected to start
  // maximised, which gives showNormal something to restore from.
  platform.windowManagerAnnounced = [] { return true; };
  OpenWindowWith(std::move(platform));
  const QRect available = window->screen()->availableGeometry();
  ASSERT_TRUE(window->isMaximized());
  window->showNormal();
  QApplication::processEvents();
  const PixelSize client = MainTemplateClientSize();
  EXPECT_EQ(window->size(), QSize(client.width, client.height));
  // The frame, title bar included, lies within the free area as far as the window fits.
  const QRect frame = window->frameGeometry();
  EXPECT_GE(frame.top(), available.top());
  EXPECT_GE(frame.left(), available.left());
  EXPECT_EQ(window->geometry().center().y(), available.center().y());
  // A frame wider than the free area is held at its left edge instead, so the horizontal centre is
  // compared only when the frame fits.
  if (frame.width() <= available.width()) {
    EXPECT_EQ(window->geometry().center().x(), available.center().x());
  }
}

TEST_F(MainWindowScreensTest, ThePrivilegeNoticeSitsBetweenThePortSearchAndTheFilter) {
  WindowPlatform platform = MakePlatform();
  platform.seesEveryUsersProcesses = false;
  OpenWindowWith(std::move(platform));
  window->showNormal();
  auto& notice = Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE");
  const auto& portSearch = Find<QWidget>("IDC_BUTTON_PORT_SEARCH");
  const auto& filter = Find<QWidget>("IDC_CHECK_SHOW_NET_PROCESS");
  // Checks a roomy width and the narrowest one allowed. At the narrowest the notice may be cut
  // short, so only a positive width is asked of it there.
  for (const QSize size : {QSize(1366, 768), window->minimumSize()}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_GT(notice.x(), portSearch.geometry().right()) << size.width();
    EXPECT_LT(notice.geometry().right(), filter.x()) << size.width();
    EXPECT_GT(notice.width(), 0);
  }
  // The loop ended at the minimum size. Back at 1366 there is room for the whole text, so the
  // notice must have the full width it asks for.
  window->resize(1366, 768);
  QApplication::processEvents();
  EXPECT_EQ(notice.width(), notice.sizeHint().width());
  EXPECT_TRUE(window->grab().save(ScreenshotPath("main_window_user.png")));
}

TEST_F(MainWindowScreensTest, TheFiveButtonsShareOneCaptionSizeThatFitsEach) {
  // A desktop font wide enough that some captions need to shrink and others not; the other
  // tests get theirs back however this one ends.
  struct FontRestorer {
    QFont saved = QApplication::font();
    ~FontRestorer() { QApplication::setFont(saved); }
  } restorer;
  QFont wide = restorer.saved;
  wide.setPointSizeF(11);
  QApplication::setFont(wide);
  OpenWindow();
  const auto size = [](const QFont& font) { return font.pointSizeF(); };
  const char* const names[] = {"IDC_BUTTON_REFRESH", "IDC_BUTTON_PORT_SEARCH", "IDC_BUTTON_KILL",
                               "IDC_BUTTON_SCAN_ONLINE", "IDC_BUTTON_EXPORT"};
  // Any of the five would do as the reference, because the loop compares each of them with it.
  const QFont shared = Find<CxShadeButton>(names[0]).CaptionFontInUse();
  double largestFitted = 0;
  for (const char* name : names) {
    const auto& button = Find<CxShadeButton>(name);
    EXPECT_EQ(size(button.CaptionFontInUse()), size(shared)) << name;
    // The shared size may not exceed what fits a single button, so the tightest caption sets the
    // limit. With fitted sizes of 11, 9 and 10, a shared size of 9 passes and 10 fails.
    EXPECT_LE(size(shared), size(button.FittedCaptionFont())) << name;
    largestFitted = std::max(largestFitted, size(button.FittedCaptionFont()));
  }
  // The case the shared size is for: captions that would otherwise differ.
  EXPECT_LT(size(shared), largestFitted);
  // Destroys the window while the wide font is still set. The restorer runs when this function
  // ends, before TearDown, and would otherwise change the font under a living window.
  window.reset();
}

TEST_F(MainWindowScreensTest, TheBannerIsDrawnAtTheSizeItIsShown) {
  OpenWindow();
  window->showNormal();
  struct Case {
    int width;
    const char* banner;
    const char* picture;  // where the window at that width is pictured, if anywhere
  };
  // The widths go up past the change to the big banner and then back down, so the return to the
  // small one is checked too.
  for (const Case& c :
       {Case{1100, "IDC_STATIC_BANNER", "main_window_1100.png"},
        Case{1285, "IDC_STATIC_BANNER", nullptr}, Case{1920, "IDC_STATIC_BANNER_BIG", nullptr},
        Case{1000, "IDC_STATIC_BANNER", nullptr}}) {
    window->resize(c.width, 800);
    QApplication::processEvents();
    const auto& banner = Find<QLabel>(c.banner);
    ASSERT_TRUE(banner.isVisible()) << c.width;
    // Worked out in whole numbers: a width of 1100 gives 121000 / 970, which is 124.
    EXPECT_EQ(banner.size(), QSize(c.width, 110 * c.width / 970)) << c.width;
    // Compares sizes with the pixel ratio taken out, so it also holds on a high-density screen.
    // Together with the next check it shows that the label does not stretch a picture of another
    // size.
    EXPECT_EQ(banner.pixmap().deviceIndependentSize(), QSizeF(banner.size())) << c.width;
    EXPECT_FALSE(banner.hasScaledContents()) << c.width;
    if (c.picture != nullptr) {
      // The kernel's row is selected: it has no file, so Scan Online shows disabled.
      EXPECT_FALSE(Find<QWidget>("IDC_BUTTON_SCAN_ONLINE").isEnabled());
      EXPECT_TRUE(window->grab().save(ScreenshotPath(c.picture)));
    }
  }
}

TEST_F(MainWindowScreensTest, RowsAreAsHighAsTheirIcons) {
  OpenWindow();
  // Measures the first row, so the list must not be empty: a missing row has an empty rectangle
  // and a height of 0.
  const auto rowHeight = [](CEnhancedListCtrl& list) {
    return list.visualRect(list.model()->index(0, 0)).height();
  };
  EXPECT_EQ(rowHeight(ProcessList()), 18);
  // This process owns a listening socket and a UDP one, which fill the ports list; the browser
  // selected later owns the two established connections.
  ProcessList().SelectRow(RowOfPid(kSshdPid));
  ASSERT_TRUE(WaitUntil([&] { return window->DetailListsComplete(); }));
  ASSERT_GT(PortsList().GetItemCount(), 0);
  EXPECT_EQ(rowHeight(PortsList()), 20);
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  ASSERT_TRUE(WaitUntil([&] { return window->DetailListsComplete(); }));
  ASSERT_GT(ConnectionsList().GetItemCount(), 0);
  EXPECT_EQ(rowHeight(ConnectionsList()), 20);
}

TEST_F(MainWindowScreensTest, TheAboutBoxAddressStaysBlueUnderTheMouse) {
  CAboutDlg about(nullptr, shell.get());
  auto* link = about.findChild<CStaticHyperLink*>(QStringLiteral("IDC_STATIC_HOMEPAGE"));
  ASSERT_NE(link, nullptr);
  // Red is in the low byte and blue in the high one, so this is the same pure blue as the
  // QColor(0, 0, 255) checked at the end.
  EXPECT_EQ(link->CurrentTextColor(), 0xFF0000u);
  const QPointF inside(2, 2);
  QEnterEvent enter(inside, inside, link->mapToGlobal(inside));
  QApplication::sendEvent(link, &enter);
  // Without this, the colour check that follows could pass merely because the link never noticed
  // the mouse.
  ASSERT_TRUE(link->IsHover());
  EXPECT_EQ(link->CurrentTextColor(), 0xFF0000u);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(MainWindowScreensTest, SavesTheMainWindowAndTheAboutBoxAsPictures) {
  // Must be set before OpenWindow, because MakePlatform copies the function into the platform.
  updateCheck = [] { return std::optional<std::string>("7.1"); };
  OpenWindow();
  window->showNormal();
  window->resize(1366, 768);
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  // The connections, the looked-up host name and the version notice can arrive at different times,
  // so the picture waits for all three.
  ASSERT_TRUE(WaitUntil([&] {
    return ConnectionsList().GetItemCount() == 2 &&
           ConnectionsList().GetItemText(0, connection_column::kRemoteHostName) ==
               QStringLiteral("www.example.org") &&
           !Find<QLabel>("IDC_STATIC_NEW_VERSION").text().isEmpty();
  }));
  // The administrator sees every process: nothing to explain.
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE").isVisible());
  const QString mainPath = ScreenshotPath("main_window.png");
  ASSERT_TRUE(window->grab().save(mainPath));

  // The About link opens the box modally; it is pictured and closed from inside its own loop.
  bool aboutSeen = false;
  // Queued before the click, because the click does not return until the box has closed. Rejecting
  // the box ends that inner loop; without it the test would hang.
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    aboutSeen = about->objectName() == QStringLiteral("IDD_ABOUTBOX");
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Kalvoran"));
    EXPECT_TRUE(about->grab().save(ScreenshotPath("about_box.png")));
    about->reject();
  });
  QTest::mouseClick(&Find<QWidget>("IDC_STATIC_ABOUT"), Qt::LeftButton);
  // Stays false if the timer never ran inside the box or another dialog was on top.
  EXPECT_TRUE(aboutSeen);
  EXPECT_TRUE(QFile::exists(mainPath));
}

TEST_F(MainWindowScreensTest, PicturesTheWindowAndItsButtonsInEveryStateInALightAndADarkPalette) {
  OpenWindow();
  window->showNormal();
  window->resize(window->minimumSize());
  window->activateWindow();
  // A widget has the keyboard focus only while its window is active, and the focus pictures below
  // depend on that.
  ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
  // A row with a file and connections: every command is on and both detail lists have rows.
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  ASSERT_TRUE(WaitUntil([&] {
    return window->DetailListsComplete() &&
           ConnectionsList().GetItemText(0, connection_column::kRemoteHostName) ==
               QStringLiteral("www.example.org");
  }));

  std::map<QString, double> lightness;
  // Both pairs are built before the loop starts, so the first one holds the window's own palette
  // from before any change.
  for (const auto& [palette, look] : {std::pair{window->palette(), QStringLiteral("light")},
                                      std::pair{DarkPalette(), QStringLiteral("dark")}}) {
    window->setPalette(palette);
    QApplication::processEvents();
    const QImage picture = window->grab().toImage();
    lightness[look] = MeanLightness(picture);
    EXPECT_TRUE(picture.save(ScreenshotPath(qPrintable("main_window_" + look + ".png"))));

    // One row per button; its states across: normal, hover, pressed, disabled, focused.
    constexpr int kStates = 5;
    // The extra 10 pixels leave a margin of 5 on each side of a button.
    const QSize cell = Find<CxShadeButton>(kCommandButtons[0]).size() + QSize(10, 10);
    QImage sheet(cell.width() * kStates,
                 cell.height() * static_cast<int>(std::size(kCommandButtons)),
                 QImage::Format_RGB32);
    sheet.fill(palette.color(QPalette::Window));
    QPainter painter(&sheet);
    int row = 0;
    for (const char* name : kCommandButtons) {
      auto& button = Find<CxShadeButton>(name);
      ASSERT_TRUE(button.isEnabled()) << name;
      // The normal look is without the focus, which the window may have given the button.
      auto& portEntry = Find<QWidget>("IDC_EDIT_PORT");
      // Also takes the focus away from the button pictured in the previous round.
      portEntry.setFocus();
      ASSERT_TRUE(WaitUntil([&] { return portEntry.hasFocus(); })) << name;
      std::vector<QImage> states;
      states.push_back(button.grab().toImage());
      Hover(button);
      states.push_back(button.grab().toImage());
      Unhover(button);
      // Changes the look only: setDown does not emit clicked, so no command runs. Each state is
      // undone before the next, so a picture shows one state at a time.
      button.setDown(true);
      states.push_back(button.grab().toImage());
      button.setDown(false);
      button.setEnabled(false);
      states.push_back(button.grab().toImage());
      // Enabled again first, since a disabled button cannot take the focus.
      button.setEnabled(true);
      button.setFocus();
      EXPECT_TRUE(WaitUntil([&] { return button.hasFocus(); })) << name;
      states.push_back(button.grab().toImage());
      for (std::size_t state = 0; state < states.size(); ++state) {
        // Each state looks different from the normal one.
        if (state > 0) {
          EXPECT_NE(states[state], states[0]) << name << " state " << state;
        }
        painter.drawImage(5 + static_cast<int>(state) * cell.width(), 5 + row * cell.height(),
                          states[state]);
      }
      ++row;
    }
    // Finishes the drawing before the sheet is read for saving.
    painter.end();
    EXPECT_TRUE(sheet.save(ScreenshotPath(qPrintable("buttons_" + look + ".png"))));
  }
  // The shaded surface, the lists and the buttons all follow the palette.
  EXPECT_LT(lightness[QStringLiteral("dark")], lightness[QStringLiteral("light")] - 0.3);

  // The process list under the classic style, which draws the header's sort mark itself.
  std::unique_ptr<QStyle> classic(QStyleFactory::create(QStringLiteral("Windows")));
  ASSERT_NE(classic, nullptr);
  // The header does not take ownership of the style; the pointer above keeps it alive while it is
  // in use.
  ProcessList().header()->setStyle(classic.get());
  EXPECT_TRUE(ProcessList().grab().save(ScreenshotPath("list_classic_header.png")));
  // Puts the header back on its usual style before the classic one is destroyed at the end of the
  // test, which would leave it with a dangling pointer.
  ProcessList().header()->setStyle(nullptr);
}

}  // namespace
}  // namespace kalvoran::testing
