#include "app/window_lists.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/window_lifeline.h"
#include "sysutil/work_threads.h"

namespace kalvoran {
namespace {

// How long the row of a process being killed shows red before it goes.
constexpr int kKillMarkMilliseconds = 100;

// What the user is told when a kill did not end a running process; empty when the system
// refused (the row going back to its colours says that much) or when the process ended.
QString KillOutcomeText(KillOutcome outcome) {
  switch (outcome) {
    case KillOutcome::kHadEnded:
      return QStringLiteral(
          "The process had already ended; only its entry is left until its parent collects "
          "it.\nThere was nothing to kill.");
    case KillOutcome::kStillRunning:
      return QStringLiteral(
          "The process was sent the kill signal but has not ended yet.\nIt may be waiting on "
          "a device or a file system, and ends once the system lets it.");
    case KillOutcome::kProtected:
      return QStringLiteral(
          "Kalvoran does not kill the system's first process or itself.\nEnding the first "
          "process would stop the whole system; to end Kalvoran, close its window.");
    case KillOutcome::kEnded:
    case KillOutcome::kFailed:
      break;
  }
  return {};
}

}  // namespace

WindowLists::WindowLists(QWidget& window, WindowState& state, ProcessPane& processes,
                         DetailPane& detail, std::shared_ptr<WindowLifeline> lifeline, Hooks hooks)
    : window_(window),
      state_(state),
      processes_(processes),
      detail_(detail),
      lifeline_(std::move(lifeline)),
      hooks_(std::move(hooks)) {}

void WindowLists::Open(const WindowPlatform& platform, const LocalHostIdentity& localHost) {
  inventory_ =
      std::make_shared<InventoryServices>(platform.endpoints, platform.processes, localHost);
}

bool WindowLists::DetailListsComplete() const {
  return state_.activity == WindowState::Activity::kIdle && detail_.Complete();
}

void WindowLists::ShowErrorMessages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    MessageBoxes::ShowError(&window_, QString::fromStdString(message));
  }
}

void WindowLists::StartList(const ListRequest& request) {
  state_.activity = WindowState::Activity::kListing;
  state_.list = request;
  hooks_.stateChanged();
  RunDetached([inventory = inventory_, lifeline = lifeline_, request, this] {
    LiveView view = TakeListView(*inventory, request);
    lifeline->Post([this, view = std::move(view)]() mutable { ShowList(std::move(view)); });
  });
  // The worker is on its way meanwhile; its result can only arrive once this handler is done.
  ++listGeneration_;
  ++viewGeneration_;
  processes_.Clear();
  detail_.Clear();
}

void WindowLists::ShowList(LiveView live) {
  state_.activity = WindowState::Activity::kIdle;
  state_.rowPick = WindowState::RowPick::kAsListed;
  state_.connectionPick = WindowState::ConnectionPick::kNone;
  hooks_.listed();
  ++listGeneration_;
  const bool fromPortSearch = state_.list.kind == ListRequest::Kind::kPortSearch;
  InventoryView& view = live.view;
  if (view.failureMessage) {
    MessageBoxes::ShowError(&window_, QString::fromStdString(*view.failureMessage));
    state_.listedRows = 0;
    hooks_.stateChanged();
    return;
  }
  hooks_.unreadNamespaces(view.unreadNamespaces);
  if (live.selected) {
    detail_.Keep(
        view.processes.rows[static_cast<std::size_t>(view.processes.selectedRow)].facts.pid,
        *live.selected);
  }
  const int rows = processes_.Show(live.processRecords, !fromPortSearch);
  // A search without result leaves the detail lists empty; a refresh always shows what the
  // system process holds.
  if (!fromPortSearch || rows > 0) {
    if (live.selected) {
      LiveDetail& detail = *live.selected;
      ShowErrorMessages(detail.activity.messages);
      detail_.Show(detail.activity, std::move(detail.portRecords),
                   std::move(detail.connectionRecords));
    } else {
      ShowErrorMessages(view.detail.messages);
      detail_.Show(view.detail);
    }
  }
  if (view.processes.selectedRow >= 0 && view.processes.selectedRow < rows) {
    processes_.Select(view.processes.selectedRow, false);
  }
  state_.listedRows = rows;
  hooks_.stateChanged();
}

