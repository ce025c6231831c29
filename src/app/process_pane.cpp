/*
 * Fills and updates the process list, gives its rows their icons and finds a picked row again
 * later. Show appends a whole fill, while Merge hands a later look to the live updater, which
 * works on the same list; both take icons from one cache. Row lookups go from index to record to
 * target, so a row without a record gives null at each stage. Calls that rebuild, merge or remove
 * rows block the list's signals, so selection followers do not react halfway through.
 */
#include "app/process_pane.h"

#include <QSignalBlocker>

#include <utility>

#include "app/list_columns.h"
#include "app/live_row_colors.h"
#include "art/resource_art.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

// The marked row shows red, so these colours carry red in the low byte: 0x0000FF is red here, not
// blue.
constexpr int kKillMarkTextColor = 0x000000;
constexpr int kKillMarkBackColor = 0x0000FF;

}  // namespace

// live_ is built on list_, so list_ must stay declared before it in the class.
ProcessPane::ProcessPane(QWidget& window) : list_(&window), live_(list_, {-1, {}}) {}

std::vector<WindowControl> ProcessPane::Controls() {
  return {{&list_, "IDC_LIST_PROCESS", MainControl::kProcessList}};
}

void ProcessPane::Prepare(const QFont& headerFont, DesktopIconIndex iconIndex) {
  PrepareProcessList(list_, headerFont);
  iconIndex_ = std::move(iconIndex);
  defaultIcon_ = LoadIconResource(kIconDefaultProcess);
  list_.setContextMenuPolicy(Qt::CustomContextMenu);
}

void ProcessPane::Clear() {
  live_.Forget();
  const QSignalBlocker quiet(list_);
  list_.DeleteAllItems();
}

int ProcessPane::Show(const std::vector<RecordPtr>& records, bool sortByName) {
  const QSignalBlocker quiet(list_);
  // Rows are added to those already there, so the caller empties the list with Clear first.
  AppendRecords(list_, records, 0, records.size(),
                [&](std::size_t row) { return IconFor(FactsOf(*records[row])); });
  if (sortByName) {
    // The rows come in name order; sorting them once more also sets the list's direction to
    // ascending, so the next header click sorts descending, whatever was clicked before.
    list_.SortByFirstColumn();
    list_.SetSortIndicator(process_column::kName, true);
  }
  return list_.GetItemCount();
}

void ProcessPane::Merge(const std::vector<RecordPtr>& records) {
  const QSignalBlocker quiet(list_);
  live_.Merge(
      records, [&](std::size_t row) { return IconFor(FactsOf(*records[row])); },
      LiveRowColorsFor(list_.palette().color(QPalette::Base)));
}

void ProcessPane::ShowCounts(int row, const NetActivity& activity) {
  // Counts that did not complete, or a row of -1 from CurrentRowOf, leave the list as it is.
  if (const ProcessRecord* shown = RecordOf(row); activity.completed && shown != nullptr) {
    ShowRecord(list_, row, WithCounts(*shown, activity));
  }
}

const ProcessRecord* ProcessPane::RecordOf(int row) const {
  // The qualified name is needed: inside the class, the member RecordOf hides the free template.
  return kalvoran::RecordOf<ProcessRecord>(list_, row);
}

const ProcessTarget* ProcessPane::TargetOf(int row) const {
  const ProcessRecord* record = RecordOf(row);
  return record != nullptr && record->target ? &*record->target : nullptr;
}

std::string ProcessPane::ProgramPathOf(int row) const {
  const ProcessTarget* target = TargetOf(row);
  return target != nullptr ? target->programPath : std::string();
}

void ProcessPane::Select(int row, bool tellFollowers) {
  QSignalBlocker quiet(list_);
  if (tellFollowers) {
    quiet.unblock();
  }
  list_.SelectRow(row);
}

void ProcessPane::ClearSelectionQuietly() {
  const QSignalBlocker quiet(list_);
  list_.clearSelection();
}

ProcessRowIdentity ProcessPane::Identify(int row, uint32_t pid) const {
  return {list_.RowHandle(row), pid};
}

int ProcessPane::CurrentRowOf(const ProcessRowIdentity& identity) const {
  // The persistent index follows the row through sorting, but the same place may show another
  // process by now, so the pid must match too.
  const int row = CEnhancedListCtrl::RowOf(identity.place);
  const ProcessRecord* record = RecordOf(row);
  return record != nullptr && record->facts.pid == identity.pid ? row : -1;
}

ProcessPane::SavedColors ProcessPane::MarkKilling(int row) {
  SavedColors saved;
  // The old colours are read before they are overwritten, because Unmark needs them if the process
  // survives.
  list_.GetItemColors(row, saved.text, saved.back);
  list_.SetItemColors(row, kKillMarkTextColor, kKillMarkBackColor);
  return saved;
}

void ProcessPane::Unmark(int row, SavedColors colors) {
  list_.SetItemColors(row, colors.text, colors.back);
}

void ProcessPane::Remove(int row) {
  const QSignalBlocker quiet(list_);
  list_.DeleteItem(row);
}

QIcon ProcessPane::IconFor(const ProcessFacts& facts) {
  const std::optional<std::string> icon = ProcessIconFor(facts, iconIndex_);
  if (!icon) {
    return defaultIcon_;
  }
  auto cached = icons_.find(*icon);
  if (cached == icons_.end()) {
    const QString name = QString::fromStdString(*icon);
    QIcon loaded = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
    // A name that loads no icon is cached with the default one, so the failed load is not repeated
    // for the next process with that name.
    cached = icons_.emplace(*icon, loaded.isNull() ? defaultIcon_ : loaded).first;
  }
  return cached->second;
}

}  // namespace kalvoran
