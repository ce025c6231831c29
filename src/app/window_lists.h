#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/detail_pane.h"
#include "app/latest_job_worker.h"
#include "app/list_looks.h"
#include "app/process_pane.h"
#include "app/window_platform.h"
#include "app/window_state.h"

class QWidget;

namespace kalvoran {

class WindowLifeline;
struct InventoryServices;

// What the window's lists show and how they change: a refresh or port search, the selected
// process's lists, the live looks and a kill. The work runs on workers; the results land in the
// panes here, and the window's state follows.
class WindowLists : public QObject {
 public:
  struct Hooks {
    std::function<void()> stateChanged;  // the commands' states may have moved
    std::function<void()> listed;        // a fill came back: the helper's state may have moved
    std::function<void(std::size_t)> unreadNamespaces;
  };
  WindowLists(QWidget& window, WindowState& state, ProcessPane& processes, DetailPane& detail,
              std::shared_ptr<WindowLifeline> lifeline, Hooks hooks);

  // Opens the inventory over the platform's sources.
  void Open(const WindowPlatform& platform, const LocalHostIdentity& localHost);

  void StartList(const ListRequest& request);
  // The selection moved: the selected process's lists are fetched, or cleared.
  void FollowSelection();
  bool LiveLookMayStart() const;
  void StartLiveLook();
  // Kills the process of the row after asking; the row shows red a moment before it goes.
  void Kill(uint32_t pid, int row, ProcessTerminator* terminator);

  // What commands on a row may do, for the row as it is now.
  WindowState::RowPick PickOf(int row) const;
  void PickRow(WindowState::RowPick pick);

  bool DetailListsComplete() const;
  std::uint64_t LiveLooksStarted() const { return looksStarted_; }

 private:
  void ShowList(LiveView live);
  void FillDetail(uint32_t pid, int row);
  void ShowFilledDetail(std::uint64_t generation, const ProcessRowIdentity& identity,
                        LiveDetail detail);
  void ShowLiveLook(LiveLook look, uint32_t watchedPid, std::uint64_t viewGeneration,
                    std::uint64_t detailGeneration);
  void FinishKill(int row);
  void ShowErrorMessages(const std::vector<std::string>& messages);

  QWidget& window_;
  WindowState& state_;
  ProcessPane& processes_;
  DetailPane& detail_;
  std::shared_ptr<WindowLifeline> lifeline_;
  Hooks hooks_;
  std::shared_ptr<InventoryServices> inventory_;
  LatestJobWorker detailWorker_{"kalvoran-detail"};
  // Live looks run one at a time, so this worker never drops one.
  LatestJobWorker liveWorker_{"kalvoran-live"};
  // Counts every change that makes a pending result stale: a new selection, a list rebuilt,
  // a row removed.
  std::uint64_t listGeneration_ = 0;
  // Counts the refreshes and port searches: a live look taken before one describes the past.
  std::uint64_t viewGeneration_ = 0;
  std::uint64_t looksStarted_ = 0;
};

}  // namespace kalvoran
