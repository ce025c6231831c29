/*
 * Drives a real link control inside a small shown window with synthetic mouse events, and checks
 * what it opens, signals and displays. The fixture swaps the URL opener for one that appends to a
 * vector, so a click shows up as an entry there instead of a launched address. Every test gets a
 * new window, and the geometry chosen in SetUp decides which window points count as over the link.
 */
#include "controls/static_hyper_link.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kalvoran {
namespace {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 100);
    link_ = new CStaticHyperLink("About", window_.get());
    // Covers x 20 to 99 and y 20 to 39 of the window, so the window point (40, 30) is over the
    // link and (200, 80) is not.
    link_->setGeometry(20, 20, 80, 20);
    link_->SetUrlOpener([this](const QString& url) { opened_.push_back(url); });
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  ColorRef ShownColour() const { return ToColorRef(link_->palette().color(QPalette::WindowText)); }

  std::unique_ptr<QWidget> window_;
  // Owned by window_ through Qt's parent-child deletion, so it must not be deleted here.
  CStaticHyperLink* link_ = nullptr;
  std::vector<QString> opened_;
};

TEST_F(LinkTest, NotifyModeReportsTheClickAndOpensNothing) {
  link_->SetLinkURL("https://www.kalvoran.example/");
  link_->SetNotifyParent();
  QSignalSpy notified(link_, &CStaticHyperLink::HyperlinkNotify);

  QTest::mouseClick(link_, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(notified.count(), 1);
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(link_->IsVisited());
}

TEST_F(LinkTest, ClickOpensTheAddressEvenAnEmptyOne) {
  QSignalSpy notified(link_, &CStaticHyperLink::HyperlinkNotify);
  // No address is set yet, so this click hands the opener an empty string.
  QTest::mouseClick(link_, Qt::LeftButton, {}, QPoint(10, 10));
  link_->SetLinkURL("https://www.kalvoran.example/");
  QTest::mouseClick(link_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(opened_, (std::vector<QString>{"", "https://www.kalvoran.example/"}));
  EXPECT_EQ(notified.count(), 0);
  EXPECT_TRUE(link_->IsVisited());

  // A press that ends outside the link is no click.
  QTest::mousePress(link_, Qt::LeftButton, {}, QPoint(10, 10));
  // Positions are relative to the link, so x 150 lies beyond its width of 80.
  QTest::mouseRelease(link_, Qt::LeftButton, {}, QPoint(150, 10));
  EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(LinkTest, HoverColourExactlyWhileTheMouseIsOver) {
  EXPECT_EQ(ShownColour(), CStaticHyperLink::kDefaultLinkColor);
  QTest::mouseMove(window_.get(), QPoint(40, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return link_->IsHover(); }));
  EXPECT_EQ(ShownColour(), CStaticHyperLink::kDefaultHoverColor);

  QTest::mouseMove(window_.get(), QPoint(200, 80));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link_->IsHover(); }));
  EXPECT_EQ(ShownColour(), CStaticHyperLink::kDefaultLinkColor);

  link_->SetLinkColor(0xFFFFFF);
  EXPECT_EQ(ShownColour(), 0xFFFFFFu);
  QTest::mouseMove(window_.get(), QPoint(40, 30));
  ASSERT_TRUE(QTest::qWaitFor([&] { return link_->IsHover(); }));
  // The click makes the link visited, yet the hover colour stays until the mouse leaves, and then
  // the colour given to SetLinkColor returns.
  QTest::mouseClick(link_, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(ShownColour(), CStaticHyperLink::kDefaultHoverColor);
  QTest::mouseMove(window_.get(), QPoint(200, 80));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link_->IsHover(); }));
  EXPECT_EQ(ShownColour(), 0xFFFFFFu);
}

TEST_F(LinkTest, TipNeedsEnableTipFirst) {
  link_->SetTipText("Click here to visit the home page of Kalvoran");
  EXPECT_TRUE(link_->toolTip().isEmpty());
  link_->EnableTip();
  // The text given before EnableTip is not shown, so it is set again.
  link_->SetTipText("Click here to visit the home page of Kalvoran");
  EXPECT_EQ(link_->toolTip(), "Click here to visit the home page of Kalvoran");
}

TEST_F(LinkTest, UnderlinedUntilTheWindowGivesItAFont) {
  EXPECT_TRUE(link_->font().underline());
  EXPECT_EQ(link_->cursor().shape(), Qt::PointingHandCursor);
  QFont bold = window_->font();
  bold.setBold(true);
  link_->setFont(bold);
  EXPECT_FALSE(link_->font().underline());
}

}  // namespace
}  // namespace kalvoran
