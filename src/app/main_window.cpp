/*
 * Assembles the main window from its panes, connects the actions to their work, and keeps layout
 * and painting in step with the window's state. The constructor only stacks and connects; Start
 * then prepares and measures the controls, opens the lists and shows the window. While the
 * placement is kPreparing, Relayout does nothing, because its measures are not complete.
 * Afterwards each resize, and each notice that changes, goes through Relayout, which computes the
 * places from the measures and applies them to the panes' controls.
 */
#include "app/main_window.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/about_dlg.h"
#include "app/dialog_seams.h"
#include "app/shown_lists_export.h"
#include "app/start_geometry.h"
#include "app/window_lifeline.h"
#include "art/resource_art.h"
#include "build_settings.h"
#include "sysutil/privilege_notice.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

// How long a window manager that announced itself has to maximise the window once shown.
constexpr int kMaximiseWaitMilliseconds = 1500;

// Where a control stacks: as the layout lists them, the live controls after the port search.
std::size_t StackingPlace(const WindowControl& control) {
  // Doubling leaves a free number after each place. The port search button, index 8, gets 16, a
  // control without a place gets 17, and the check box, index 9, gets 18.
  const auto place = control.place.value_or(MainControl::kPortSearchButton);
  return 2 * static_cast<std::size_t>(place) + (control.place ? 0 : 1);
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// lifeline must therefore be declared before the detail pane and the lists that share it, and the
// command bar before the schedule that uses its interval box.
MainWindow::MainWindow(WindowPlatform platform, QWidget* parent)
    : QDialog(parent),
      platform_(std::move(platform)),
      lifeline_(std::make_shared<WindowLifeline>(this)),
      banner_(*this),
      commandBar_(*this),
      processes_(*this),
      detail_(*this, lifeline_),
      actions_(*this),
      schedule_(this, commandBar_.LiveIntervalBox()),
      lists_(*this, state_, processes_, detail_, lifeline_,
             {[this] { ApplyState(); }, [this] { UpdatePrivilegeNotice(); },
              [this](std::size_t count) { ShowUnreadNamespaces(count); }}) {
  setWindowTitle(QStringLiteral("Kalvoran - ") +
                 QString::fromUtf8(kMakerHost.data(), kMakerHost.size()));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  // The background covers the whole client area; nothing needs erasing before it is painted.
  setAttribute(Qt::WA_OpaquePaintEvent);

  std::vector<WindowControl> controls = Controls();
  // A stable sort, because controls without a place share one number and must keep their pane's
  // order.
  std::stable_sort(controls.begin(), controls.end(),
                   [](const WindowControl& a, const WindowControl& b) {
                     return StackingPlace(a) < StackingPlace(b);
                   });
  for (const WindowControl& control : controls) {
    control.widget->setObjectName(QString::fromLatin1(control.objectName));
    // raise() puts a widget above its siblings, so going through the sorted list leaves the last
    // control on top.
    control.widget->raise();
  }
  ConnectActions();
}

// The body runs before any member is destroyed, so the lifeline is cut while the panes and lists
// still exist.
MainWindow::~MainWindow() {
  // Workers may still be computing; from here on whatever they finish goes nowhere.
  lifeline_->Cut();
}

std::vector<WindowControl> MainWindow::Controls() {
  std::vector<WindowControl> controls = banner_.Controls();
  for (std::vector<WindowControl> pane :
       {commandBar_.Controls(), processes_.Controls(), detail_.Controls()}) {
    controls.insert(controls.end(), pane.begin(), pane.end());
  }
  return controls;
}

void MainWindow::ConnectActions() {
  connect(actions_.refresh, &QAction::triggered, this,
          [this] { lists_.StartList(RefreshRequest()); });
  // `triggered` comes from activating the action, not from setChecked, so setting the check mark
  // in code starts no list.
  connect(actions_.showNetworkOnly, &QAction::triggered, this,
          [this] { lists_.StartList(RefreshRequest()); });
  connect(actions_.portSearch, &QAction::triggered, this, &MainWindow::SearchPort);
  connect(actions_.kill, &QAction::triggered, this, &MainWindow::KillChosenProcess);
  connect(actions_.virusTotal, &QAction::triggered, this,
          [this] { LookUpOnline(OnlineLookup::kVirusTotal); });
  connect(actions_.processLibrary, &QAction::triggered, this,
          [this] { LookUpOnline(OnlineLookup::kProcessLibrary); });
  connect(actions_.googleSearch, &QAction::triggered, this,
          [this] { LookUpOnline(OnlineLookup::kGoogleSearch); });
  connect(actions_.openFolder, &QAction::triggered, this, &MainWindow::OpenProgramFolder);
  connect(actions_.fileProperties, &QAction::triggered, this, &MainWindow::ShowFileProperties);
  connect(actions_.exportReport, &QAction::triggered, this,
          [this] { ExportShownLists(*this, platform_, processes_, detail_); });
  connect(actions_.closeConnection, &QAction::triggered, this, &MainWindow::CloseChosenConnection);
  connect(actions_.about, &QAction::triggered, this, [this] {
    CAboutDlg about(this, platform_.shell.get());
    // exec() returns only once the dialog is closed, so the dialog can live on the stack.
    about.exec();
  });
  connect(actions_.runAsAdministrator, &QAction::triggered, this, &MainWindow::RunAsAdministrator);
  connect(&schedule_.Timer(), &QTimer::timeout, &lists_, &WindowLists::StartLiveLook);

  CEnhancedListCtrl& list = processes_.List();
  connect(&list, &CEnhancedListCtrl::itemSelectionChanged, &lists_, &WindowLists::FollowSelection);
  connect(&list, &QAbstractItemView::doubleClicked, this, &MainWindow::ShowPropertiesOfSelectedRow);
  connect(&list, &QWidget::customContextMenuRequested, this, &MainWindow::OpenProcessMenu);
  connect(&detail_.Connections(), &QWidget::customContextMenuRequested, this,
          &MainWindow::OpenConnectionMenu);
}

bool MainWindow::Start() {
  setWindowIcon(LoadIconResource(IDR_MAINFRAME));
  // The check is optional. When it reports a failure, Start returns false before any control is
  // prepared or the window shown.
  if (platform_.startupFailure) {
    if (const std::optional<std::string> failure = platform_.startupFailure()) {
      MessageBoxes::ShowError(nullptr, QString::fromStdString(*failure));
      return false;
    }
  }
  PrepareControls();
  const LocalHostIdentity localHost = GetLocalHostName(platform_.localHost);
  // Needs the live setting that PrepareControls has just loaded, and comes before the first list
  // is started so that its reading already follows the setting.
  platform_.endpoints->WantByteCounts(state_.live);
  lists_.Open(platform_, localHost);
  lists_.StartList(RefreshRequest());
  // Layout passes take effect from here on; this has to precede showing the window, whose resize
  // events call Relayout.
  state_.placement = WindowState::Placement::kPlaced;
  banner_.StartUpdateCheck(platform_.checkForUpdates, lifeline_);
  ShowMaximisedAtStart();
  return true;
}

void MainWindow::PrepareControls() {
  QFont dialogFont = font();
  dialogFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  dialogFont.setPointSize(8);
  setFont(dialogFont);

  // The drawn size of 647 by 429 units comes to 971 by 697 pixels: 647 * 6 / 4 = 970.5 and 429 *
  // 13 / 8 = 697.1, each rounded. It also becomes the minimum size below.
  const PixelSize client = MainTemplateClientSize();
  resize(client.width, client.height);
  for (const WindowControl& control : Controls()) {
    if (control.place) {
      const PixelRect rect = MainTemplateRect(*control.place);
      control.widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
    }
  }
  const QFont headerFont = DialogFont(12, QFont::DemiBold);
  banner_.Prepare(platform_.shell, *actions_.about, *actions_.runAsAdministrator);
  processes_.Prepare(headerFont,
                     platform_.buildIconIndex ? platform_.buildIconIndex() : DesktopIconIndex());
  detail_.Prepare(headerFont, platform_.reverseLookup);
  // Set before `toggled` is connected, so loading the setting does not run ToggleLive; the state
  // is therefore copied by hand on the next line.
  actions_.live->setChecked(schedule_.Load());
  state_.live = actions_.live->isChecked();
  connect(actions_.live, &QAction::toggled, this, &MainWindow::ToggleLive);
  commandBar_.Prepare(actions_);
  RunLiveSchedule();
  banner_.ShowPrivilegeNotice(PrivilegeNotice(platform_.seesEveryUsersProcesses));

  // Measured last, once the font, the template sizes and the notice's text are set, since the
  // sizes depend on them.
  commandBar_.Measure(measures_);
  measures_.smallBanner = banner_.SmallBannerSize();
  measures_.privilegeNotice = banner_.NoticeSize();
  setMinimumSize(client.width, client.height);
}

void MainWindow::ShowMaximisedAtStart() {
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
  // The waiting state is set only after this call, so a state change event sent during the call
  // itself is not taken for the manager's answer.
  showMaximized();
  // A manager that announced itself may still leave the window as it was; then the window
  // covers the screen by itself, unless the manager or the user changed its state meanwhile.
  state_.placement = WindowState::Placement::kAwaitingMaximise;
  // With the window as context, the timer's call is dropped if the window is destroyed first.
  QTimer::singleShot(kMaximiseWaitMilliseconds, this, [this, normal, available] {
    // The exchange ends the wait whatever the outcome. If changeEvent has already moved the
    // placement to kPlaced, the geometry is left alone.
    if (std::exchange(state_.placement, WindowState::Placement::kPlaced) ==
            WindowState::Placement::kAwaitingMaximise &&
        !ShownMaximised(isMaximized(), geometry(), normal)) {
      setGeometry(available);
    }
  });
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    if (state_.placement == WindowState::Placement::kAwaitingMaximise) {
      state_.placement = WindowState::Placement::kPlaced;
    }
    // Nobody watches a minimised window: no looks until it is back.
    RunLiveSchedule();
  }
  // Coming back to the front repaints everything, whatever was drawn over the window meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    repaint();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Relayout();
}

