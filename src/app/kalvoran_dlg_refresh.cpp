/*
 * Fills the window's three lists from background work and keeps late results out. A refresh or
 * port search takes a LiveView on a detached thread and posts it to ApplyInventoryView; selecting
 * a process row submits a detail job whose result comes back through OnNetActivityFilled. Both
 * paths end in ShowNetActivity, which asks for host names and appends the rows in steps. The
 * shared stamp is listGeneration_: it rises when lists are cleared, rebuilt or given a new
 * selection, and a detail result or append step with an older value does nothing.
 */
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QTimer>

#include <unordered_map>
#include <utility>

#include "app/dialog_seams.h"
#include "app/inventory_services.h"
#include "app/kalvoran_dlg.h"
#include "app/window_lifeline.h"
#include "inventory/port_search.h"

namespace kalvoran {
namespace {

// Rows one step adds to the detail lists: a few milliseconds of work on the window's thread.
constexpr std::size_t kDetailRowsPerStep = 500;

QString Text(const std::string& bytes) {
  return QString::fromStdString(bytes);
}

}  // namespace

void CKalvoranDlg::OnBnClickedButtonRefresh() {
  // The box narrows the list, so its state is inverted: checked gives showAllProcesses = false.
  StartRefresh(!ShowNetProcessCheck.isChecked());
}

void CKalvoranDlg::OnBnClickedCheckShowNetProcess() {
  StartRefresh(!ShowNetProcessCheck.isChecked());
}

void CKalvoranDlg::OnBnClickedButtonPortSearch() {
  const std::string entry = PortEdit.text().left(1023).toStdString();
  SearchPort = ParsePortEntry(entry);
  // Zero counts as no port: the click then acts as an ordinary refresh that follows the check box.
  if (SearchPort == 0) {
    StartRefresh(!ShowNetProcessCheck.isChecked());
    return;
  }
  StartPortSearch(SearchPort);
}

void CKalvoranDlg::StartRefresh(bool showAllProcesses) {
  ApplyCommandStates(BusyCommandStates());
  ShowAllProcesses = showAllProcesses;
  liveFromPortSearch_ = false;
  busy_ = true;
  RunDetached([inventory = inventory_, lifeline = lifeline_, showAllProcesses, this] {
    LiveView view = TakeLiveView(
        *inventory, [&] { return inventory->inventory.RefreshProcessList(showAllProcesses); });
    CompleteSelectedDetail(view);
    MakeProcessRecordsOf(view);
    KeepOnlyRows(view);
    // The view is moved into the post, so its rows are not copied on the way to the window's
    // thread.
    lifeline->Post(
        [this, view = std::move(view)]() mutable { ApplyInventoryView(std::move(view), false); });
  });
  // The worker is on its way meanwhile; its result can only arrive once this handler is done.
  ClearAllLists();
}

void CKalvoranDlg::StartPortSearch(int port) {
  ApplyCommandStates(BusyCommandStates());
  liveFromPortSearch_ = true;
  // StartRefresh leaves this value alone, so it describes the list only while liveFromPortSearch_
  // is true.
  livePort_ = port;
  busy_ = true;
  RunDetached([inventory = inventory_, lifeline = lifeline_, port, this] {
    LiveView view =
        TakeLiveView(*inventory, [&] { return inventory->inventory.ProcessesUsingPort(port); });
    CompleteSelectedDetail(view);
    MakeProcessRecordsOf(view);
    KeepOnlyRows(view);
    lifeline->Post(
        [this, view = std::move(view)]() mutable { ApplyInventoryView(std::move(view), true); });
  });
  ClearAllLists();
}

void CKalvoranDlg::ClearAllLists() {
  // Raising the stamp turns away detail results and append steps meant for the rows about to go.
  ++listGeneration_;
  ++viewGeneration_;
  ForgetLiveMarks();
  pendingDetail_ = PendingDetail{};
  // Emptying the list can change the selection; with signals blocked that does not start a detail
  // fill for a row that is going away.
  const QSignalBlocker quiet(ProcessList);
  ProcessList.DeleteAllItems();
  PortsList.DeleteAllItems();
  ConnectionsList.DeleteAllItems();
}

void CKalvoranDlg::ApplyInventoryView(LiveView live, bool fromPortSearch) {
  busy_ = false;
  UpdatePrivilegeNotice();
  // ClearAllLists raised this when the worker was started. Raising it again turns away whatever
  // was begun between then and now.
  ++listGeneration_;
  InventoryView& view = live.view;
  // After a failure no rows are added, and the commands get the states that belong to zero rows.
  if (view.failureMessage) {
    MessageBoxes::ShowError(this, Text(*view.failureMessage));
    ApplyCommandStates(fromPortSearch ? CommandStatesAfterPortSearch(0)
                                      : CommandStatesAfterRefresh(0));
    return;
  }
  ShowUnreadNamespaces(view.unreadNamespaces);
  const std::vector<RecordPtr>& records = live.processRecords;
  // A filled live.selected presupposes a selectedRow of 0 or more, because that number indexes the
  // rows directly.
  if (live.selected) {
    PrepareDetail(
        view.processes.rows[static_cast<std::size_t>(view.processes.selectedRow)].facts.pid,
        *live.selected);
  }
  // Signals stay blocked through filling, sorting and selecting, so the selection made below does
  // not request a detail that this view already brings.
  QSignalBlocker quiet(ProcessList);
  AppendRecords(ProcessList, records, 0, records.size(),
                [&](std::size_t row) { return IconForRow(FactsOf(*records[row])); });
  if (!fromPortSearch) {
    // The rows come in name order; sorting them once more also sets the shared direction to
    // ascending, so the next header click sorts descending, whatever was clicked before.
    ProcessList.SortByFirstColumn();
    ProcessList.SetSortIndicator(process_column::kName, true);
  }
  const int rows = ProcessList.GetItemCount();
  // A search without result leaves the detail lists empty; a refresh always shows what the
  // system process holds.
  if (!fromPortSearch || rows > 0) {
    if (live.selected) {
      // Here the records were already made and are only moved; in the other branch ShowNetActivity
      // has to build them from the activity on this thread.
      LiveDetail& detail = *live.selected;
      ShowErrorMessages(detail.activity.messages);
      ShowNetActivity(detail.activity, std::move(detail.portRecords),
                      std::move(detail.connectionRecords));
    } else {
      ShowErrorMessages(view.detail.messages);
      ShowNetActivity(view.detail);
    }
  }
  // The number counts in the view's order, which matches the list as long as the sort above leaves
  // the rows where they were. A negative value selects nothing.
  if (view.processes.selectedRow >= 0 && view.processes.selectedRow < rows) {
    SelectProcessRow(view.processes.selectedRow, false);
  }
  quiet.unblock();
  ApplyCommandStates(fromPortSearch ? CommandStatesAfterPortSearch(rows)
                                    : CommandStatesAfterRefresh(rows));
}

// Icons are cached under the string that ProcessIconFor returns, so each is loaded once. A leading
// slash marks a file: "/opt/tool/icon.png" is read from disk, while "utilities-terminal" is looked
// up in the icon theme. When Qt returns a null icon, the default is cached in its place, so the
// failed lookup is not repeated for the next row.
QIcon CKalvoranDlg::IconForRow(const ProcessFacts& row) {
  const std::optional<std::string> icon = ProcessIconFor(row, IconIndex);
  if (!icon) {
    return DefaultProcessIcon;
  }
  auto cached = ProcessImages.find(*icon);
  if (cached == ProcessImages.end()) {
    const QString name = Text(*icon);
    QIcon loaded = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
    cached = ProcessImages.emplace(*icon, loaded.isNull() ? DefaultProcessIcon : loaded).first;
  }
  return cached->second;
}

void CKalvoranDlg::ShowNetActivity(const NetActivity& activity) {
  ShowNetActivity(activity, MakePortRecords(activity.ports),
                  MakeConnectionRecords(activity.connections));
}

// Callers raise listGeneration_ before they come here or have checked that it is still current,
// because the value found here becomes the stamp of the new fill. An activity that is not
// completed only empties the lists.
void CKalvoranDlg::ShowNetActivity(const NetActivity& activity, std::vector<RecordPtr> ports,
                                   std::vector<RecordPtr> connections) {
  PortsList.DeleteAllItems();
  ConnectionsList.DeleteAllItems();
  livePorts_.Forget();
  liveConnections_.Forget();
  // Records of the previous fill that still wait must go along with the lists, or the next step
  // would append them to the new rows.
  pendingDetail_ = PendingDetail{};
  if (!activity.completed) {
    return;
  }
  pendingDetail_.generation = listGeneration_;
  ConnectionsList.SetColumnWidth(connection_column::kRemoteHostName, activity.remoteHostNameWidth);
  const QFontMetrics metrics(ConnectionsList.font());
  const auto textWidth = [&metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };
  // The width is worked out from all connections at once, so it already suits the rows that later
  // steps add.
  for (const int column : {connection_column::kLocalHost, connection_column::kRemoteHostIp}) {
    ConnectionsList.SetColumnWidth(column,
                                   AddressColumnWidth(activity.connections, column, textWidth));
  }
  // Answers come back as posts. By the time one is handled, the records wait in pendingDetail_ or
  // are in the list, and ShowResolvedNames looks in both places.
  RequestHostNames(activity);
  ShowDetailRecords(std::move(ports), std::move(connections));
}

// The first step runs at once, so a detail of up to 500 records is complete on return and needs no
// timer.
void CKalvoranDlg::ShowDetailRecords(std::vector<RecordPtr> ports,
                                     std::vector<RecordPtr> connections) {
  pendingDetail_.ports = std::move(ports);
  pendingDetail_.connections = std::move(connections);
  AppendDetailStep();
}

void CKalvoranDlg::AppendDetailStep() {
  // Both lists share one allowance, ports first. With 300 ports and 900 connections the first step
  // adds every port and 200 connections, the second 500 connections and the third the last 200.
  std::size_t room = kDetailRowsPerStep;
  const auto step = [&room](CEnhancedListCtrl& list, std::vector<RecordPtr>& records,
                            std::size_t& shown, const QIcon& icon) {
    const std::size_t end = std::min(records.size(), shown + room);
    AppendRecords(list, records, shown, end, [&icon](std::size_t) { return icon; });
    room -= end - shown;
    shown = end;
    // Once every record is in the list, the list holds them. Kept here too, each row a name or
    // a live look later changes would stay in memory twice, as it was and as it is.
    if (shown == records.size()) {
      records = std::vector<RecordPtr>();
      // Zero against an empty vector also reads as finished in the check below, and leaves
      // ShowResolvedNames no waiting records to walk.
      shown = 0;
    }
  };
  PendingDetail& pending = pendingDetail_;
  step(PortsList, pending.ports, pending.portsShown, PortsImages);
  step(ConnectionsList, pending.connections, pending.connectionsShown, ConnectionsImages);
  if (pending.portsShown < pending.ports.size() ||
      pending.connectionsShown < pending.connections.size()) {
    // A zero timer goes back to the event loop between steps, so input and painting get their
    // turn. With the dialog as context object, Qt drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, generation = pending.generation] {
      // Two comparisons are needed: listGeneration_ tells whether the lists have moved on,
      // pendingDetail_.generation whether the waiting records are still those of this fill.
      if (generation == listGeneration_ && generation == pendingDetail_.generation) {
        AppendDetailStep();
      }
    });
  }
}

