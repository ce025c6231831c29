#pragma once

#include <QIcon>
#include <QPersistentModelIndex>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/list_records.h"
#include "app/live_list_updater.h"
#include "app/window_control.h"
#include "controls/enhanced_list_ctrl.h"
#include "inventory/net_activity.h"
#include "inventory/process_icons.h"

namespace kalvoran {

// A process row as it was picked. Results that arrive later find the row again by this,
// wherever sorting has moved it, and only while it still shows the same process.
struct ProcessRowIdentity {
  QPersistentModelIndex place;
  uint32_t pid = 0;
};

// The process list: its rows, their icons, and the marks of the live refresh and of a kill.
class ProcessPane {
 public:
  explicit ProcessPane(QWidget& window);

  std::vector<WindowControl> Controls();
  void Prepare(const QFont& headerFont, DesktopIconIndex iconIndex);
  CEnhancedListCtrl& List() { return list_; }
  const CEnhancedListCtrl& List() const { return list_; }

  // Empties the list without telling the selection's followers.
  void Clear();
  // Shows a fill's records; a refresh's in name order. Returns the rows shown.
  int Show(const std::vector<RecordPtr>& records, bool sortByName);
  // Merges a live look's records into the rows shown.
  void Merge(const std::vector<RecordPtr>& records);
  // Writes a process's counts, from its filled lists, into its row.
  void ShowCounts(int row, const NetActivity& activity);

  // The process a row shows; nullptr for a row that does not exist.
  const ProcessRecord* RecordOf(int row) const;
  // What commands on a row act on; nullptr for a row whose program file is unknown.
  const ProcessTarget* TargetOf(int row) const;
  std::string ProgramPathOf(int row) const;
  // A process that has ended, kept on screen a moment in red.
  bool IsClosed(int row) const { return live_.IsClosed(row); }
  int SelectedRow() const { return list_.GetSelectedRow(); }
  // Selects a row; the selection's followers hear of it only when told to.
  void Select(int row, bool tellFollowers);
  void ClearSelectionQuietly();

  ProcessRowIdentity Identify(int row, uint32_t pid) const;
  // The row's index now; -1 once it is gone.
  int CurrentRowOf(const ProcessRowIdentity& identity) const;

  // The row of a process being killed shows red; Unmark gives it back its colours.
  struct SavedColors {
    int text = -1;
    int back = -1;
  };
  SavedColors MarkKilling(int row);
  void Unmark(int row, SavedColors colors);
  void Remove(int row);

 private:
  QIcon IconFor(const ProcessFacts& facts);

  CEnhancedListCtrl list_;
  LiveListUpdater live_;
  DesktopIconIndex iconIndex_;
  QIcon defaultIcon_;
  std::unordered_map<std::string, QIcon> icons_;
};

}  // namespace kalvoran
