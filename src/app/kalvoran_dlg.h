#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QToolButton>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/command_states.h"
#include "app/latest_job_worker.h"
#include "app/list_records.h"
#include "app/live_list_updater.h"
#include "app/live_view.h"
#include "app/main_layout.h"
#include "app/window_platform.h"
#include "art/resource_art.h"
#include "controls/enhanced_list_ctrl.h"
#include "controls/shade_button.h"
#include "controls/shaded_background.h"
#include "controls/static_hyper_link.h"
#include "hostnames/resolver_pool.h"
#include "inventory/net_activity.h"
#include "inventory/process_icons.h"
#include "inventory/refresh.h"
#include "inventory/traffic_meter.h"

class QAction;

namespace kalvoran {

class WindowLifeline;
struct InventoryServices;
struct OnlineLookupServices;

// The main window: the process list with its per-process network counts, the ports and
// connections of the selected process, and the commands on them. It holds the program's whole
// state; the work itself is done by the core, on threads where it may take time, and handed
// back here as finished results.
class CKalvoranDlg : public QDialog {
 public:
  explicit CKalvoranDlg(WindowPlatform platform, QWidget* parent = nullptr);
  ~CKalvoranDlg() override;

  // Prepares everything and shows the window maximised. False when the program cannot run;
  // the user has been told why and the window stays hidden.
  bool OnInitDialog();

  // The commands, as the controls and the context menu run them.
  void OnBnClickedButtonRefresh();
  void OnBnClickedCheckShowNetProcess();
  void OnBnClickedButtonPortSearch();
  void OnBnClickedButtonKill();
  void OnBnClickedButtonScanOnline();
  void OnBnClickedButtonExport();
  void OnNMDblclkListProcess();
  void OnNMRClickListProcess();
  void OnMenuKillProcess();
  void OnMenuVirusTotal();
  void OnMenuProcessLibrary();
  void OnMenuGoogleSearch();
  void OnMenuOpenFolder();
  void OnMenuFileProperties();
  void OnRunAsAdministrator();
  // Live refresh: the timer's tick, the Live button and the interval box.
  void OnAutoRefreshTick();
  void OnLiveToggled(bool on);
  void OnLiveIntervalChosen(int index);
  void OnNMRClickListConnections(const QPoint& position);
  void OnMenuCloseConnection();

  // True while a refresh or a port search is computing.
  bool IsBusy() const { return busy_; }
  // True while a live look is computing.
  bool IsLiveTickRunning() const { return liveTickRunning_; }
  // How many live looks have started: ticks that found one still under way are not counted.
  std::uint64_t LiveLooksStarted() const { return liveLooksStarted_; }
  // True once every row of the last detail fill is in the two detail lists.
  bool DetailListsComplete() const {
    return !busy_ && !pendingDetail_.awaitingFill &&
           pendingDetail_.portsShown == pendingDetail_.ports.size() &&
           pendingDetail_.connectionsShown == pendingDetail_.connections.size();
  }
  CommandStates CurrentCommandStates() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  // Every control once: the name tests and style sheets find it by, and the place the layout
  // gives it (none for those placed with their group or shown on demand).
  struct WindowControl {
    QWidget* widget;
    const char* objectName;
    std::optional<MainControl> place;
  };
  std::vector<WindowControl> Controls();

  // Start-up pieces.
  void InitGlobalSettings();
  void InitControls();
  void InitListColumns();
  void InitContextMenu();
  void InitButtons();
  void InitLinks();
  void InitPrivilegeNotice();
  // The notice as the helper's state has it: gone while the helper answers, back with the
  // reason when it ended or was refused.
  void UpdatePrivilegeNotice();
  void ShowPrivilegeNotice(const std::optional<std::string>& notice);
  // Namespaces a look did not read are told beside the privilege notice, in the same label.
  void ShowUnreadNamespaces(std::size_t count);
  void ShowNotices();
  void FitNotices();
  void ShowMaximisedAtStart();
  void ResizeControls(int cx, int cy);
  void ShowBannerAtItsSize(QLabel& banner, const ScalableBitmap& art);
  void OnSize();
  void OnCancel();
  void OpenAboutDialog();