void CKalvoranDlg::RequestHostNames(const NetActivity& activity) {
  if (!resolver_) {
    return;
  }
  // Names still waiting for earlier fills would only hold this fill's names up: those rows are
  // gone. Lookups under way still deliver, by address, to whichever rows show it now.
  resolver_->DropQueued();
  for (const HostLookup& lookup : activity.lookupAddresses) {
    RequestHostName(lookup);
  }
}

// Needs resolver_ to be set, which RequestHostNames checks before its loop. The callback carries
// the address and no row number, since rows may be sorted or replaced before the name arrives.
void CKalvoranDlg::RequestHostName(const HostLookup& lookup) {
  resolver_->Request(lookup.text, [lifeline = lifeline_, this, address = lookup.address](
                                      const std::string&, const std::string& name) {
    lifeline->Post([this, address, name] { OnHostNameResolved(address, name); });
  });
}

void CKalvoranDlg::OnHostNameResolved(const IpAddress& address, const std::string& name) {
  // Names come many at a time; walking many thousand rows for each would hold the window's
  // thread up, so every name that came meanwhile is shown in one walk.
  const bool walkScheduled = !resolvedNames_.empty();
  // Must follow the emptiness check above: a map that already holds a name means a walk is queued.
  // Three names that arrive before the timer fires lead to one walk, and a second name for the
  // same address replaces the first.
  resolvedNames_.insert_or_assign(address, name);
  if (!walkScheduled) {
    QTimer::singleShot(0, this, &CKalvoranDlg::ShowResolvedNames);
  }
}