void WindowLists::FollowSelection() {
  const int row = processes_.SelectedRow();
  const WindowState::RowPick pick = PickOf(row);
  PickRow(pick);
  if (pick != WindowState::RowPick::kNone) {
    FillDetail(processes_.RecordOf(row)->facts.pid, row);
  } else if (row >= 0) {
    // A process that has ended shows no lists and offers no commands.
    ++listGeneration_;
    detail_.Show(NetActivity{});
    detail_.ForgetConnections();
  }
}

void WindowLists::FillDetail(uint32_t pid, int row) {
  const std::uint64_t generation = ++listGeneration_;
  detail_.AwaitFill();
  // A header click may sort the list before the counts come back.
  ProcessRowIdentity identity = processes_.Identify(row, pid);
  detailWorker_.Submit([inventory = inventory_, lifeline = lifeline_, pid, generation,
                        identity = std::move(identity), this] {
    LiveDetail detail = FillLiveDetail(*inventory, pid);
    lifeline->Post([this, generation, identity, detail = std::move(detail)]() mutable {
      ShowFilledDetail(generation, identity, std::move(detail));
    });
  });
}

void WindowLists::ShowFilledDetail(std::uint64_t generation, const ProcessRowIdentity& identity,
                                   LiveDetail detail) {
  // A newer selection, a rebuilt list or a removed row makes this result describe the past.
  if (generation != listGeneration_) {
    return;
  }
  detail_.Keep(identity.pid, detail);
  processes_.ShowCounts(processes_.CurrentRowOf(identity), detail.activity);
  ShowErrorMessages(detail.activity.messages);
  detail_.Show(detail.activity, std::move(detail.portRecords), std::move(detail.connectionRecords));
}