  // Refresh, port search and the detail lists.
  void StartRefresh(bool showAllProcesses);
  void StartPortSearch(int port);
  void ApplyInventoryView(LiveView live, bool fromPortSearch);
  void ClearAllLists();
  QIcon IconForRow(const ProcessFacts& row);
  void ShowNetActivity(const NetActivity& activity);
  // The same with the lists' records made beforehand, from the activity's rows.
  void ShowNetActivity(const NetActivity& activity, std::vector<RecordPtr> ports,
                       std::vector<RecordPtr> connections);
  void AppendDetailStep();
  void RequestHostNames(const NetActivity& activity);
  void RequestHostName(const HostLookup& lookup);
  void OnHostNameResolved(const IpAddress& address, const std::string& name);
  // Shows every name resolved since the last call, in one walk over the connection rows.
  void ShowResolvedNames();
  // A process row as it was picked. Results that arrive later find the row again by this,
  // wherever sorting has moved it, and only while it still shows the same process.
  struct ProcessRowIdentity {
    QPersistentModelIndex place;
    uint32_t pid = 0;
  };
  ProcessRowIdentity IdentifyProcessRow(int row, uint32_t pid) const;
  // The row's index now; -1 once it is gone.
  int CurrentRowOf(const ProcessRowIdentity& identity) const;
  void OnLvnItemchangedListProcess();
  void RefreshNetActivity(uint32_t pid, int row);
  void OnNetActivityFilled(std::uint64_t generation, const ProcessRowIdentity& identity,
                           LiveDetail detail);
  // Shows the records of one fill in the detail lists, in steps.
  void ShowDetailRecords(std::vector<RecordPtr> ports, std::vector<RecordPtr> connections);
  // Keeps the connections the close command acts on, for a detail fill.
  void PrepareDetail(uint32_t pid, LiveDetail& detail);

  // Live refresh.
  struct LiveTick;
  void InitLiveControls();
  void LoadLiveSettings();
  void UpdateLiveTimer();
  bool LiveTickMayStart() const;
  void ApplyLiveTick(LiveTick tick);
  void MergeLiveDetail(uint32_t pid, LiveDetail detail);
  void ForgetLiveMarks();
  LiveRowColors LiveColorsOf(const CEnhancedListCtrl& list) const;
  bool IsClosedProcessRow(int row) const;
  void SelectProcessRow(int row, bool runSelectionHandler);
  void ApplyCommandStates(const CommandStates& states);
  void StartUpdateCheck();

  // Commands on a row.
  void KillProcess(uint32_t pid, int row);
  void FinishKill(int row);
  // The on-line lookups of the context menu's "Scan Online" items.
  enum class OnlineLookup { kVirusTotal, kProcessLibrary, kGoogleSearch };
  void StartOnlineLookup(OnlineLookup lookup);
  std::shared_ptr<const OnlineLookupServices> LookupServices();
  void ShowErrorMessages(const std::vector<std::string>& messages);
  // The process a row shows; nullptr for a row that does not exist.
  const ProcessRecord* ProcessRecordOf(int row) const;
  // What commands on a row act on; nullptr for a row whose program file is unknown.
  const ProcessTarget* TargetOfRow(int row) const;
  std::string ProgramPathOfRow(int row) const;

  WindowPlatform platform_;
  std::shared_ptr<WindowLifeline> lifeline_;
  std::shared_ptr<InventoryServices> inventory_;
  std::unique_ptr<ResolverPool> resolver_;
  LatestJobWorker detailWorker_{"kalvoran-detail"};
  // Live looks run one at a time, so this worker never drops one.
  LatestJobWorker liveWorker_{"kalvoran-live"};