void CKalvoranDlg::ShowResolvedNames() {
  // Taking the names out leaves the map empty, which lets the next name to arrive schedule a new
  // walk.
  const std::map<IpAddress, std::string> names = std::exchange(resolvedNames_, {});
  const auto nameFor = [&names](const ListRecord& record) -> const std::string* {
    const auto* connection = dynamic_cast<const ConnectionRecord*>(&record);
    if (connection == nullptr) {
      return nullptr;
    }
    const auto found = names.find(RemoteAddressOf(connection->ends));
    return found != names.end() ? &found->second : nullptr;
  };
  // A name lands in every record that holds its address now, whichever fill made it: those on
  // screen, and those still waiting to join the list.
  std::vector<RecordPtr>& waiting = pendingDetail_.connections;
  // Starts at connectionsShown because the records before it are in the list already and are
  // covered by the walk below. A record is replaced by a changed copy, not edited in place.
  for (std::size_t index = pendingDetail_.connectionsShown; index < waiting.size(); ++index) {
    if (const std::string* name = nameFor(*waiting[index])) {
      waiting[index] = WithCell(*waiting[index], connection_column::kRemoteHostName, *name);
    }
  }
  for (int row = 0; row < ConnectionsList.GetItemCount(); ++row) {
    const ListRecord* record = RecordOf(ConnectionsList, row);
    if (record == nullptr) {
      continue;
    }
    if (const std::string* name = nameFor(*record)) {
      ShowRecord(ConnectionsList, row,
                 WithCell(*record, connection_column::kRemoteHostName, *name));
    }
  }
}

