/*
 * Shows one process's ports and connections and adds host names as they are resolved. Show starts
 * a fill that AppendStep carries on from the event loop, while Merge works a live look into the
 * rows already there. Each Clear raises a counter, by which a step left over from an earlier fill
 * knows to stop. For the close command, PickConnection stores a key that ClosePickedConnection
 * looks up in the connections kept by Keep or Merge.
 */
#include "app/detail_pane.h"

#include <QFontMetrics>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

#include "app/list_columns.h"
#include "app/live_row_colors.h"
#include "app/window_lifeline.h"
#include "art/resource_art.h"
#include "seams/connection_closer.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

// Rows one step adds to the detail lists: a few milliseconds of work on the window's thread.
constexpr std::size_t kDetailRowsPerStep = 500;

void PrepareCaption(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label.setPalette(palette);
  label.setAutoFillBackground(false);
  // The template was drawn for a narrower font than the desktop may have.
  label.resize(std::max(label.width(), label.sizeHint().width()), label.height());
}

// The colours are worked out from the palette at each merge, so they follow a palette that has
// changed since.
LiveRowColors LiveColorsOf(const CEnhancedListCtrl& list) {
  return LiveRowColorsFor(list.palette().color(QPalette::Base));
}

}  // namespace

DetailPane::DetailPane(QWidget& window, std::shared_ptr<WindowLifeline> lifeline)
    : lifeline_(std::move(lifeline)),
      portsLabel_(QStringLiteral("Open Network Ports:"), &window),
      portsList_(&window),
      connectionsLabel_(QStringLiteral("Active Network Connections: "), &window),
      connectionsList_(&window),
      livePorts_(portsList_, {-1, {}}),
      liveConnections_(connectionsList_,
                       {connection_column::kState, {connection_column::kRemoteHostName}}) {}

DetailPane::~DetailPane() {
  if (resolver_) {
    // The pool is declared before the lists and would by itself be destroyed after them, so it is
    // shut down while they still exist. It is null when Prepare has not run.
    resolver_->Shutdown();
  }
}

std::vector<WindowControl> DetailPane::Controls() {
  return {
      {&portsLabel_, "IDC_STATIC_PORTS_LABEL", MainControl::kPortsLabel},
      {&portsList_, "IDC_LIST_PORTS", MainControl::kPortsList},
      {&connectionsLabel_, "IDC_STATIC_CONNECTIONS_LABEL", MainControl::kConnectionsLabel},
      {&connectionsList_, "IDC_LIST_CONNECTIONS", MainControl::kConnectionsList},
  };
}

void DetailPane::Prepare(const QFont& headerFont, ResolverPool::Lookup reverseLookup) {
  PrepareCaption(portsLabel_);
  PrepareCaption(connectionsLabel_);
  PreparePortsList(portsList_, headerFont);
  PrepareConnectionsList(connectionsList_, headerFont);
  connectionsList_.setContextMenuPolicy(Qt::CustomContextMenu);
  portIcon_ = LoadIconResource(kIconPorts);
  connectionIcon_ = LoadIconResource(kIconConnections);
  resolver_ = std::make_unique<ResolverPool>(std::move(reverseLookup));
}

void DetailPane::Clear() {
  // A step queued by fill 4 finds the counter at 5 and adds nothing to the emptied lists.
  ++fills_;
  pending_ = Pending{};
  portsList_.DeleteAllItems();
  connectionsList_.DeleteAllItems();
  livePorts_.Forget();
  liveConnections_.Forget();
}

void DetailPane::AwaitFill() {
  Clear();
  // Clear resets the pending state, so the flag can only be set after it. Complete then stays
  // false until the next Show or Clear.
  pending_.awaitingFill = true;
}

bool DetailPane::Complete() const {
  // A list that is fully shown has its records dropped and its count set back to 0, so both sides
  // are 0 and the test still holds.
  return !pending_.awaitingFill && pending_.portsShown == pending_.ports.size() &&
         pending_.connectionsShown == pending_.connections.size();
}

void DetailPane::Show(const NetActivity& activity) {
  Show(activity, MakePortRecords(activity.ports), MakeConnectionRecords(activity.connections));
}

void DetailPane::Show(const NetActivity& activity, std::vector<RecordPtr> ports,
                      std::vector<RecordPtr> connections) {
  Clear();
  // The lists are already empty here, so a fill that did not complete leaves them blank and counts
  // as complete.
  if (!activity.completed) {
    return;
  }
  // Read after Clear has raised the counter, so that this fill's own steps match it.
  pending_.generation = fills_;
  connectionsList_.SetColumnWidth(connection_column::kRemoteHostName, activity.remoteHostNameWidth);
  const QFontMetrics metrics(connectionsList_.font());
  const auto textWidth = [&metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };
  // The widths are taken from all connections of the fill, not just from those the first step
  // adds.
  for (const int column : {connection_column::kLocalHost, connection_column::kRemoteHostIp}) {
    connectionsList_.SetColumnWidth(column,
                                    AddressColumnWidth(activity.connections, column, textWidth));
  }
  RequestHostNames(activity);
  pending_.ports = std::move(ports);
  pending_.connections = std::move(connections);
  // The first step runs at once, so a fill of up to 500 rows is complete when Show returns.
  AppendStep();
}

