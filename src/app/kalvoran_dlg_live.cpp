#include <QApplication>
#include <QHBoxLayout>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/kalvoran_dlg.h"
#include "app/window_lifeline.h"
#include "platform/linux/heap_reuse.h"
#include "sysutil/work_threads.h"

namespace kalvoran {
namespace {

struct LiveInterval {
  const char* text;
  int milliseconds;
};

constexpr std::array<LiveInterval, 7> kLiveIntervals = {{
    {"1/16 s", 62},
    {"1/8 s", 125},
    {"1/4 s", 250},
    {"1/2 s", 500},
    {"1 s", 1000},
    {"2 s", 2000},
    {"5 s", 5000},
}};
constexpr int kDefaultLiveInterval = 1000;

const QString kLiveOnKey = QStringLiteral("live/on");
const QString kLiveIntervalKey = QStringLiteral("live/intervalMilliseconds");

QSettings WindowSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kalvoran"),
                   QStringLiteral("kalvoran"));
}

int IntervalIndexFor(int milliseconds) {
  std::size_t nearest = 0;
  for (std::size_t index = 1; index < kLiveIntervals.size(); ++index) {
    if (std::abs(kLiveIntervals[index].milliseconds - milliseconds) <
        std::abs(kLiveIntervals[nearest].milliseconds - milliseconds)) {
      nearest = index;
    }
  }
  return static_cast<int>(nearest);
}

}  // namespace

// One live look as its worker hands it back.
struct CKalvoranDlg::LiveTick {
  LiveView live;
  std::optional<LiveDetail> detail;
  uint32_t detailPid = 0;
  std::uint64_t viewGeneration = 0;
  std::uint64_t detailGeneration = 0;
};

void CKalvoranDlg::InitLiveControls() {
  LiveButton.setText(QStringLiteral("&Live"));
  LiveButton.setCheckable(true);
  LiveButton.setToolTip(
      QStringLiteral("Refresh the lists by themselves at the interval beside (Pause key)"));
  for (const LiveInterval& interval : kLiveIntervals) {
    LiveIntervalBox.addItem(QString::fromLatin1(interval.text), interval.milliseconds);
  }
  LiveIntervalBox.setToolTip(QStringLiteral("How often the lists refresh themselves"));
  auto* layout = new QHBoxLayout(&LiveControls);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(&LiveButton);
  layout->addWidget(&LiveIntervalBox);
  LiveControls.resize(LiveControls.sizeHint());

  auto* pause = new QShortcut(QKeySequence(Qt::Key_Pause), this);
  connect(pause, &QShortcut::activated, &LiveButton, &QToolButton::toggle);
  LiveTimer.setObjectName(QStringLiteral("IDC_LIVE_TIMER"));
  LiveTimer.setTimerType(Qt::CoarseTimer);
  connect(&LiveTimer, &QTimer::timeout, this, &CKalvoranDlg::OnAutoRefreshTick);
  LoadLiveSettings();
  connect(&LiveButton, &QToolButton::toggled, this, &CKalvoranDlg::OnLiveToggled);
  connect(&LiveIntervalBox, &QComboBox::currentIndexChanged, this,
          &CKalvoranDlg::OnLiveIntervalChosen);
}

void CKalvoranDlg::LoadLiveSettings() {
  const QSettings settings = WindowSettings();
  const int milliseconds = settings.value(kLiveIntervalKey, kDefaultLiveInterval).toInt();
  LiveIntervalBox.setCurrentIndex(IntervalIndexFor(milliseconds));
  LiveTimer.setInterval(LiveIntervalBox.currentData().toInt());
  LiveButton.setChecked(settings.value(kLiveOnKey, false).toBool());
  UpdateLiveTimer();
}

void CKalvoranDlg::OnLiveToggled(bool on) {
  WindowSettings().setValue(kLiveOnKey, on);
  // The traffic cells are filled while the view is live; a snapshot spares the kernel the work.
  platform_.endpoints->WantByteCounts(on);
  UpdateLiveTimer();
}

void CKalvoranDlg::OnLiveIntervalChosen(int index) {
  if (index < 0) {
    return;
  }
  const int milliseconds = LiveIntervalBox.itemData(index).toInt();
  WindowSettings().setValue(kLiveIntervalKey, milliseconds);
  LiveTimer.setInterval(milliseconds);
}

void CKalvoranDlg::UpdateLiveTimer() {
  if (LiveButton.isChecked() && !isMinimized()) {
    if (!LiveTimer.isActive()) {
      KeepFreedMemoryForTheNextLook();
      LiveTimer.start();
    }
  } else {
    LiveTimer.stop();
  }
}

