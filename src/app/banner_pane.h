#pragma once

#include <QLabel>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_layout.h"
#include "app/window_control.h"
#include "art/resource_art.h"
#include "controls/static_hyper_link.h"
#include "privileged/helper_backed_sources.h"

class QAction;

namespace kalvoran {

class ShellHandoff;
class WindowLifeline;

// The top of the main window: the banner, the links beside it and the notice that tells an
// ordinary user what they do not see.
class BannerPane {
 public:
  explicit BannerPane(QWidget& window);

  std::vector<WindowControl> Controls();
  // The links open through the shell; About runs the action.
  void Prepare(std::shared_ptr<ShellHandoff> shell, QAction& about, QAction& runAsAdministrator);

  // Asks on a thread of its own whether a newer version is out; the link tells of it.
  void StartUpdateCheck(std::function<std::optional<std::string>()> check,
                        std::shared_ptr<WindowLifeline> lifeline);
  // The privilege notice, none while the helper answers; and the namespaces a look did not
  // read, told in the same label. False when neither changed.
  void ShowPrivilegeNotice(const std::optional<std::string>& notice);
  // The notice as the helper's state has it: gone while the helper answers, back with the
  // reason when it ended or was refused. False when there is no helper to tell of.
  bool ShowHelperState(HelperState state);
  bool ShowUnreadNamespaces(std::size_t count);
  // The notice's size, none while it has nothing to say.
  PixelSize NoticeSize() const;

  // Shows the banner the layout chose, drawn for its size.
  void ShowBanner(bool big, qreal devicePixelRatio);
  PixelSize SmallBannerSize() const { return {smallBanner_.width(), smallBanner_.height()}; }

 private:
  void ShowNotices();

  ScalableBitmap smallBannerArt_;
  ScalableBitmap bigBannerArt_;
  QLabel smallBanner_;
  QLabel bigBanner_;
  CStaticHyperLink newVersionLink_;
  CStaticHyperLink helpLink_;
  CStaticHyperLink aboutLink_;
  QLabel noticeLabel_;
  std::optional<std::string> privilegeNotice_;
  std::size_t unreadNamespaces_ = 0;
};

}  // namespace kalvoran
