#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/banner_pane.h"
#include "app/command_bar.h"
#include "app/command_states.h"
#include "app/detail_pane.h"
#include "app/latest_job_worker.h"
#include "app/list_looks.h"
#include "app/live_schedule.h"
#include "app/main_layout.h"
#include "app/process_pane.h"
#include "app/window_actions.h"
#include "app/window_platform.h"
#include "app/window_state.h"
#include "controls/shaded_background.h"

namespace kalvoran {

class WindowLifeline;
struct InventoryServices;
struct OnlineLookupServices;

// The main window: the process list with its per-process network counts, the ports and
// connections of the selected process, and the commands on them. It holds the window's state
// and joins its panes; the work itself is done by the core, on threads where it may take time,
// and handed back here as finished results.
class MainWindow : public QDialog {
 public:
  explicit MainWindow(WindowPlatform platform, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Prepares everything and shows the window maximised. False when the program cannot run;
  // the user has been told why and the window stays hidden.
  bool Start();

  // True while a refresh or a port search is computing.
  bool IsBusy() const { return state_.activity == WindowState::Activity::kListing; }
  // True while a live look is computing.
  bool IsLiveTickRunning() const { return state_.lookRunning; }
  // How many live looks have started: ticks that found one still under way are not counted.
  std::uint64_t LiveLooksStarted() const { return looksStarted_; }
  // True once every row of the last detail fill is in the two detail lists.
  bool DetailListsComplete() const { return !IsBusy() && detail_.Complete(); }
  CommandStates CurrentCommandStates() const { return CommandStatesFor(state_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Every control once, pane by pane, in the order they stack.
  std::vector<WindowControl> Controls();
  void PrepareControls();
  void ConnectActions();
  void ShowMaximisedAtStart();
  void Relayout();
  // The notices as the helper's state and the last look have them.
  void UpdatePrivilegeNotice();
  void ShowUnreadNamespaces(std::size_t count);
  void FitNotices();
  void StartUpdateCheck();
  void ApplyState();

  // The lists: a refresh or port search, the selection's lists, the live looks.
  ListRequest RefreshRequest() const;
  void SearchPort();
  void StartList(const ListRequest& request);
  void ShowList(LiveView live);
  void FollowSelection();
  void FillDetail(uint32_t pid, int row);
  void ShowFilledDetail(std::uint64_t generation, const ProcessRowIdentity& identity,
                        LiveDetail detail);
  void ToggleLive(bool on);
  void RunLiveSchedule();
  bool LiveLookMayStart() const;
  void StartLiveLook();
  void ShowLiveLook(LiveLook look, uint32_t watchedPid, std::uint64_t viewGeneration,
                    std::uint64_t detailGeneration);

  // The commands on a process row, a connection, the lists.
  WindowState::RowPick PickOf(int row) const;
  void PickRow(WindowState::RowPick pick);
  void OpenProcessMenu();
  void OpenConnectionMenu(const QPoint& position);
  void ShowPropertiesOfSelectedRow();
  // The file the commands act on: the right-clicked row's while its menu is open, else the
  // selected row's; nullptr for a row whose program file is unknown.
  const ProcessTarget* ChosenTarget() const;
  void KillChosenProcess();
  void KillProcess(uint32_t pid, int row);
  void FinishKill(int row);
  enum class OnlineLookup { kVirusTotal, kProcessLibrary, kGoogleSearch };
  void LookUpOnline(OnlineLookup lookup);
  std::shared_ptr<const OnlineLookupServices> LookupServices();
  void OpenProgramFolder();
  void ShowFileProperties();
  void ExportReport();
  void CloseChosenConnection();
  void RunAsAdministrator();
  void ShowErrorMessages(const std::vector<std::string>& messages);

  WindowPlatform platform_;
  std::shared_ptr<WindowLifeline> lifeline_;
  std::shared_ptr<InventoryServices> inventory_;
  LatestJobWorker detailWorker_{"kalvoran-detail"};
  // Live looks run one at a time, so this worker never drops one.
  LatestJobWorker liveWorker_{"kalvoran-live"};
  WindowState state_;
  // Counts every change that makes a pending result stale: a new selection, a list rebuilt,
  // a row removed.
  std::uint64_t listGeneration_ = 0;
  // Counts the refreshes and port searches: a live look taken before one describes the past.
  std::uint64_t viewGeneration_ = 0;
  std::uint64_t looksStarted_ = 0;

  // The panes, in the order they stack (later ones are drawn above earlier ones).
  BannerPane banner_;
  CommandBar commandBar_;
  ProcessPane processes_;
  DetailPane detail_;
  WindowActions actions_;
  LiveSchedule schedule_;
  // The row a context menu was opened on, while it is open: its commands act on that process
  // and its file even if the list is rebuilt meanwhile.
  struct MenuRow {
    ProcessRowIdentity identity;
    std::optional<ProcessTarget> target;
  };
  std::optional<MenuRow> menuRow_;
  LayoutMeasures measures_;
  ShadedBackground background_;
};

}  // namespace kalvoran