bool WindowLists::LiveLookMayStart() const {
  // A look still under way makes this tick pass: ticks are skipped, never queued. The user's own
  // work (a refresh, a kill waiting, a menu or a dialog) is never disturbed either.
  return state_.live && !window_.isMinimized() && inventory_ && !state_.lookRunning &&
         state_.activity == WindowState::Activity::kIdle && !state_.killPending &&
         !state_.menuOpen && QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void WindowLists::StartLiveLook() {
  if (!LiveLookMayStart()) {
    return;
  }
  state_.lookRunning = true;
  ++looksStarted_;
  // The selected process's lists come along while they show it completely.
  std::optional<WatchedProcess> watched;
  const ProcessRecord* selected = processes_.RecordOf(processes_.SelectedRow());
  if (selected != nullptr && DetailListsComplete() && detail_.Pid() == selected->facts.pid) {
    watched = WatchedProcess{selected->facts.pid, selected->facts.startTime.value_or(0)};
  }
  // One long-lived worker for every look: a thread a second would cost its start and an arena.
  liveWorker_.Submit([inventory = inventory_, lifeline = lifeline_, request = state_.list, watched,
                      viewGeneration = viewGeneration_, detailGeneration = listGeneration_, this] {
    // Nobody waits for a look: on this thread alone it costs the least CPU.
    const KeepWorkOnThisThread background;
    LiveLook look = TakeLiveLook(*inventory, request, watched);
    lifeline->Post([this, look = std::move(look), pid = watched ? watched->pid : 0, viewGeneration,
                    detailGeneration]() mutable {
      ShowLiveLook(std::move(look), pid, viewGeneration, detailGeneration);
    });
  });
}

void WindowLists::ShowLiveLook(LiveLook look, uint32_t watchedPid, std::uint64_t viewGeneration,
                               std::uint64_t detailGeneration) {
  state_.lookRunning = false;
  // A refresh or port search since the look began has replaced what it would update; a menu,
  // a dialog or a kill the user started meanwhile keeps the rows it acts on as they are.
  if (viewGeneration != viewGeneration_ || state_.activity != WindowState::Activity::kIdle ||
      state_.killPending || state_.menuOpen || QApplication::activeModalWidget() != nullptr) {
    return;
  }
  InventoryView& view = look.live.view;
  if (view.failureMessage) {
    // The lists stay as they were; the next look tries again.
    return;
  }
  hooks_.unreadNamespaces(view.unreadNamespaces);
  const int selectedBefore = processes_.SelectedRow();
  const QPersistentModelIndex selectedHandle =
      selectedBefore >= 0 ? processes_.List().RowHandle(selectedBefore) : QPersistentModelIndex();
  // Rows of ended processes, kept a moment in red, offer no command, so they need no target.
  processes_.Merge(look.live.processRecords);
  if (selectedBefore >= 0 && !selectedHandle.isValid()) {
    // The selected process has gone, and its red row with it.
    ++listGeneration_;
    detail_.Clear();
    detail_.ForgetConnections();
    PickRow(WindowState::RowPick::kNone);
    return;
  }
  const int selected = processes_.SelectedRow();
  if (selected >= 0 && processes_.IsClosed(selected)) {
    // Nothing can be done to a process that has ended.
    PickRow(WindowState::RowPick::kNone);
  }
  if (look.detail && detailGeneration == listGeneration_ && DetailListsComplete()) {
    detail_.Merge(watchedPid, std::move(*look.detail));
  }
}

WindowState::RowPick WindowLists::PickOf(int row) const {
  if (processes_.RecordOf(row) == nullptr || processes_.IsClosed(row)) {
    return WindowState::RowPick::kNone;
  }
  return processes_.ProgramPathOf(row).empty() ? WindowState::RowPick::kWithoutFile
                                               : WindowState::RowPick::kWithFile;
}

void WindowLists::PickRow(WindowState::RowPick pick) {
  state_.rowPick = pick;
  hooks_.stateChanged();
}

void WindowLists::Kill(uint32_t pid, int row, ProcessTerminator* terminator) {
  if (state_.killPending ||
      !MessageBoxes::AskYesNo(
          &window_, QStringLiteral("Are you sure you want to Kill the selected Process?"))) {
    return;
  }
  std::shared_ptr<TerminationHandle> handle;
  if (terminator != nullptr) {
    handle = terminator->OpenProcessForTermination(pid);
  }
  if (!handle) {
    return;
  }
  const ProcessPane::SavedColors saved = processes_.MarkKilling(row);
  // The row loses its selection as the user sees it go; the detail lists stay until it is gone.
  processes_.ClearSelectionQuietly();
  state_.killPending = true;
  PickRow(WindowState::RowPick::kNone);
  // The red row stays on screen while the window goes on taking events; the process is ended
  // through the handle taken above, so it cannot be another process that got the same id since.
  // A header click meanwhile moves the row, so it is found again by identity, not by index.
  const ProcessRowIdentity identity = processes_.Identify(row, pid);
  QTimer::singleShot(kKillMarkMilliseconds, this, [=, this] {
    state_.killPending = false;
    const KillOutcome outcome = handle->Terminate();
    const int current = processes_.CurrentRowOf(identity);
    if (current >= 0 && outcome == KillOutcome::kEnded) {
      FinishKill(current);
      return;
    }
    if (current >= 0) {
      processes_.Unmark(current, saved);
      processes_.Select(current, false);
      PickRow(PickOf(current));
    }
    if (const QString text = KillOutcomeText(outcome); !text.isEmpty()) {
      MessageBoxes::ShowError(&window_, text);
    }
  });
}

void WindowLists::FinishKill(int row) {
  ++listGeneration_;
  processes_.Remove(row);
  detail_.Clear();
  const int count = processes_.List().GetItemCount();
  if (count == 0) {
    PickRow(WindowState::RowPick::kNone);
    return;
  }
  processes_.Select(std::min(row, count - 1), true);
}

}  // namespace kalvoran
