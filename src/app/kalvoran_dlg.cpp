#include "app/kalvoran_dlg.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <utility>

#include "app/about_dlg.h"
#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/start_geometry.h"
#include "app/window_lifeline.h"
#include "art/resource_art.h"
#include "build_settings.h"

namespace kalvoran {
namespace {

// How long a window manager that announced itself has to maximise the window once shown.
constexpr int kMaximiseWaitMilliseconds = 1500;

}  // namespace

CKalvoranDlg::CKalvoranDlg(WindowPlatform platform, QWidget* parent)
    : QDialog(parent),
      platform_(std::move(platform)),
      lifeline_(std::make_shared<WindowLifeline>(this)),
      AppIcon(LoadIconResource(IDR_MAINFRAME)),
      SmallBannerArt(IDB_BANNER),
      BigBannerArt(IDB_BANNER_BIG),
      SmallBanner(this),
      BigBanner(this),
      NewVersionLink(QString(), this),
      HelpLink(QStringLiteral("Show Help"), this),
      AboutLink(QStringLiteral("About"), this),
      RefreshButton(QStringLiteral("&Refresh"), this),
      SeparatorLine(this),
      PortEdit(this),
      PortSearchButton(QStringLiteral("Port Search"), this),
      LiveControls(this),
      LiveButton(&LiveControls),
      LiveIntervalBox(&LiveControls),
      ShowNetProcessCheck(this),
      ShowNetProcessLabel(QStringLiteral("Show Only Network Processes"), this),
      PrivilegeNoticeLabel(this),
      ProcessList(this),
      PortsLabel(QStringLiteral("Open Network Ports:"), this),
      PortsList(this),
      ConnectionsLabel(QStringLiteral("Active Network Connections: "), this),
      ConnectionsList(this),
      KillButton(QStringLiteral("&Kill Process"), this),
      ScanOnlineButton(QStringLiteral("Scan Online"), this),
      ExportButton(QStringLiteral("&Export..."), this),
      PopupMenu(QStringLiteral("Menu"), this),
      ConnectionMenu(QStringLiteral("Connection"), this),
      LiveTimer(this),
      liveProcesses_(ProcessList, {-1, {}}),
      livePorts_(PortsList, {-1, {}}),
      liveConnections_(ConnectionsList,
                       {connection_column::kState, {connection_column::kRemoteHostName}}) {
  setWindowTitle(QStringLiteral("Kalvoran - ") +
                 QString::fromUtf8(kMakerHost.data(), kMakerHost.size()));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  // The background covers the whole client area; nothing needs erasing before it is painted.
  setAttribute(Qt::WA_OpaquePaintEvent);

  for (const WindowControl& control : Controls()) {
    control.widget->setObjectName(QString::fromLatin1(control.objectName));
  }

  connect(&RefreshButton, &QPushButton::clicked, this, &CKalvoranDlg::OnBnClickedButtonRefresh);
  connect(&KillButton, &QPushButton::clicked, this, &CKalvoranDlg::OnBnClickedButtonKill);
  connect(&ScanOnlineButton, &QPushButton::clicked, this,
          &CKalvoranDlg::OnBnClickedButtonScanOnline);
  connect(&ExportButton, &QPushButton::clicked, this, &CKalvoranDlg::OnBnClickedButtonExport);
  connect(&ProcessList, &CEnhancedListCtrl::itemSelectionChanged, this,
          &CKalvoranDlg::OnLvnItemchangedListProcess);
  connect(&PortSearchButton, &QPushButton::clicked, this,
          &CKalvoranDlg::OnBnClickedButtonPortSearch);
  connect(&ProcessList, &QAbstractItemView::doubleClicked, this,
          &CKalvoranDlg::OnNMDblclkListProcess);
  connect(&ShowNetProcessCheck, &QCheckBox::clicked, this,
          &CKalvoranDlg::OnBnClickedCheckShowNetProcess);
  ProcessList.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&ProcessList, &QWidget::customContextMenuRequested, this,
          &CKalvoranDlg::OnNMRClickListProcess);
  connect(&AboutLink, &CStaticHyperLink::HyperlinkNotify, this, &CKalvoranDlg::OpenAboutDialog);
  connect(&PrivilegeNoticeLabel, &QLabel::linkActivated, this, &CKalvoranDlg::OnRunAsAdministrator);
}

CKalvoranDlg::~CKalvoranDlg() {
  // Workers may still be computing; from here on whatever they finish goes nowhere.
  lifeline_->Cut();
  if (resolver_) {
    resolver_->Shutdown();
  }
}

