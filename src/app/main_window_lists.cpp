#include <QApplication>

#include <utility>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/main_window.h"
#include "app/window_lifeline.h"
#include "inventory/port_search.h"
#include "sysutil/work_threads.h"

namespace kalvoran {

ListRequest MainWindow::RefreshRequest() const {
  ListRequest request;
  request.showAllProcesses = !actions_.showNetworkOnly->isChecked();
  return request;
}

void MainWindow::SearchPort() {
  const int port = ParsePortEntry(commandBar_.PortEntry());
  if (port == 0) {
    StartList(RefreshRequest());
    return;
  }
  ListRequest request;
  request.kind = ListRequest::Kind::kPortSearch;
  request.port = port;
  StartList(request);
}

void MainWindow::StartList(const ListRequest& request) {
  state_.activity = WindowState::Activity::kListing;
  state_.list = request;
  ApplyState();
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

void MainWindow::ShowList(LiveView live) {
  state_.activity = WindowState::Activity::kIdle;
  state_.rowPick = WindowState::RowPick::kAsListed;
  state_.connectionPick = WindowState::ConnectionPick::kNone;
  UpdatePrivilegeNotice();
  ++listGeneration_;
  const bool fromPortSearch = state_.list.kind == ListRequest::Kind::kPortSearch;
  InventoryView& view = live.view;
  if (view.failureMessage) {
    MessageBoxes::ShowError(this, QString::fromStdString(*view.failureMessage));
    state_.listedRows = 0;
    ApplyState();
    return;
  }
  ShowUnreadNamespaces(view.unreadNamespaces);
  if (live.selected) {
    detail_.Keep(view.processes.rows[static_cast<std::size_t>(view.processes.selectedRow)].pid,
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
  ApplyState();
}

void MainWindow::FollowSelection() {
  const int row = processes_.SelectedRow();
  const WindowState::RowPick pick = PickOf(row);
  PickRow(pick);
  if (pick != WindowState::RowPick::kNone) {
    FillDetail(processes_.RecordOf(row)->pid, row);
  } else if (row >= 0) {
    // A process that has ended shows no lists and offers no commands.
    ++listGeneration_;
    detail_.Show(NetActivity{});
    detail_.ForgetConnections();
  }
}

void MainWindow::FillDetail(uint32_t pid, int row) {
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

void MainWindow::ShowFilledDetail(std::uint64_t generation, const ProcessRowIdentity& identity,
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

void MainWindow::ToggleLive(bool on) {
  state_.live = on;
  schedule_.RememberOn(on);
  // The traffic cells are filled while the view is live; a snapshot spares the kernel the work.
  platform_.endpoints->WantByteCounts(on);
  RunLiveSchedule();
}

void MainWindow::RunLiveSchedule() {
  schedule_.Run(state_.live && !isMinimized());
}

bool MainWindow::LiveLookMayStart() const {
  // A look still under way makes this tick pass: ticks are skipped, never queued. The user's own
  // work (a refresh, a kill waiting, a menu or a dialog) is never disturbed either.
  return state_.live && !isMinimized() && inventory_ && !state_.lookRunning && !IsBusy() &&
         !state_.killPending && !state_.menuOpen && QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void MainWindow::StartLiveLook() {
  if (!LiveLookMayStart()) {
    return;
  }
  state_.lookRunning = true;
  ++looksStarted_;
  // The selected process's lists come along while they show it completely.
  std::optional<WatchedProcess> watched;
  const ProcessRecord* selected = processes_.RecordOf(processes_.SelectedRow());
  if (selected != nullptr && DetailListsComplete() && detail_.Pid() == selected->pid) {
    watched = WatchedProcess{selected->pid, selected->startTime};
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

void MainWindow::ShowLiveLook(LiveLook look, uint32_t watchedPid, std::uint64_t viewGeneration,
                              std::uint64_t detailGeneration) {
  state_.lookRunning = false;
  // A refresh or port search since the look began has replaced what it would update; a menu,
  // a dialog or a kill the user started meanwhile keeps the rows it acts on as they are.
  if (viewGeneration != viewGeneration_ || IsBusy() || state_.killPending || state_.menuOpen ||
      QApplication::activeModalWidget() != nullptr) {
    return;
  }
  InventoryView& view = look.live.view;
  if (view.failureMessage) {
    // The lists stay as they were; the next look tries again.
    return;
  }
  ShowUnreadNamespaces(view.unreadNamespaces);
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

}  // namespace kalvoran
