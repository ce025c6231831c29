/*
 * Checks how CxShadeButton paints itself and answers the mouse, by comparing single pixels of a
 * grabbed picture with the faces, icons and palette colours they should come from. The fixture
 * shows a window with one button and moves the pointer away from it; a test then changes the
 * button's state, waits where the change arrives through events, and grabs again. Mouse positions
 * are in window coordinates, while pixels of a shot are in button coordinates. One test needs no
 * widget: it checks the contrast functions that the test of the disabled caption measures with.
 */
#include "controls/shade_button.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "art/resource_art.h"
#include "controls/color_contrast.h"

namespace kalvoran {
namespace {

constexpr int kWidth = 90;
constexpr int kHeight = 29;
// A point of the face that no edge, focus line, icon or caption covers.
constexpr QPoint kBareFace(kWidth / 2, 3);
// An opaque point of the kill icons: inside the circle, clear of the cross.
constexpr QPoint kInKillIcon(3, 9);
// A point of the window outside the button.
constexpr QPoint kAway(250, 100);

class ButtonTest : public ::testing::Test {
 protected:
  // The pointer is moved away last, once the window is on screen, so that a test does not start
  // with the button hovered by chance. If the window is not exposed, the failed ASSERT keeps the
  // test body from running.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 120);
    button_ = MakeButton("&Kill Process", QPoint(20, 20));
    button_->SetIcon(kIconKill, kIconKillDisabled, kIconKillHover, 2);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    MoveTo(kAway);
  }

  // window_ owns the button, so button_ is a plain pointer that is valid as long as the window
  // lives.
  CxShadeButton* MakeButton(const QString& text, QPoint at) {
    auto* button = new CxShadeButton(text, window_.get());
    button->setGeometry(QRect(at, QSize(kWidth, kHeight)));
    button->SetTipText("Kill the selected process");
    button->BuildFaces();
    button->SetTextColors(0x000000, 0x0000FF);
    return button;
  }

  // grab paints the button afresh in its current state, so a test need not wait for a repaint
  // after a change.
  QImage Shot() const { return button_->grab().toImage(); }

  static QRgb FacePixel(const CShadeImage& face, QPoint at) { return face.Image().pixel(at); }

  static QRgb IconPixel(int id, QIcon::Mode mode = QIcon::Normal) {
    return LoadIconResource(id).pixmap(QSize(18, 18), mode).toImage().pixel(kInKillIcon);
  }

  // With the icon at (6, 5) and the probe at (3, 9) inside it, this reads the button's pixel (9,
  // 14).
  QRgb ShotIconPixel(const QImage& shot) const {
    return shot.pixel(button_->IconRect().topLeft() + kInKillIcon);
  }

  // Counts exact matches only. Smoothed edges of letters blend with the face and are missed, so
  // the tests ask for more than zero and not for a fixed number.
  static int CountPixels(const QImage& shot, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        count += shot.pixel(x, y) == colour.rgb();
      }
    }
    return count;
  }

  void MoveTo(QPoint inWindow) { QTest::mouseMove(window_.get(), inWindow); }
  QPoint Centre() const { return button_->geometry().center(); }

  std::unique_ptr<QWidget> window_;
  CxShadeButton* button_ = nullptr;
};

TEST_F(ButtonTest, IconSitsAtTheLeftCentredVertically) {
  // 18 x 18 icon: 2 + 4 pixels from the left, 29 / 2 - 9 from the top.
  EXPECT_EQ(button_->IconRect(), QRect(6, 5, 18, 18));
  // An id without a picture must clear the icon, not leave the previous rectangle in place.
  button_->SetIcon(999, 0, 0, 2);
  EXPECT_TRUE(button_->IconRect().isEmpty());
}

