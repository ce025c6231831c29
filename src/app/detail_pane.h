#pragma once

#include <QIcon>
#include <QLabel>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/list_records.h"
#include "app/live_list_updater.h"
#include "app/live_view.h"
#include "app/window_control.h"
#include "controls/enhanced_list_ctrl.h"
#include "hostnames/resolver_pool.h"

namespace kalvoran {

class ConnectionCloser;
class WindowLifeline;

// The ports and connections of one process: the two lists, the host names looked up for them,
// and the connections the close command acts on.
class DetailPane : public QObject {
 public:
  DetailPane(QWidget& window, std::shared_ptr<WindowLifeline> lifeline);
  ~DetailPane() override;

  std::vector<WindowControl> Controls();
  void Prepare(const QFont& headerFont, ResolverPool::Lookup reverseLookup);
  const CEnhancedListCtrl& Ports() const { return portsList_; }
  CEnhancedListCtrl& Connections() { return connectionsList_; }
  const CEnhancedListCtrl& Connections() const { return connectionsList_; }
  bool IsPortClosed(int row) const { return livePorts_.IsClosed(row); }
  bool IsConnectionClosed(int row) const { return liveConnections_.IsClosed(row); }

  // Empties both lists; rows still waiting to join them are dropped.
  void Clear();
  // Empties them for a selection whose lists are being fetched.
  void AwaitFill();
  // Shows a process's lists (nothing for a fill that did not complete), the records made
  // beforehand or here. A fill of many thousand rows joins the lists in steps, so the window
  // keeps answering meanwhile.
  void Show(const NetActivity& activity);
  void Show(const NetActivity& activity, std::vector<RecordPtr> ports,
            std::vector<RecordPtr> connections);
  // True once every row of the last fill is in the lists.
  bool Complete() const;
  // Keeps the process's connections as the close command needs them.
  void Keep(uint32_t pid, LiveDetail& detail);
  void ForgetConnections() { connections_.clear(); }
  // The process whose connections are kept.
  uint32_t Pid() const { return pid_; }
  // Merges a live look's lists into the rows shown.
  void Merge(uint32_t pid, LiveDetail detail);

  // The connection a context menu was opened on: whether it can still be closed, and why not.
  struct ConnectionChoice {
    bool open = false;
    QString why;
  };
  std::optional<ConnectionChoice> PickConnection(int row, ConnectionCloser* closer);
  // Closes the picked connection; the failure's text when the system refused.
  std::optional<std::string> ClosePickedConnection(ConnectionCloser* closer);

 private:
  void AppendStep();
  void RequestHostNames(const NetActivity& activity);
  void RequestHostName(const HostLookup& lookup);
  void OnHostNameResolved(const IpAddress& address, const std::string& name);
  // Shows every name resolved since the last call, in one walk over the connection rows.
  void ShowResolvedNames();

  std::shared_ptr<WindowLifeline> lifeline_;
  std::unique_ptr<ResolverPool> resolver_;
  QLabel portsLabel_;
  CEnhancedListCtrl portsList_;
  QLabel connectionsLabel_;
  CEnhancedListCtrl connectionsList_;
  QIcon portIcon_;
  QIcon connectionIcon_;
  LiveListUpdater livePorts_;
  LiveListUpdater liveConnections_;

  // Rows not shown yet, of the fill `generation` counts.
  struct Pending {
    std::uint64_t generation = 0;
    bool awaitingFill = false;  // a new selection's rows are still being fetched
    std::vector<RecordPtr> ports;
    std::size_t portsShown = 0;
    std::vector<RecordPtr> connections;
    std::size_t connectionsShown = 0;
  };
  Pending pending_;
  std::uint64_t fills_ = 0;
  // Host names resolved but not shown yet, by address.
  std::map<IpAddress, std::string> resolvedNames_;
  uint32_t pid_ = 0;
  std::vector<TcpRow> connections_;
  std::string pickedConnectionKey_;
};

}  // namespace kalvoran
