#include "app/start_geometry.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

TEST(StartGeometryTest, TheNormalWindowIsCentredAndNeverStartsAboveOrLeftOfTheFreeArea) {
  const QSize window(971, 697);
  // A panel at the top: the free area starts below it.
  EXPECT_EQ(CentredNormalGeometry(window, QRect(0, 32, 1920, 1048)), QRect(474, 207, 971, 697));
  // A screen smaller than the window: its title bar stays at the free area's top left.
  EXPECT_EQ(CentredNormalGeometry(window, QRect(0, 24, 800, 576)), QRect(0, 24, 971, 697));
  // A second screen to the right.
  EXPECT_EQ(CentredNormalGeometry(window, QRect(1920, 0, 1280, 1024)), QRect(2074, 163, 971, 697));
}

TEST(StartGeometryTest, AWindowStillAtItsNormalGeometryIsNotMaximisedWhateverItsStateSays) {
  const QRect normal(474, 207, 971, 697);
  const QRect screen(0, 32, 1920, 1048);
  struct Case {
    bool stateMaximised;
    QRect geometry;
    bool maximised;
  };
  for (const Case& c : {
           Case{true, screen, true},    // a manager maximised it
           Case{true, normal, false},   // nobody acted on the request
           Case{false, normal, false},  // shown normal
           Case{false, screen, false},  // as large as the screen, but by hand
       }) {
    EXPECT_EQ(ShownMaximised(c.stateMaximised, c.geometry, normal), c.maximised)
        << c.stateMaximised << " " << c.geometry.width();
  }
}

}  // namespace
}  // namespace kalvoran