TEST_F(ButtonTest, HoverSwapsFaceIconAndCaptionColour) {
  const QImage normal = Shot();
  EXPECT_EQ(normal.pixel(kBareFace), FacePixel(button_->FaceNormal(), kBareFace));
  EXPECT_EQ(ShotIconPixel(normal), IconPixel(kIconKill));
  EXPECT_EQ(CountPixels(normal, Qt::red), 0);

  MoveTo(Centre());
  // Hover is set by an event that may arrive after mouseMove returns, so it is waited for before
  // the grab.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->IsHover(); }));
  const QImage hover = Shot();
  EXPECT_EQ(hover.pixel(kBareFace), FacePixel(button_->FaceHover(), kBareFace));
  EXPECT_NE(hover.pixel(kBareFace), normal.pixel(kBareFace));
  EXPECT_EQ(ShotIconPixel(hover), IconPixel(kIconKillHover));
  EXPECT_GT(CountPixels(hover, Qt::red), 0);

  MoveTo(kAway);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button_->IsHover(); }));
  const QImage after = Shot();
  EXPECT_EQ(after.pixel(kBareFace), FacePixel(button_->FaceNormal(), kBareFace));
  EXPECT_EQ(ShotIconPixel(after), IconPixel(kIconKill));
  EXPECT_EQ(CountPixels(after, Qt::red), 0);
}

TEST_F(ButtonTest, DraggedOffShowsTheNormalFaceBeforeRelease) {
  QSignalSpy clicked(button_, &QPushButton::clicked);
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, Centre());
  ASSERT_TRUE(button_->isDown());
  EXPECT_FALSE(button_->IsHover());
  // The pressed face is painted one pixel right and down.
  EXPECT_EQ(Shot().pixel(kBareFace), FacePixel(button_->FacePressed(), kBareFace - QPoint(1, 1)));

  MoveTo(kAway);
  EXPECT_FALSE(button_->isDown());
  EXPECT_EQ(Shot().pixel(kBareFace), FacePixel(button_->FaceNormal(), kBareFace));

  MoveTo(Centre());
  EXPECT_TRUE(button_->isDown());
  MoveTo(kAway);
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, kAway);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_FALSE(button_->isDown());
}

TEST_F(ButtonTest, DoubleClickGivesTwoClicks) {
  QSignalSpy clicked(button_, &QPushButton::clicked);
  QSignalSpy pressed(button_, &QPushButton::pressed);
  // Press, release, press (which the window system also reports as a double-click), release.
  QTest::mouseDClick(button_, Qt::LeftButton);
  // If the second press were taken as a double-click only, both counts would stay at one.
  EXPECT_EQ(clicked.count(), 2);
  EXPECT_EQ(pressed.count(), 2);
}

TEST_F(ButtonTest, DisabledShowsTheDisabledIconOrTheGreyedNormalOne) {
  button_->setEnabled(false);
  QImage shot = Shot();
  EXPECT_EQ(ShotIconPixel(shot), IconPixel(kIconKillDisabled));
  EXPECT_EQ(shot.pixel(kBareFace), FacePixel(button_->FaceDisabled(), kBareFace));
  // The engraved caption: highlight below right, grey text above left.
  EXPECT_GT(CountPixels(shot, button_->palette().color(QPalette::Light)), 0);
  EXPECT_GT(CountPixels(shot, button_->DisabledCaptionColor()), 0);

  button_->SetIcon(kIconKill, 0, 0, 2);
  shot = Shot();
  EXPECT_EQ(ShotIconPixel(shot), IconPixel(kIconKill, QIcon::Disabled));
  // Guards the check above: if greying left this point unchanged, a button that still drew the
  // normal icon would pass it.
  EXPECT_NE(ShotIconPixel(shot), IconPixel(kIconKill));

  // Without a hover icon the normal one stays while hovering.
  button_->setEnabled(true);
  MoveTo(Centre());
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->IsHover(); }));
  EXPECT_EQ(ShotIconPixel(Shot()), IconPixel(kIconKill));
}

TEST_F(ButtonTest, ADisabledCaptionCanBeReadOnItsFace) {
  QPalette dark;
  dark.setColor(QPalette::Button, QColor(58, 62, 68));
  dark.setColor(QPalette::Light, QColor(100, 106, 115));
  dark.setColor(QPalette::Dark, QColor(30, 32, 36));
  // Close to the button colour on purpose, about 1.4 to 1, so the palette's own grey would fail
  // and the button has to move it.
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(80, 84, 90));
  button_->setEnabled(false);
  for (const QPalette& palette : {QApplication::palette(), dark}) {
    window_->setPalette(palette);
    // The face is not one flat colour, so its mean stands for the background.
    const QColor face = MeanColor(button_->FaceDisabled().Image());
    // The caption lies right of the icon, clear of the edges; its strokes are what stands out
    // most from the face there.
    const QImage shot = Shot();
    // 1 is the lowest ratio there is, that of two equal colours.
    double best = 1;
    // With the icon's right edge at 23, the scan covers x from 25 to 83 and y from 6 to 22.
    for (int y = 6; y < kHeight - 6; ++y) {
      for (int x = button_->IconRect().right() + 2; x < kWidth - 6; ++x) {
        best = std::max(best, ContrastRatio(QColor(shot.pixel(x, y)), face));
      }
    }
    EXPECT_GE(best, CxShadeButton::kDisabledCaptionContrast)
        << palette.color(QPalette::Button).name().toStdString();
  }
}