std::vector<CKalvoranDlg::WindowControl> CKalvoranDlg::Controls() {
  return {
      {&SmallBanner, "IDC_STATIC_BANNER", MainControl::kSmallBanner},
      {&BigBanner, "IDC_STATIC_BANNER_BIG", MainControl::kBigBanner},
      {&NewVersionLink, "IDC_STATIC_NEW_VERSION", MainControl::kNewVersionLink},
      {&HelpLink, "IDC_STATIC_HELP", MainControl::kHelpLink},
      {&AboutLink, "IDC_STATIC_ABOUT", MainControl::kAboutLink},
      {&RefreshButton, "IDC_BUTTON_REFRESH", MainControl::kRefreshButton},
      {&SeparatorLine, "IDC_STATIC_SEPARATOR", MainControl::kSeparatorLine},
      {&PortEdit, "IDC_EDIT_PORT", MainControl::kPortEdit},
      {&PortSearchButton, "IDC_BUTTON_PORT_SEARCH", MainControl::kPortSearchButton},
      {&LiveControls, "IDC_LIVE_CONTROLS", std::nullopt},
      {&LiveButton, "IDC_BUTTON_LIVE", std::nullopt},
      {&LiveIntervalBox, "IDC_COMBO_LIVE_INTERVAL", std::nullopt},
      {&ShowNetProcessCheck, "IDC_CHECK_SHOW_NET_PROCESS", MainControl::kShowNetProcessCheck},
      {&ShowNetProcessLabel, "IDC_STATIC_SHOW_NET_PROCESS", MainControl::kShowNetProcessLabel},
      {&PrivilegeNoticeLabel, "IDC_STATIC_PRIVILEGE_NOTICE", MainControl::kPrivilegeNotice},
      {&ProcessList, "IDC_LIST_PROCESS", MainControl::kProcessList},
      {&PortsLabel, "IDC_STATIC_PORTS_LABEL", MainControl::kPortsLabel},
      {&PortsList, "IDC_LIST_PORTS", MainControl::kPortsList},
      {&ConnectionsLabel, "IDC_STATIC_CONNECTIONS_LABEL", MainControl::kConnectionsLabel},
      {&ConnectionsList, "IDC_LIST_CONNECTIONS", MainControl::kConnectionsList},
      {&KillButton, "IDC_BUTTON_KILL", MainControl::kKillButton},
      {&ScanOnlineButton, "IDC_BUTTON_SCAN_ONLINE", MainControl::kScanOnlineButton},
      {&ExportButton, "IDC_BUTTON_EXPORT", MainControl::kExportButton},
      {&PopupMenu, "IDR_POPUP_MENU", std::nullopt},
      {&ConnectionMenu, "IDR_CONNECTION_MENU", std::nullopt},
  };
}

bool CKalvoranDlg::OnInitDialog() {
  setWindowIcon(AppIcon);
  if (platform_.startupFailure) {
    if (const std::optional<std::string> failure = platform_.startupFailure()) {
      MessageBoxes::ShowError(nullptr, QString::fromStdString(*failure));
      return false;
    }
  }
  InitGlobalSettings();
  InitControls();
  LocalHost = GetLocalHostName(platform_.localHost);
  platform_.endpoints->WantByteCounts(LiveButton.isChecked());
  inventory_ =
      std::make_shared<InventoryServices>(platform_.endpoints, platform_.processes, LocalHost);
  resolver_ = std::make_unique<ResolverPool>(platform_.reverseLookup);
  StartRefresh(false);
  LayoutReady = true;
  StartUpdateCheck();
  ShowMaximisedAtStart();
  return true;
}

void CKalvoranDlg::ShowMaximisedAtStart() {
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) {
    showMaximized();
    return;
  }
  const QRect available = shownOn->availableGeometry();
  if (!platform_.windowManagerAnnounced || !platform_.windowManagerAnnounced()) {
    // Nobody acts on the maximised state: the window covers the screen's free area itself.
    setGeometry(available);
    showMaximized();
    return;
  }
  // The manager keeps the geometry the window had before maximising for Restore: the
  // template-sized window, centred.
  const QRect normal = CentredNormalGeometry(size(), available);
  setGeometry(normal);
  showMaximized();
  // A manager that announced itself may still leave the window as it was; then the window
  // covers the screen by itself, unless the manager or the user changed its state meanwhile.
  awaitingMaximise_ = true;
  QTimer::singleShot(kMaximiseWaitMilliseconds, this, [this, normal, available] {
    if (std::exchange(awaitingMaximise_, false) &&
        !ShownMaximised(isMaximized(), geometry(), normal)) {
      setGeometry(available);
    }
  });
}

void CKalvoranDlg::InitGlobalSettings() {
  if (platform_.buildIconIndex) {
    IconIndex = platform_.buildIconIndex();
  }
}

void CKalvoranDlg::reject() {
  OnCancel();
}

void CKalvoranDlg::OnCancel() {
  QDialog::reject();
}

void CKalvoranDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    awaitingMaximise_ = false;
    // Nobody watches a minimised window: no looks until it is back.
    UpdateLiveTimer();
  }
  // Coming back to the front repaints everything, whatever was drawn over the window meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    repaint();
  }
}

void CKalvoranDlg::OnRunAsAdministrator() {
  // Only on the user's click: the program never raises its own rights unasked. The window stays
  // the user's; only the helper runs as root, for as long as the window keeps it.
  if (!platform_.helperSources || !platform_.startPrivilegedHelper) {
    return;
  }
  std::shared_ptr<HelperConnection> helper = platform_.startPrivilegedHelper();
  const bool started = helper != nullptr;
  platform_.helperSources->Attach(std::move(helper));
  if (!started) {
    UpdatePrivilegeNotice();
    MessageBoxes::ShowError(
        this, QStringLiteral("Kalvoran could not ask for administrator rights: pkexec is not "
                             "installed or could not be started.\nInstall pkexec, or start "
                             "Kalvoran as root another way, for example with sudo."));
    return;
  }
  // pkexec asks for the password while the refresh's worker waits for the helper's first answer.
  if (!busy_) {
    StartRefresh(!ShowNetProcessCheck.isChecked());
  }
}

void CKalvoranDlg::OpenAboutDialog() {
  CAboutDlg about(this, platform_.shell.get());
  about.exec();
}

}  // namespace kalvoran