bool CKalvoranDlg::LiveTickMayStart() const {
  // A look still under way makes this tick pass: ticks are skipped, never queued. The user's own
  // work (a refresh, a kill waiting, a menu or a dialog) is never disturbed either.
  return LiveButton.isChecked() && !isMinimized() && inventory_ && !liveTickRunning_ && !busy_ &&
         !killPending_ && !contextMenuOpen_ && QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void CKalvoranDlg::OnAutoRefreshTick() {
  if (!LiveTickMayStart()) {
    return;
  }
  liveTickRunning_ = true;
  ++liveLooksStarted_;
  LiveTick tick;
  tick.viewGeneration = viewGeneration_;
  tick.detailGeneration = listGeneration_;
  // The selected process's lists come along while they show it completely.
  const ProcessRecord* selected = ProcessRecordOf(ProcessList.GetSelectedRow());
  const bool withDetail =
      selected != nullptr && DetailListsComplete() && detailPid_ == selected->facts.pid;
  const uint64_t selectedStart = withDetail ? selected->facts.startTime.value_or(0) : 0;
  if (withDetail) {
    tick.detailPid = detailPid_;
  }
  // One long-lived worker for every look: a thread a second would cost its start and an arena.
  liveWorker_.Submit([inventory = inventory_, lifeline = lifeline_,
                      fromPortSearch = liveFromPortSearch_, port = livePort_,
                      showAll = ShowAllProcesses, withDetail, selectedStart, tick = std::move(tick),
                      this]() mutable {
    // Nobody waits for a look: on this thread alone it costs the least CPU.
    const KeepWorkOnThisThread background;
    tick.live = TakeLiveView(*inventory, [&] {
      return fromPortSearch ? inventory->inventory.ProcessesUsingPort(port)
                            : inventory->inventory.RefreshProcessList(showAll);
    });
    if (withDetail) {
      // Only while the same process runs: a new one under its id has none of its sockets.
      std::vector<ProcessRow>& rows = tick.live.view.processes.rows;
      std::size_t same = 0;
      while (same < rows.size() && (rows[same].facts.pid != tick.detailPid ||
                                    rows[same].facts.startTime.value_or(0) != selectedStart)) {
        ++same;
      }
      if (same < rows.size() &&
          static_cast<std::size_t>(tick.live.view.processes.selectedRow) == same) {
        // The look filled the lists of its own selected row already: the system process's,
        // which is the one users watch most and often holds many thousand rows.
        CompleteSelectedDetail(tick.live);
        tick.detail = std::move(tick.live.selected);
        ApplyNetActivityCounts(tick.detail->activity, rows[same]);
      } else if (same < rows.size()) {
        // From the tables the look just read: a second dump would double the kernel's work.
        tick.detail = DetailFromView(tick.live, tick.detailPid, inventory->inventory.Local());
        ApplyNetActivityCounts(tick.detail->activity, rows[same]);
      } else {
        tick.detail = LiveDetail{};
      }
    }
    if (tick.detail) {
      KeepOnlyRecords(*tick.detail);
    }
    // The window needs only the records; freeing the rest is the worker's part too.
    tick.live.view.detail = NetActivity{};
    MakeProcessRecordsOf(tick.live);
    KeepOnlyRows(tick.live);
    lifeline->Post([this, tick = std::move(tick)]() mutable { ApplyLiveTick(std::move(tick)); });
  });
}

void CKalvoranDlg::ApplyLiveTick(LiveTick tick) {
  liveTickRunning_ = false;
  // A refresh or port search since the look began has replaced what it would update; a menu,
  // a dialog or a kill the user started meanwhile keeps the rows it acts on as they are.
  if (tick.viewGeneration != viewGeneration_ || busy_ || killPending_ || contextMenuOpen_ ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  InventoryView& view = tick.live.view;
  if (view.failureMessage) {
    // The lists stay as they were; the next look tries again.
    return;
  }
  ShowUnreadNamespaces(view.unreadNamespaces);
  // Rows of ended processes, kept a moment in red, offer no command, so they need no target.
  const std::vector<RecordPtr>& records = tick.live.processRecords;

  const int selectedBefore = ProcessList.GetSelectedRow();
  const QPersistentModelIndex selectedHandle =
      selectedBefore >= 0 ? ProcessList.RowHandle(selectedBefore) : QPersistentModelIndex();
  {
    const QSignalBlocker quiet(ProcessList);
    liveProcesses_.Merge(
        records, [&](std::size_t row) { return IconForRow(FactsOf(*records[row])); },
        LiveColorsOf(ProcessList));
  }

  if (selectedBefore >= 0 && !selectedHandle.isValid()) {
    // The selected process has gone, and its red row with it.
    ++listGeneration_;
    PortsList.DeleteAllItems();
    ConnectionsList.DeleteAllItems();
    pendingDetail_ = PendingDetail{};
    livePorts_.Forget();
    liveConnections_.Forget();
    detailConnections_.clear();
    ApplyCommandStates(CommandStatesAfterSelection(CurrentCommandStates(), false, {}));
    return;
  }
  const int selected = ProcessList.GetSelectedRow();
  if (selected >= 0 && IsClosedProcessRow(selected)) {
    // Nothing can be done to a process that has ended.
    ApplyCommandStates(CommandStatesAfterSelection(CurrentCommandStates(), false, {}));
  }
  if (tick.detail && tick.detailGeneration == listGeneration_ && DetailListsComplete()) {
    MergeLiveDetail(tick.detailPid, std::move(*tick.detail));
  }
}

void CKalvoranDlg::MergeLiveDetail(uint32_t pid, LiveDetail detail) {
  NetActivity& activity = detail.activity;
  if (!activity.completed) {
    return;
  }
  PrepareDetail(pid, detail);
  std::vector<RecordPtr> ports = std::move(detail.portRecords);
  std::vector<RecordPtr> connections = std::move(detail.connectionRecords);
  livePorts_.Merge(
      ports, [this](std::size_t) { return PortsImages; }, LiveColorsOf(PortsList));
  const std::vector<std::size_t> added = liveConnections_.Merge(
      connections, [this](std::size_t) { return ConnectionsImages; },
      LiveColorsOf(ConnectionsList));
  // Names are looked up for the connections that just came; the others keep theirs.
  if (resolver_) {
    std::set<IpAddress> asked;
    for (const std::size_t row : added) {
      const auto* record = dynamic_cast<const ConnectionRecord*>(connections[row].get());
      if (record == nullptr) {
        continue;
      }
      const IpAddress address = RemoteAddressOf(record->ends);
      const auto lookup =
          std::find_if(activity.lookupAddresses.begin(), activity.lookupAddresses.end(),
                       [&address](const HostLookup& wanted) { return wanted.address == address; });
      if (lookup != activity.lookupAddresses.end() && asked.insert(address).second) {
        RequestHostName(*lookup);
      }
    }
  }
}

void CKalvoranDlg::PrepareDetail(uint32_t pid, LiveDetail& detail) {
  detailPid_ = pid;
  detailConnections_ = std::move(detail.connections);
}

void CKalvoranDlg::ForgetLiveMarks() {
  liveProcesses_.Forget();
  livePorts_.Forget();
  liveConnections_.Forget();
}

LiveRowColors CKalvoranDlg::LiveColorsOf(const CEnhancedListCtrl& list) const {
  return LiveRowColorsFor(list.palette().color(QPalette::Base));
}

bool CKalvoranDlg::IsClosedProcessRow(int row) const {
  return liveProcesses_.IsClosed(row);
}

void CKalvoranDlg::OnNMRClickListConnections(const QPoint& position) {
  const int row = ConnectionsList.indexAt(position).row();
  const auto* record = RecordOf<ConnectionRecord>(ConnectionsList, row);
  if (record == nullptr) {
    return;
  }
  contextConnectionKey_ = ConnectionTrafficKey(record->ends);
  QString why;
  bool enabled = false;
  if (!platform_.closer) {
    why = QStringLiteral("Closing connections is not available here.");
  } else if (const std::string missing = MissingAbilityText(platform_.closer->Probe());
             !missing.empty()) {
    why = QString::fromStdString(missing);
  } else if (liveConnections_.IsClosed(row) ||
             FindConnection(detailConnections_, contextConnectionKey_) ==
                 detailConnections_.end()) {
    why = QStringLiteral("This connection has already closed.");
  } else {
    enabled = true;
  }
  CloseConnectionAction->setEnabled(enabled);
  CloseConnectionAction->setToolTip(enabled ? QStringLiteral("Close this connection only") : why);
  contextMenuOpen_ = true;
  PopupMenus::Exec(ConnectionMenu, ConnectionsList.viewport()->mapToGlobal(position));
  contextMenuOpen_ = false;
}

void CKalvoranDlg::OnMenuCloseConnection() {
  const auto found = FindConnection(detailConnections_, contextConnectionKey_);
  if (!platform_.closer || found == detailConnections_.end()) {
    return;
  }
  if (const std::optional<CloseFailure> failure = platform_.closer->Close(*found)) {
    MessageBoxes::ShowError(this, QString::fromStdString(CloseFailureText(*failure)));
    return;
  }
  detailConnections_.erase(found);
}

}  // namespace kalvoran