// Without the handler, filling the detail lists is left to the caller. The blocker restores the
// earlier state on return, so a list that ApplyInventoryView has blocked stays blocked.
void CKalvoranDlg::SelectProcessRow(int row, bool runSelectionHandler) {
  QSignalBlocker quiet(ProcessList);
  if (runSelectionHandler) {
    quiet.unblock();
  }
  ProcessList.SelectRow(row);
}

void CKalvoranDlg::OnLvnItemchangedListProcess() {
  const int row = ProcessList.GetSelectedRow();
  const ProcessRecord* record = ProcessRecordOf(row);
  if (record == nullptr || IsClosedProcessRow(row)) {
    // A process that has ended shows no lists and offers no commands.
    if (row >= 0) {
      // Keeps a fill still under way for the earlier row from putting its lists back. Without a
      // selection the row is negative, and the detail lists stay as they are.
      ++listGeneration_;
      ShowNetActivity(NetActivity{});
      detailConnections_.clear();
    }
    ApplyCommandStates(CommandStatesAfterSelection(CurrentCommandStates(), false, {}));
    return;
  }
  ApplyCommandStates(
      CommandStatesAfterSelection(CurrentCommandStates(), true, ProgramPathOfRow(row)));
  RefreshNetActivity(record->facts.pid, row);
}

void CKalvoranDlg::RefreshNetActivity(uint32_t pid, int row) {
  // If rows 3, 4 and 5 are selected in quick succession, results for 3 and 4 arrive with older
  // numbers and OnNetActivityFilled drops them.
  const std::uint64_t generation = ++listGeneration_;
  PortsList.DeleteAllItems();
  ConnectionsList.DeleteAllItems();
  pendingDetail_ = PendingDetail{};
  pendingDetail_.awaitingFill = true;
  // A header click may sort the list before the counts come back.
  ProcessRowIdentity identity = IdentifyProcessRow(row, pid);
  detailWorker_.Submit([inventory = inventory_, lifeline = lifeline_, pid, generation,
                        identity = std::move(identity), this] {
    LiveDetail detail = FillLiveDetail(*inventory, pid);
    lifeline->Post([this, generation, identity, detail = std::move(detail)]() mutable {
      OnNetActivityFilled(generation, identity, std::move(detail));
    });
  });
}

