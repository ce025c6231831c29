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
#include "app/live_schedule.h"
#include "app/main_layout.h"
#include "app/process_pane.h"
#include "app/window_actions.h"
#include "app/window_lists.h"
#include "app/window_lookups.h"
#include "app/window_platform.h"
#include "app/window_state.h"
#include "controls/shaded_background.h"

namespace kalvoran {

class WindowLifeline;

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
  std::uint64_t LiveLooksStarted() const { return lists_.LiveLooksStarted(); }
  // True once every row of the last detail fill is in the two detail lists.
  bool DetailListsComplete() const { return lists_.DetailListsComplete(); }
  CommandStates CurrentCommandStates() const { return CommandStatesFor(state_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Every control once, pane by pane; they stack as the layout lists them.
  std::vector<WindowControl> Controls();
  void PrepareControls();
  void ConnectActions();
  void ShowMaximisedAtStart();
  void Relayout();
  // The notices as the helper's state and the last look have them.
  void UpdatePrivilegeNotice();
  void ShowUnreadNamespaces(std::size_t count);
  void FitNotices();
  void ApplyState();

  // The lists: what a refresh asks for, a port search, the live refresh's switch.
  ListRequest RefreshRequest() const;
  void SearchPort();
  void ToggleLive(bool on);
  void RunLiveSchedule();

  // The commands on a process row, a connection, the lists.
  void OpenProcessMenu();
  void OpenConnectionMenu(const QPoint& position);
  void ShowPropertiesOfSelectedRow();
  // The file the commands act on: the right-clicked row's while its menu is open, else the
  // selected row's; nullptr for a row whose program file is unknown.
  const ProcessTarget* ChosenTarget() const;
  void KillChosenProcess();
  void LookUpOnline(OnlineLookup lookup);
  void OpenProgramFolder();
  void ShowFileProperties();
  void CloseChosenConnection();
  void RunAsAdministrator();

  WindowPlatform platform_;
  std::shared_ptr<WindowLifeline> lifeline_;
  WindowState state_;
  // The panes.
  BannerPane banner_;
  CommandBar commandBar_;
  ProcessPane processes_;
  DetailPane detail_;
  WindowActions actions_;
  LiveSchedule schedule_;
  WindowLists lists_;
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
