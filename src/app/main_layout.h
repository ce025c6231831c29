#pragma once

#include <array>
#include <cstddef>

namespace kalvoran {

// Positions and sizes in pixels of the window's client area.
struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The dialogs were drawn in dialog units of an 8-point Tahoma at 96 dpi: 1.5 pixels across and
// 1.625 pixels down per unit, rounded to the nearest pixel.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
PixelRect DialogUnitsToPixels(int x, int y, int width, int height);

// Every control of the main window that the layout places.
enum class MainControl : std::size_t {
  kSmallBanner,
  kBigBanner,
  kNewVersionLink,
  kHelpLink,
  kAboutLink,
  kRefreshButton,
  kSeparatorLine,
  kPortEdit,
  kPortSearchButton,
  kShowNetProcessCheck,
  kShowNetProcessLabel,
  kPrivilegeNotice,
  kProcessList,
  kPortsLabel,
  kPortsList,
  kConnectionsLabel,
  kConnectionsList,
  kKillButton,
  kScanOnlineButton,
  kExportButton,
  kCount,
};
inline constexpr std::size_t kMainControlCount = static_cast<std::size_t>(MainControl::kCount);

// The window as drawn: its client size and every control's place before the first layout pass.
PixelSize MainTemplateClientSize();
PixelRect MainTemplateRect(MainControl control);

// The small banner bitmap's size: the banner height follows it.
inline constexpr PixelSize kSmallBannerBitmapSize{970, 110};

// Sizes measured once when the controls are prepared; the layout scales from them.
struct LayoutMeasures {
  PixelSize smallBanner = kSmallBannerBitmapSize;
  PixelSize refreshButton;
  PixelSize scanOnlineButton;
  // The filter caption's text width: a desktop font wider than the one the window was drawn for
  // moves the caption and its box left rather than past the window's edge.
  int showNetProcessLabelWidth = 0;
  PixelSize portSearchButton;
  // The live refresh's button and interval box, after the port search; none when 0 wide.
  PixelSize liveControls;
  // The notice shown to users without administrator rights; none when its width is 0.
  PixelSize privilegeNotice;
};

// Where one layout pass puts a control; a size only for the controls it resizes.
struct ControlPlacement {
  bool placed = false;
  int x = 0;
  int y = 0;
  bool resized = false;
  PixelSize size;
};

struct MainLayout {
  bool bigBanner = false;
  PixelSize bannerSize;  // the shown banner, at 0,0
  std::array<ControlPlacement, kMainControlCount> placements{};
  int processPathColumnWidth = 0;
  // Where the live refresh's controls go (they keep their size).
  ControlPlacement liveControls;

  const ControlPlacement& At(MainControl control) const {
    return placements[static_cast<std::size_t>(control)];
  }
};

// The big banner once the width is nearer 1600 pixels than 970; exactly half-way keeps the small.
bool UseBigBanner(int clientWidth);
// The banner keeps the small bitmap's proportions at the full client width.
int BannerHeight(int clientWidth, PixelSize smallBanner);
// "Process File Path" takes what the other columns leave, never less than 400 pixels.
int ProcessPathColumnWidth(int clientWidth);

// Every control's place for a client area of cx by cy pixels.
MainLayout ComputeMainLayout(int cx, int cy, const LayoutMeasures& measures);

}  // namespace kalvoran