void CKalvoranDlg::OnNetActivityFilled(std::uint64_t generation, const ProcessRowIdentity& identity,
                                       LiveDetail detail) {
  // A newer selection, a rebuilt list or a removed row makes this result describe the past.
  if (generation != listGeneration_) {
    return;
  }
  NetActivity& activity = detail.activity;
  PrepareDetail(identity.pid, detail);
  const int row = CurrentRowOf(identity);
  // If the row can no longer be found, the counts are left out, but the detail lists are still
  // filled.
  if (const ProcessRecord* shown = ProcessRecordOf(row); activity.completed && shown != nullptr) {
    ShowRecord(ProcessList, row, WithCounts(*shown, activity));
  }
  ShowErrorMessages(activity.messages);
  ShowNetActivity(activity, std::move(detail.portRecords), std::move(detail.connectionRecords));
}

void CKalvoranDlg::ShowErrorMessages(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    MessageBoxes::ShowError(this, Text(message));
  }
}

void CKalvoranDlg::ApplyCommandStates(const CommandStates& states) {
  ExportButton.setEnabled(states.exportReport);
  RefreshButton.setEnabled(states.refresh);
  KillButton.setEnabled(states.kill);
  ScanOnlineButton.setEnabled(states.scanOnline);
  PortSearchButton.setEnabled(states.portSearch);
  ShowNetProcessCheck.setEnabled(states.showNetworkOnly);
}

// The states are read back from the widgets, so that a selection change can start from whatever
// was applied last.
CommandStates CKalvoranDlg::CurrentCommandStates() const {
  CommandStates states;
  states.exportReport = ExportButton.isEnabled();
  states.refresh = RefreshButton.isEnabled();
  states.kill = KillButton.isEnabled();
  states.scanOnline = ScanOnlineButton.isEnabled();
  states.portSearch = PortSearchButton.isEnabled();
  states.showNetworkOnly = ShowNetProcessCheck.isEnabled();
  return states;
}

CKalvoranDlg::ProcessRowIdentity CKalvoranDlg::IdentifyProcessRow(int row, uint32_t pid) const {
  return {ProcessList.RowHandle(row), pid};
}

// Finds the row again through its handle and accepts it only if its record still has the same pid.
// Otherwise the result is -1, for which ProcessRecordOf gives no record.
int CKalvoranDlg::CurrentRowOf(const ProcessRowIdentity& identity) const {
  const int row = CEnhancedListCtrl::RowOf(identity.place);
  const ProcessRecord* record = ProcessRecordOf(row);
  return record != nullptr && record->facts.pid == identity.pid ? row : -1;
}

const ProcessRecord* CKalvoranDlg::ProcessRecordOf(int row) const {
  return RecordOf<ProcessRecord>(ProcessList, row);
}

// The result points into the record the row holds, so use it or copy from it before that record
// can be replaced. It is null for a row without a record or a target.
const ProcessTarget* CKalvoranDlg::TargetOfRow(int row) const {
  const ProcessRecord* record = ProcessRecordOf(row);
  return record != nullptr && record->target ? &*record->target : nullptr;
}

std::string CKalvoranDlg::ProgramPathOfRow(int row) const {
  const ProcessTarget* target = TargetOfRow(row);
  return target != nullptr ? target->programPath : std::string();
}

void CKalvoranDlg::StartUpdateCheck() {
  if (!platform_.checkForUpdates) {
    return;
  }
  // The check runs on its own thread from a copied callable. Without a version nothing is posted,
  // and the link stays as it is.
  RunDetached([check = platform_.checkForUpdates, lifeline = lifeline_, this] {
    const std::optional<std::string> version = check();
    if (!version) {
      return;
    }
    lifeline->Post(
        [this,
         text = QStringLiteral("New Version %1 is Available, Download Now").arg(Text(*version))] {
          NewVersionLink.setText(text);
          // The link can grow but not shrink: at width 200, a hint of 260 widens it to 260, while
          // a hint of 150 leaves it at 200.
          NewVersionLink.resize(std::max(NewVersionLink.width(), NewVersionLink.sizeHint().width()),
                                NewVersionLink.height());
        });
  });
}

}  // namespace kalvoran
