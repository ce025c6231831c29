#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/about_dlg.h"
#include "app/main_dialog_ids.h"
#include "app/main_layout.h"
#include "controls/shade_button.h"
#include "controls/static_hyper_link.h"
#include "window_fixture.h"

namespace kalvoran::testing {
namespace {

QString ScreenshotPath(const char* name) {
  QDir().mkpath(QStringLiteral(KALVORAN_SCREENSHOT_DIR));
  return QStringLiteral(KALVORAN_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
}

class MainWindowScreensTest : public WindowTest {};

TEST_F(MainWindowScreensTest, ControlsFollowTheWindowSizeAndItCannotShrinkBelowItsTemplate) {
  OpenWindow();
  const PixelSize minimum = MainTemplateClientSize();
  EXPECT_EQ(window->minimumSize(), QSize(minimum.width, minimum.height));

  window->showNormal();
  window->resize(1920, 1040);
  QApplication::processEvents();
  ASSERT_EQ(window->size(), QSize(1920, 1040));
  EXPECT_TRUE(Find<QLabel>("IDC_STATIC_BANNER_BIG").isVisible());
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_BANNER").isVisible());
  EXPECT_EQ(Find<QLabel>("IDC_STATIC_BANNER_BIG").geometry(), QRect(0, 0, 1920, 217));
  EXPECT_EQ(Find<QWidget>("IDC_STATIC_ABOUT").pos(), QPoint(1870, 201));
  EXPECT_EQ(Find<QWidget>("IDC_BUTTON_EXPORT").pos(), QPoint(1820, 1000));
  EXPECT_EQ(ConnectionsList().height(), 150);
  EXPECT_EQ(ConnectionsList().width(), 1580);
  EXPECT_EQ(ProcessList().columnWidth(10), 1197);

  window->resize(1285, 800);
  QApplication::processEvents();
  EXPECT_TRUE(Find<QLabel>("IDC_STATIC_BANNER").isVisible());
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_BANNER_BIG").isVisible());
  EXPECT_EQ(ProcessList().columnWidth(10), 562);
  const QRect portsList = PortsList().geometry();
  EXPECT_EQ(portsList.size(), QSize(300, 148));
}

TEST_F(MainWindowScreensTest, RestoreBringsBackTheTemplateSizedWindowCentred) {
  WindowPlatform platform = MakePlatform();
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
  for (const QSize size : {QSize(1366, 768), window->minimumSize()}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_GT(notice.x(), portSearch.geometry().right()) << size.width();
    EXPECT_LT(notice.geometry().right(), filter.x()) << size.width();
    EXPECT_GT(notice.width(), 0);
  }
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
  const QFont shared = Find<CxShadeButton>(names[0]).CaptionFontInUse();
  double largestFitted = 0;
  for (const char* name : names) {
    const auto& button = Find<CxShadeButton>(name);
    EXPECT_EQ(size(button.CaptionFontInUse()), size(shared)) << name;
    EXPECT_LE(size(shared), size(button.FittedCaptionFont())) << name;
    largestFitted = std::max(largestFitted, size(button.FittedCaptionFont()));
  }
  // The case the shared size is for: captions that would otherwise differ.
  EXPECT_LT(size(shared), largestFitted);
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
  for (const Case& c :
       {Case{1100, "IDC_STATIC_BANNER", "main_window_1100.png"},
        Case{1285, "IDC_STATIC_BANNER", nullptr}, Case{1920, "IDC_STATIC_BANNER_BIG", nullptr},
        Case{1000, "IDC_STATIC_BANNER", nullptr}}) {
    window->resize(c.width, 800);
    QApplication::processEvents();
    const auto& banner = Find<QLabel>(c.banner);
    ASSERT_TRUE(banner.isVisible()) << c.width;
    EXPECT_EQ(banner.size(), QSize(c.width, 110 * c.width / 970)) << c.width;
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
  const auto rowHeight = [](CEnhancedListCtrl& list) {
    return list.visualRect(list.model()->index(0, 0)).height();
  };
  EXPECT_EQ(rowHeight(ProcessList()), 18);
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
  EXPECT_EQ(link->CurrentTextColor(), 0xFF0000u);
  const QPointF inside(2, 2);
  QEnterEvent enter(inside, inside, link->mapToGlobal(inside));
  QApplication::sendEvent(link, &enter);
  ASSERT_TRUE(link->IsHover());
  EXPECT_EQ(link->CurrentTextColor(), 0xFF0000u);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(MainWindowScreensTest, SavesTheMainWindowAndTheAboutBoxAsPictures) {
  updateCheck = [] { return std::optional<std::string>("7.1"); };
  OpenWindow();
  window->showNormal();
  window->resize(1366, 768);
  ProcessList().SelectRow(RowOfPid(kBrowserPid));
  ASSERT_TRUE(WaitUntil([&] {
    return ConnectionsList().GetItemCount() == 2 &&
           ConnectionsList().GetItemText(0, 3) == QStringLiteral("www.example.org") &&
           !Find<QLabel>("IDC_STATIC_NEW_VERSION").text().isEmpty();
  }));
  // The administrator sees every process: nothing to explain.
  EXPECT_FALSE(Find<QLabel>("IDC_STATIC_PRIVILEGE_NOTICE").isVisible());
  const QString mainPath = ScreenshotPath("main_window.png");
  ASSERT_TRUE(window->grab().save(mainPath));

  // The About link opens the box modally; it is pictured and closed from inside its own loop.
  bool aboutSeen = false;
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    aboutSeen = about->objectName() == QStringLiteral("IDD_ABOUTBOX");
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Kalvoran"));
    EXPECT_TRUE(about->grab().save(ScreenshotPath("about_box.png")));
    about->reject();
  });
  QTest::mouseClick(&Find<QWidget>("IDC_STATIC_ABOUT"), Qt::LeftButton);
  EXPECT_TRUE(aboutSeen);
  EXPECT_TRUE(QFile::exists(mainPath));
}

}  // namespace
}  // namespace kalvoran::testing