void DetailPane::AppendStep() {
  // Both lists share one step's room, ports first. With 700 ports and 200 connections the first
  // step adds 500 ports and no connections; the second adds the other 200 ports, which leaves room
  // for 300, and all 200 connections.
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
      // Assigning a new vector gives the memory back, which clear() would not.
      records = std::vector<RecordPtr>();
      shown = 0;
    }
  };
  step(portsList_, pending_.ports, pending_.portsShown, portIcon_);
  step(connectionsList_, pending_.connections, pending_.connectionsShown, connectionIcon_);
  if (pending_.portsShown < pending_.ports.size() ||
      pending_.connectionsShown < pending_.connections.size()) {
    // A zero timer fires once control is back in the event loop, so input is handled between
    // steps. With the pane as its context object, the call is dropped if the pane is destroyed
    // first.
    QTimer::singleShot(0, this, [this, generation = pending_.generation] {
      if (generation == fills_) {
        AppendStep();
      }
    });
  }
}

void DetailPane::RequestHostNames(const NetActivity& activity) {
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

void DetailPane::RequestHostName(const HostLookup& lookup) {
  // The address is copied because the activity it came from may be gone when the name arrives. The
  // lifeline is held by value too, so it outlasts the pane if a lookup does.
  resolver_->Request(lookup.text, [lifeline = lifeline_, this, address = lookup.address](
                                      const std::string&, const std::string& name) {
    lifeline->Post([this, address, name] { OnHostNameResolved(address, name); });
  });
}

void DetailPane::OnHostNameResolved(const IpAddress& address, const std::string& name) {
  // Names come many at a time; walking many thousand rows for each would hold the window's
  // thread up, so every name that came meanwhile is shown in one walk.
  const bool walkScheduled = !resolvedNames_.empty();
  // The map doubles as the flag for a queued walk, so it has to be tested before this insert.
  // Three names that arrive before the timer fires cause one walk.
  resolvedNames_.insert_or_assign(address, name);
  if (!walkScheduled) {
    QTimer::singleShot(0, this, &DetailPane::ShowResolvedNames);
  }
}

void DetailPane::ShowResolvedNames() {
  // Emptying the map up front lets the next name that arrives schedule a walk of its own.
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
  std::vector<RecordPtr>& waiting = pending_.connections;
  // Of 1200 connections with 500 shown, this loop covers the records from 500 to 1199, and the
  // next one the rows in the list. Leaving out the waiting ones would let them join later without
  // their names.
  for (std::size_t index = pending_.connectionsShown; index < waiting.size(); ++index) {
    if (const std::string* name = nameFor(*waiting[index])) {
      waiting[index] = WithCell(*waiting[index], connection_column::kRemoteHostName, *name);
    }
  }
  for (int row = 0; row < connectionsList_.GetItemCount(); ++row) {
    const ListRecord* record = RecordOf(connectionsList_, row);
    if (record == nullptr) {
      continue;
    }
    if (const std::string* name = nameFor(*record)) {
      ShowRecord(connectionsList_, row,
                 WithCell(*record, connection_column::kRemoteHostName, *name));
    }
  }
}

void DetailPane::Keep(uint32_t pid, LiveDetail& detail) {
  pid_ = pid;
  connections_ = std::move(detail.connections);
}

void DetailPane::Merge(uint32_t pid, LiveDetail detail) {
  NetActivity& activity = detail.activity;
  // Unlike in Show, a look that did not complete changes nothing: the rows, the process id and the
  // kept connections stay as they were.
  if (!activity.completed) {
    return;
  }
  Keep(pid, detail);
  std::vector<RecordPtr> ports = std::move(detail.portRecords);
  std::vector<RecordPtr> connections = std::move(detail.connectionRecords);
  livePorts_.Merge(
      ports, [this](std::size_t) { return portIcon_; }, LiveColorsOf(portsList_));
  // The result holds positions in the connections vector, which is how the loop below uses them.
  const std::vector<std::size_t> added = liveConnections_.Merge(
      connections, [this](std::size_t) { return connectionIcon_; }, LiveColorsOf(connectionsList_));
  // Names are looked up for the connections that just came; the others keep theirs.
  if (!resolver_) {
    return;
  }
  // Several new connections to one remote address ask for its name once. The queue is not dropped
  // here as it is for a new fill, since rows that stay may still be waiting for their names.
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

std::optional<DetailPane::ConnectionChoice> DetailPane::PickConnection(int row,
                                                                       ConnectionCloser* closer) {
  const auto* record = RecordOf<ConnectionRecord>(connectionsList_, row);
  // A row without a connection record leaves the earlier pick as it was.
  if (record == nullptr) {
    return std::nullopt;
  }
  pickedConnectionKey_ = ConnectionTrafficKey(record->ends);
  ConnectionChoice choice;
  // The first reason that applies is the one told. A connection counts as closed when the live
  // look has marked its row so or when the kept connections no longer hold it.
  if (closer == nullptr) {
    choice.why = QStringLiteral("Closing connections is not available here.");
  } else if (const std::string missing = MissingAbilityText(closer->Probe()); !missing.empty()) {
    choice.why = QString::fromStdString(missing);
  } else if (liveConnections_.IsClosed(row) ||
             FindConnection(connections_, pickedConnectionKey_) == connections_.end()) {
    choice.why = QStringLiteral("This connection has already closed.");
  } else {
    choice.open = true;
  }
  return choice;
}

std::optional<std::string> DetailPane::ClosePickedConnection(ConnectionCloser* closer) {
  // Looked up afresh by key, because a live look between the menu and the command may have
  // replaced the kept connections.
  const auto found = FindConnection(connections_, pickedConnectionKey_);
  // When nothing is left to close the answer is the same as after a success: no failure text.
  if (closer == nullptr || found == connections_.end()) {
    return std::nullopt;
  }
  if (const std::optional<CloseFailure> failure = closer->Close(*found)) {
    return CloseFailureText(*failure);
  }
  // Once it is removed, picking the same row again reports it as already closed. After a failure
  // it stays, so the close can be tried again.
  connections_.erase(found);
  return std::nullopt;
}

}  // namespace kalvoran
