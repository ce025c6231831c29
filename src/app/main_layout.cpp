#include "app/main_layout.h"

#include <algorithm>

namespace kalvoran {
namespace {

// Horizontal and vertical base units of the dialog font: 6 and 13 pixels per 4 and 8 units.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

int ScaleRounded(int units, int base, int divisor) {
  const long scaled = static_cast<long>(units) * base;
  const long half = divisor / 2;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / divisor : (scaled - half) / divisor);
}

struct TemplateEntry {
  int x, y, width, height;
};

// The controls as drawn, in dialog units, indexed by MainControl.
constexpr std::array<TemplateEntry, kMainControlCount> kMainTemplate = {{
    {0, 0, 647, 68},      // small banner
    {0, 0, 1067, 111},    // big banner
    {9, 57, 240, 8},      // new-version link
    {567, 56, 47, 8},     // help link
    {620, 56, 23, 8},     // about link
    {9, 75, 60, 18},      // refresh
    {78, 76, 1, 18},      // separator
    {89, 76, 62, 16},     // port entry
    {158, 75, 60, 18},    // port search
    {529, 84, 10, 9},     // show-network check box
    {542, 84, 97, 9},     // its caption
    {229, 84, 290, 9},    // privilege notice
    {9, 99, 629, 185},    // process list
    {9, 291, 77, 8},      // ports caption
    {9, 303, 200, 91},    // ports list
    {220, 291, 106, 8},   // connections caption
    {219, 303, 419, 91},  // connections list
    {427, 404, 60, 18},   // kill
    {503, 404, 63, 18},   // scan online
    {579, 404, 60, 18},   // export
}};

constexpr int kTemplateWidth = 647;
constexpr int kTemplateHeight = 429;

constexpr int kSmallBannerWidth = 970;
constexpr int kBigBannerWidth = 1600;
constexpr int kMinimumPathColumnWidth = 400;
// The width of the ten columns before "Process File Path", and the list's margins.
constexpr int kColumnsBeforePath = 723;
constexpr int kConnectionsListHeight = 150;
constexpr int kLabelEdgeMargin = 6;
constexpr int kPortSearchButtonX = 230;
constexpr int kNoticeGap = 12;

void Place(MainLayout& layout, MainControl control, int x, int y) {
  ControlPlacement& placement = layout.placements[static_cast<std::size_t>(control)];
  placement.placed = true;
  placement.x = x;
  placement.y = y;
}

void PlaceSized(MainLayout& layout, MainControl control, int x, int y, PixelSize size) {
  Place(layout, control, x, y);
  ControlPlacement& placement = layout.placements[static_cast<std::size_t>(control)];
  placement.resized = true;
  placement.size = size;
}

}  // namespace

int DialogUnitsToPixelsX(int units) {
  return ScaleRounded(units, kBaseUnitX, 4);
}
int DialogUnitsToPixelsY(int units) {
  return ScaleRounded(units, kBaseUnitY, 8);
}

PixelRect DialogUnitsToPixels(int x, int y, int width, int height) {
  return {DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(width),
          DialogUnitsToPixelsY(height)};
}

PixelSize MainTemplateClientSize() {
  return {DialogUnitsToPixelsX(kTemplateWidth), DialogUnitsToPixelsY(kTemplateHeight)};
}

PixelRect MainTemplateRect(MainControl control) {
  const TemplateEntry& entry = kMainTemplate[static_cast<std::size_t>(control)];
  return DialogUnitsToPixels(entry.x, entry.y, entry.width, entry.height);
}

bool UseBigBanner(int clientWidth) {
  if (clientWidth >= kBigBannerWidth) {
    return true;
  }
  return clientWidth > kSmallBannerWidth &&
         kBigBannerWidth - clientWidth < clientWidth - kSmallBannerWidth;
}

int BannerHeight(int clientWidth, PixelSize smallBanner) {
  if (smallBanner.width <= 0 || clientWidth <= 0) {
    return 0;
  }
  const auto scaled = static_cast<unsigned long>(smallBanner.height) *
                      static_cast<unsigned long>(clientWidth) /
                      static_cast<unsigned long>(smallBanner.width);
  return static_cast<int>(scaled);
}

int ProcessPathColumnWidth(int clientWidth) {
  return std::max(clientWidth - kColumnsBeforePath, kMinimumPathColumnWidth);
}

MainLayout ComputeMainLayout(int cx, int cy, const LayoutMeasures& measures) {
  MainLayout layout;
  const int d = BannerHeight(cx, measures.smallBanner);
  layout.bigBanner = UseBigBanner(cx);
  layout.bannerSize = {cx, d};
  PlaceSized(layout, layout.bigBanner ? MainControl::kBigBanner : MainControl::kSmallBanner, 0, 0,
             layout.bannerSize);

  Place(layout, MainControl::kAboutLink, cx - 50, d - 16);
  Place(layout, MainControl::kHelpLink, cx - 135, d - 16);
  Place(layout, MainControl::kNewVersionLink, 10, d - 16);
  Place(layout, MainControl::kRefreshButton, 10, d + 11);
  Place(layout, MainControl::kSeparatorLine, 115, d + 13);
  Place(layout, MainControl::kPortEdit, 130, d + 14);
  Place(layout, MainControl::kPortSearchButton, kPortSearchButtonX, d + 11);
  const int labelRoom = std::max(154, measures.showNetProcessLabelWidth + kLabelEdgeMargin);
  Place(layout, MainControl::kShowNetProcessLabel, cx - labelRoom, d + 25);
  const int checkX = cx - labelRoom - 20;
  Place(layout, MainControl::kShowNetProcessCheck, checkX, d + 23);
  const int liveX = kPortSearchButtonX + measures.portSearchButton.width + kNoticeGap;
  layout.liveControls.placed = true;
  layout.liveControls.x = liveX;
  layout.liveControls.y =
      d + 11 + (measures.portSearchButton.height - measures.liveControls.height) / 2;
  if (measures.privilegeNotice.width > 0) {
    // Right beside the filter it explains; on a narrow window it gives way to the port search
    // and the live controls.
    const int right = checkX - kNoticeGap;
    const int leftmost =
        liveX + (measures.liveControls.width > 0 ? measures.liveControls.width + kNoticeGap : 0);
    const int left = std::max(right - measures.privilegeNotice.width, leftmost);
    PlaceSized(layout, MainControl::kPrivilegeNotice, left, d + 25,
               {std::max(right - left, 0), measures.privilegeNotice.height});
  }

  const int top = d + 20 + measures.refreshButton.height;
  // A very wide but low window leaves the list no room; it then shrinks to nothing rather than
  // take a negative height.
  const int height = std::max(cy - 2 * measures.scanOnlineButton.height - top - 175, 0);
  PlaceSized(layout, MainControl::kProcessList, 10, top, {std::max(cx - 20, 0), height});
  layout.processPathColumnWidth = ProcessPathColumnWidth(cx);

  const int captionY = top + height + 12;
  Place(layout, MainControl::kPortsLabel, 10, captionY);
  Place(layout, MainControl::kPortsList, 10, captionY + 18);
  Place(layout, MainControl::kConnectionsLabel, 330, captionY);
  PlaceSized(layout, MainControl::kConnectionsList, 330, captionY + 18,
             {std::max(cx - 340, 0), kConnectionsListHeight});
  Place(layout, MainControl::kExportButton, cx - 100, cy - 40);
  Place(layout, MainControl::kScanOnlineButton, cx - 215, cy - 40);
  Place(layout, MainControl::kKillButton, cx - 325, cy - 40);
  return layout;
}

}  // namespace kalvoran
