/*
 * Runs the banner pictures, the links and the notice line that sit directly on the main window.
 * Prepare wires the links once; a background update check may later fill in the new version link.
 * The notice line has two independent sources, the helper's state and the count of unread
 * namespaces: each is stored on its own, and ShowNotices rebuilds the whole line from both, so a
 * change in one never loses the other.
 */
#include "app/banner_pane.h"

#include <QAction>

#include "app/window_lifeline.h"
#include "build_settings.h"
#include "seams/shell_handoff.h"
#include "sysutil/privilege_notice.h"
#include "tables/process_namespaces.h"

namespace kalvoran {
namespace {

// The template was drawn for a narrower font than the desktop may have; a caption never cuts
// its own text short.
void FitTextWidth(QLabel& label) {
  // Only grows, so a shorter text set later leaves the label at its earlier width.
  label.resize(std::max(label.width(), label.sizeHint().width()), label.height());
}

QString Latin(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The widgets are children of the window but members of this pane, so the pane must be destroyed
// before the window's QWidget base deletes its children.
BannerPane::BannerPane(QWidget& window)
    : smallBannerArt_(IDB_BANNER),
      bigBannerArt_(IDB_BANNER_BIG),
      smallBanner_(&window),
      bigBanner_(&window),
      newVersionLink_(QString(), &window),
      helpLink_(QStringLiteral("Show Help"), &window),
      aboutLink_(QStringLiteral("About"), &window),
      noticeLabel_(&window) {}

// The pointers refer to this pane's own members and are valid only while it lives.
std::vector<WindowControl> BannerPane::Controls() {
  return {
      {&smallBanner_, "IDC_STATIC_BANNER", MainControl::kSmallBanner},
      {&bigBanner_, "IDC_STATIC_BANNER_BIG", MainControl::kBigBanner},
      {&newVersionLink_, "IDC_STATIC_NEW_VERSION", MainControl::kNewVersionLink},
      {&helpLink_, "IDC_STATIC_HELP", MainControl::kHelpLink},
      {&aboutLink_, "IDC_STATIC_ABOUT", MainControl::kAboutLink},
      {&noticeLabel_, "IDC_STATIC_PRIVILEGE_NOTICE", MainControl::kPrivilegeNotice},
  };
}

void BannerPane::Prepare(std::shared_ptr<ShellHandoff> shell, QAction& about,
                         QAction& runAsAdministrator) {
  smallBanner_.setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_BANNER)));
  smallBanner_.resize(kSmallBannerBitmapSize.width, kSmallBannerBitmapSize.height);
  bigBanner_.hide();

  const QFont linkFont = DialogFont(13, QFont::Bold);
  const QString productPage = Latin(kProductPageUrl);
  // The opener holds a share of the shell, which keeps it alive for later clicks. With a null
  // shell a click does nothing.
  auto opener = [shell = std::move(shell)](const QString& url) {
    if (shell) {
      shell->OpenWithDefaultHandler(url.toStdString());
    }
  };
  helpLink_.setFont(linkFont);
  aboutLink_.setFont(linkFont);
  aboutLink_.SetNotifyParent();
  // This link opens no page: its notification triggers the action instead.
  QObject::connect(&aboutLink_, &CStaticHyperLink::HyperlinkNotify, &about, &QAction::trigger);
  helpLink_.SetLinkURL(productPage);
  helpLink_.SetUrlOpener(opener);
  helpLink_.EnableTip();
  helpLink_.SetTipText(QStringLiteral("Click here to visit the home page of Kalvoran"));
  newVersionLink_.setFont(DialogFont(14, QFont::Bold));
  newVersionLink_.SetLinkURL(productPage);
  newVersionLink_.SetUrlOpener(opener);
  newVersionLink_.EnableTip();
  newVersionLink_.SetLinkColor(0xFFFFFF);
  newVersionLink_.SetTipText(QStringLiteral("Click here to get the New Version of Kalvoran"));
  // Measured only after the bold font is set, as that changes the width. The new version link is
  // still empty here and is fitted when its text arrives.
  FitTextWidth(helpLink_);
  FitTextWidth(aboutLink_);
  QObject::connect(&noticeLabel_, &QLabel::linkActivated, &runAsAdministrator, &QAction::trigger);
}