  // Counts every change that makes a pending result stale: a new selection, a list rebuilt,
  // a row removed.
  std::uint64_t listGeneration_ = 0;
  // Counts the refreshes and port searches: a live look taken before one describes the past.
  std::uint64_t viewGeneration_ = 0;
  bool liveTickRunning_ = false;
  std::uint64_t liveLooksStarted_ = 0;
  // What a live look repeats: the last refresh or the last port search.
  bool liveFromPortSearch_ = false;
  int livePort_ = 0;
  bool contextMenuOpen_ = false;
  // The detail lists' process, and its connections as the close command needs them.
  uint32_t detailPid_ = 0;
  std::vector<TcpRow> detailConnections_;
  std::string contextConnectionKey_;
  bool busy_ = false;
  std::optional<std::string> privilegeNotice_;
  std::size_t unreadNamespaces_ = 0;
  bool killPending_ = false;
  // Shown maximised, waiting for the window manager to act on it.
  bool awaitingMaximise_ = false;

  // Detail rows not shown yet: a fill of many thousand rows joins the lists in steps, so the
  // window keeps answering meanwhile.
  struct PendingDetail {
    std::uint64_t generation = 0;
    bool awaitingFill = false;  // a new selection's rows are still being fetched
    std::vector<RecordPtr> ports;
    std::size_t portsShown = 0;
    std::vector<RecordPtr> connections;
    std::size_t connectionsShown = 0;
  };
  PendingDetail pendingDetail_;
  // Host names resolved but not shown yet, by address.
  std::map<IpAddress, std::string> resolvedNames_;

  QIcon AppIcon;
  bool LayoutReady = false;
  bool Resizing = false;
  int ContextRow = -1;
  uint32_t ContextPid = 0;
  // The file the right-clicked row named: the menu's commands act on it even if the list is
  // rebuilt while the menu is open.
  std::optional<ProcessTarget> ContextTarget;
  LayoutMeasures Measures;
  PixelSize MinTrackSize;
  QFont LinkFont;
  QFont NewVersionFont;
  QFont HeaderFont;
  QIcon DefaultProcessIcon;
  QIcon PortsImages;
  QIcon ConnectionsImages;
  std::unordered_map<std::string, QIcon> ProcessImages;
  DesktopIconIndex IconIndex;
  bool ShowAllProcesses = false;
  int SearchPort = 0;
  LocalHostIdentity LocalHost;
  ShadedBackground BackgroundImage;
  ScalableBitmap SmallBannerArt;
  ScalableBitmap BigBannerArt;

  // Controls, in the order they stack (later ones are drawn above earlier ones).
  QLabel SmallBanner;
  QLabel BigBanner;
  CStaticHyperLink NewVersionLink;
  CStaticHyperLink HelpLink;
  CStaticHyperLink AboutLink;
  CxShadeButton RefreshButton;
  QFrame SeparatorLine;
  QLineEdit PortEdit;
  CxShadeButton PortSearchButton;
  QWidget LiveControls;
  QToolButton LiveButton;
  QComboBox LiveIntervalBox;
  QCheckBox ShowNetProcessCheck;
  QLabel ShowNetProcessLabel;
  QLabel PrivilegeNoticeLabel;
  CEnhancedListCtrl ProcessList;
  QLabel PortsLabel;
  CEnhancedListCtrl PortsList;
  QLabel ConnectionsLabel;
  CEnhancedListCtrl ConnectionsList;
  CxShadeButton KillButton;
  CxShadeButton ScanOnlineButton;
  CxShadeButton ExportButton;

  QMenu PopupMenu;
  QMenu* ScanOnlineMenu = nullptr;
  QAction* KillAction = nullptr;
  QAction* VirusTotalAction = nullptr;
  QAction* ProcessLibraryAction = nullptr;
  QAction* GoogleSearchAction = nullptr;
  QAction* OpenFolderAction = nullptr;
  QAction* FilePropertiesAction = nullptr;
  QMenu ConnectionMenu;
  QAction* CloseConnectionAction = nullptr;

  QTimer LiveTimer;
  LiveListUpdater liveProcesses_;
  LiveListUpdater livePorts_;
  LiveListUpdater liveConnections_;
};

}  // namespace kalvoran