TEST(ColorContrast, MovesTextJustFarEnoughFromItsBackground) {
  struct Case {
    QColor text;
    QColor background;
  };
  // The first two pairs start too close, at about 1.6 and 1.4 to 1; black on mid grey already has
  // about 5.3.
  for (const Case& c : {Case{QColor(190, 190, 190), QColor(239, 239, 239)},
                        Case{QColor(80, 84, 90), QColor(58, 62, 68)},
                        Case{QColor(0, 0, 0), QColor(128, 128, 128)}}) {
    const QColor moved = WithContrast(c.text, c.background, 3.0);
    EXPECT_GE(ContrastRatio(moved, c.background), 3.0) << c.text.name().toStdString();
    // Readable colours stay as they are.
    EXPECT_EQ(WithContrast(moved, c.background, 3.0), moved);
  }
  EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
}

TEST_F(ButtonTest, EdgesAndFocusFrame) {
  const QPalette& colours = button_->palette();
  const auto rgb = [&](QPalette::ColorRole role) { return colours.color(role).rgb(); };
  // Halfway down, only the left and right edges are met, away from the corners where they join the
  // top and bottom ones.
  const int middle = kHeight / 2;
  QImage shot = Shot();
  EXPECT_EQ(shot.pixel(0, middle), rgb(QPalette::Midlight));  // raised
  EXPECT_EQ(shot.pixel(1, middle), rgb(QPalette::Light));
  EXPECT_EQ(shot.pixel(kWidth - 1, middle), rgb(QPalette::Shadow));
  EXPECT_EQ(shot.pixel(kWidth - 2, middle), rgb(QPalette::Dark));

  // The default button: a sunken edge, then a raised one a pixel further in.
  button_->setDefault(true);
  shot = Shot();
  EXPECT_EQ(shot.pixel(0, middle), rgb(QPalette::Dark));
  EXPECT_EQ(shot.pixel(1, middle), rgb(QPalette::Midlight));
  EXPECT_EQ(shot.pixel(2, middle), rgb(QPalette::Light));
  EXPECT_EQ(shot.pixel(kWidth - 1, middle), rgb(QPalette::Light));
  EXPECT_EQ(shot.pixel(kWidth - 2, middle), rgb(QPalette::Shadow));
  EXPECT_EQ(shot.pixel(kWidth - 3, middle), rgb(QPalette::Dark));
  // Back to the plain edge, so that the focus frame is checked without the default one around it.
  button_->setDefault(false);

  // The dotted frame lies 4 pixels inside, alternating shadow and highlight.
  window_->activateWindow();
  button_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->hasFocus(); }));
  shot = Shot();
  EXPECT_EQ(shot.pixel(5, 4), rgb(QPalette::Dark));
  EXPECT_EQ(shot.pixel(6, 4), rgb(QPalette::Light));
  EXPECT_EQ(shot.pixel(4, 5), rgb(QPalette::Dark));
  EXPECT_EQ(shot.pixel(4, 6), rgb(QPalette::Light));
  EXPECT_EQ(shot.pixel(5, kHeight - 4), rgb(QPalette::Dark));
  EXPECT_EQ(shot.pixel(kWidth - 4, 5), rgb(QPalette::Dark));
}

TEST_F(ButtonTest, SetTextColorsReturnsThePreviousColour) {
  // Only the previous normal colour is returned, here the black that the fixture set; the hover
  // colour is read back below.
  EXPECT_EQ(button_->SetTextColors(0x00FF00, 0x0000FF), 0x000000u);
  EXPECT_EQ(button_->TextColor(), 0x00FF00u);
  EXPECT_EQ(button_->HoverTextColor(), 0x0000FFu);
  EXPECT_EQ(button_->toolTip(), "Kill the selected process");
}

}  // namespace
}  // namespace kalvoran