// Without a check, or when the check yields no version, the link stays empty.
void BannerPane::StartUpdateCheck(std::function<std::optional<std::string>()> check,
                                  std::shared_ptr<WindowLifeline> lifeline) {
  if (!check) {
    return;
  }
  RunDetached([check = std::move(check), lifeline = std::move(lifeline), this] {
    const std::optional<std::string> version = check();
    if (!version) {
      return;
    }
    // Qt widgets may be changed only on the GUI thread, so the detached task leaves the pane alone
    // and uses it only inside the posted call.
    lifeline->Post([this, version = QString::fromStdString(*version)] {
      newVersionLink_.setText(
          QStringLiteral("New Version %1 is Available, Download Now").arg(version));
      FitTextWidth(newVersionLink_);
    });
  });
}

// Returns false only for kNone, which leaves the notice as it was. A running helper clears the
// privilege notice; the other two states replace it.
bool BannerPane::ShowHelperState(HelperState state) {
  switch (state) {
    case HelperState::kNone:
      return false;
    case HelperState::kRunning:
      ShowPrivilegeNotice(std::nullopt);
      break;
    case HelperState::kEnded:
      ShowPrivilegeNotice(std::string(kHelperUnavailableNotice));
      break;
    case HelperState::kStoppedAnswering:
      ShowPrivilegeNotice(std::string(kHelperStoppedAnsweringNotice));
      break;
  }
  return true;
}

void BannerPane::ShowPrivilegeNotice(const std::optional<std::string>& notice) {
  privilegeNotice_ = notice;
  ShowNotices();
}

// Returns whether the count changed: going from 0 to 3 gives true, a second 3 gives false and
// redraws nothing, and going back to 0 gives true again.
bool BannerPane::ShowUnreadNamespaces(std::size_t count) {
  if (count == unreadNamespaces_) {
    return false;
  }
  unreadNamespaces_ = count;
  ShowNotices();
  return true;
}

void BannerPane::ShowNotices() {
  const std::optional<std::string> namespaces = UnreadNamespacesNotice(unreadNamespaces_);
  if (!privilegeNotice_ && !namespaces) {
    noticeLabel_.clear();
    noticeLabel_.setToolTip({});
    return;
  }
  QString text;
  QString tip;
  if (privilegeNotice_) {
    const QString words = QString::fromLatin1(kRunAsAdministratorWords);
    // Escaping comes before the link is put in; the other way round the link's own tags would show
    // as text. A notice without these words simply gets no link.
    text = QString::fromStdString(*privilegeNotice_).toHtmlEscaped();
    text.replace(words,
                 QStringLiteral("<a href=\"administrator\">") + words + QStringLiteral("</a>"));
    tip = QStringLiteral(
        "Other users' processes show no file, no package and none of their sockets unless "
        "Kalvoran runs as the administrator.");
  }
  if (namespaces) {
    // With both notices present they share one line, joined by "; ", while the tips go on separate
    // lines.
    text += (text.isEmpty() ? QString() : QStringLiteral("; ")) +
            QString::fromStdString(*namespaces).toHtmlEscaped();
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
           QStringLiteral(
               "Their processes are marked \"(not readable)\" in the Container "
               "column: the namespace could not be entered, or there were too many "
               "to read in time.");
  }
  // Set explicitly, because Qt's automatic detection could take escaped text without tags as plain
  // and show its entities literally.
  noticeLabel_.setTextFormat(Qt::RichText);
  noticeLabel_.setText(text);
  noticeLabel_.setToolTip(tip);
}

// Gives the room the text wants, not the label's present size, and a default size when there is no
// notice.
PixelSize BannerPane::NoticeSize() const {
  if (noticeLabel_.text().isEmpty()) {
    return {};
  }
  const QSize size = noticeLabel_.sizeHint();
  return {size.width(), size.height()};
}

// Renders for the label's current size, so the label must be resized first. It changes only the
// picture and does not show or hide either banner.
void BannerPane::ShowBanner(bool big, qreal devicePixelRatio) {
  QLabel& banner = big ? bigBanner_ : smallBanner_;
  // Drawn for the size it is shown at: a picture stretched to it would come out blurred.
  const QSize size = banner.size();
  if (banner.pixmap().deviceIndependentSize() == QSizeF(size)) {
    return;
  }
  // At a ratio of 2, a 400 by 50 label gets an 800 by 100 picture; marking the pixmap with the
  // ratio makes it count as 400 by 50 again.
  QPixmap picture =
      QPixmap::fromImage((big ? bigBannerArt_ : smallBannerArt_).Render(size * devicePixelRatio));
  picture.setDevicePixelRatio(devicePixelRatio);
  banner.setPixmap(picture);
}

}  // namespace kalvoran