void MainWindow::Relayout() {
  // A minimised window keeps its last layout.
  if (state_.placement == WindowState::Placement::kPreparing || isMinimized()) {
    return;
  }
  // While this is set paintEvent draws nothing, so no half-moved layout is painted; the update()
  // at the end requests one full paint after the flag is cleared.
  state_.layingOut = true;
  const MainLayout layout = ComputeMainLayout(width(), height(), measures_);
  // A control the pass leaves out (the banner not used, a notice with nothing to say) is hidden.
  for (const WindowControl& control : Controls()) {
    // The live controls have no MainControl place; they are moved separately after the loop.
    if (!control.place) {
      continue;
    }
    const ControlPlacement& placement = layout.At(*control.place);
    if (!placement.placed) {
      control.widget->hide();
      continue;
    }
    if (placement.resized) {
      control.widget->setGeometry(placement.x, placement.y, placement.size.width,
                                  placement.size.height);
    } else {
      control.widget->move(placement.x, placement.y);
    }
    control.widget->show();
  }
  // The small banner is kept up to a width of 1285 pixels, half-way between 970 and 1600; from
  // 1286 the big one is shown.
  banner_.ShowBanner(layout.bigBanner, devicePixelRatioF());
  // The path column gets the width less 723, but at least 400: a 1920 pixel window gives 1197, and
  // one of 971 gives 400.
  processes_.List().SetColumnWidth(process_column::kPath, layout.processPathColumnWidth);
  commandBar_.LiveControls().move(layout.liveControls.x, layout.liveControls.y);
  commandBar_.LiveControls().show();
  state_.layingOut = false;
  update();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  if (state_.layingOut) {
    return;
  }
  QPainter painter(this);
  background_.Paint(painter, *this, event->region());
}

void MainWindow::UpdatePrivilegeNotice() {
  // The helper's state is asked for only when helper sources exist and the user does not already
  // see all processes. A new layout follows only if the banner returns true.
  if (platform_.helperSources && !platform_.seesEveryUsersProcesses &&
      banner_.ShowHelperState(platform_.helperSources->State())) {
    FitNotices();
  }
}

void MainWindow::ShowUnreadNamespaces(std::size_t count) {
  if (banner_.ShowUnreadNamespaces(count)) {
    FitNotices();
  }
}

// The size must be read before the layout, which derives the notice's left edge from its width. A
// width of 0 leaves the notice unplaced, and Relayout then hides it.
void MainWindow::FitNotices() {
  measures_.privilegeNotice = banner_.NoticeSize();
  Relayout();
}

// The commands' states are worked out afresh from the whole window state, so call this after
// changing state_ rather than switching single actions.
void MainWindow::ApplyState() {
  actions_.Apply(CommandStatesFor(state_));
}

}  // namespace kalvoran
