/*
 * Turns the rows of the process, port and connection tables into shared records, each with its
 * row's texts, sort keys, colours and live key, and carries those records into and out of a list
 * control. A record is const once shared, so a looked-up name or new counts go into a copy, which
 * then takes the old record's place in the row. Reports go the other way: they walk the rows in
 * the order shown and read from the records.
 */
#include "app/list_records.h"

#include <algorithm>
#include <utility>

#include "inventory/traffic_meter.h"

namespace kalvoran {
namespace {

// A control character that no decimal number holds, so pid 1 with start time 23 and pid 12 with
// start time 3 get different keys.
constexpr char kKeySeparator = '\x1f';

// The list shows the record's own texts: it keeps the record alive, and no copy is made.
RowCells CellsOf(const RecordPtr& record) {
  return RowCells(record, &record->cells);
}

RowKeys KeysOf(const RecordPtr& record) {
  return RowKeys(record, &record->keys);
}

// The traffic columns after the columns before them.
void AddTraffic(ListRecord& record, const MeasuredTraffic& traffic) {
  // Texts and keys are added in pairs, so one index finds both, provided they were equally long
  // before.
  for (const DetailColumn<MeasuredTraffic>& column : kTrafficColumns) {
    record.cells.push_back(column.text(traffic));
    record.keys.push_back(column.key(traffic));
  }
}

// The process's texts and keys, made from its facts.
void ShowFacts(ProcessRecord& record) {
  // Assigned, not appended: a second call on a copied record, as WithCounts makes, replaces the
  // old traffic columns instead of adding another set.
  record.cells = ProcessTexts(record.facts);
  record.keys = ProcessSortKeys(record.facts);
  AddTraffic(record, record.traffic);
}

}  // namespace

// A column out of range, negative ones included, gives a shared empty string, so callers compare
// cells without checking lengths. Otherwise the reference points into this record and lives no
// longer than it.
const std::string& ListRecord::Cell(int column) const {
  static const std::string kEmpty;
  return column >= 0 && static_cast<std::size_t>(column) < cells.size()
             ? cells[static_cast<std::size_t>(column)]
             : kEmpty;
}

// Record n stands for row n of the table, so an index means the same row in both. A process
// without a target still gets its record.
std::vector<RecordPtr> MakeProcessRecords(const ProcessTable& processes,
                                          const std::map<uint32_t, ProcessTarget>& targets) {
  std::vector<RecordPtr> records;
  records.reserve(processes.rows.size());
  for (std::size_t index = 0; index < processes.rows.size(); ++index) {
    const ProcessRow& row = processes.rows[index];
    auto record = std::make_shared<ProcessRecord>();
    record->facts = row.facts;
    record->traffic = row.traffic;
    record->colors = row.colors;
    ShowFacts(*record);
    const uint32_t pid = row.facts.pid;
    if (const auto target = targets.find(pid); target != targets.end()) {
      record->target = target->second;
    }
    // No start time for a process that could not be read (the kernel's, one hidden from us,
    // one that ended or kept changing while it was read): asking again would only race.
    record->liveKey =
        std::to_string(pid) + kKeySeparator + std::to_string(row.facts.startTime.value_or(0));
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<RecordPtr> MakePortRecords(const PortTable& ports) {
  std::vector<RecordPtr> records;
  records.reserve(ports.rows.size());
  for (const PortRow& row : ports.rows) {
    auto record = std::make_shared<ListRecord>();
    record->cells = row;
    record->keys = SortKeysOf(row, kPortColumns);
    record->colors = row.colors;
    // Transport, family, then the port's high and low byte: port 443 (0x01BB) ends in 0x01 and
    // 0xBB. The braces make a string of exactly four characters, so a zero byte, as in port 80,
    // does not cut it short.
    record->liveKey = {static_cast<char>(row.transport), static_cast<char>(row.family),
                       static_cast<char>(row.port >> 8), static_cast<char>(row.port & 0xFF)};
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<RecordPtr> MakeConnectionRecords(const ConnectionTable& connections) {
  std::vector<RecordPtr> records;
  records.reserve(connections.rows.size());
  for (const ConnectionRow& row : connections.rows) {
    auto record = std::make_shared<ConnectionRecord>();
    record->cells = row;
    // Brings the row to the core's column count, so the traffic texts begin at
    // connection_live_column::kSent however many texts the row came with.
    record->cells.resize(connection_column::kCount);
    record->keys = SortKeysOf(row, kConnectionColumns);
    AddTraffic(*record, row.traffic);
    record->colors = row.colors;
    record->ends = row.ends;
    record->traffic = row.traffic;
    record->liveKey = ConnectionTrafficKey(row.ends);
    records.push_back(std::move(record));
  }
  return records;
}

// Copy is virtual, so the result keeps its kind and RecordOf<ConnectionRecord> still finds a
// connection. The column must be 0 or more, as it becomes an unsigned index; cells and keys too
// short for it are padded with empty ones.
RecordPtr WithCell(const ListRecord& record, int column, std::string text) {
  std::shared_ptr<ListRecord> copy = record.Copy();
  if (copy->cells.size() <= static_cast<std::size_t>(column)) {
    copy->cells.resize(static_cast<std::size_t>(column) + 1);
  }
  if (copy->keys.size() <= static_cast<std::size_t>(column)) {
    copy->keys.resize(static_cast<std::size_t>(column) + 1);
  }
  // The key comes first because the next line moves the text away.
  copy->keys[static_cast<std::size_t>(column)] = SortKey::Text(text);
  copy->cells[static_cast<std::size_t>(column)] = std::move(text);
  return copy;
}

// Only the facts are changed; all texts and keys are then made anew from them, so the counts shown
// and the counts sorted by agree. The live key, target and colours come along with the copy.
RecordPtr WithCounts(const ProcessRecord& record, const NetActivity& activity) {
  auto copy = std::make_shared<ProcessRecord>(record);
  ApplyNetActivityCounts(activity, copy->facts);
  ShowFacts(*copy);
  return copy;
}

// The cast is unchecked, so the record must be a ProcessRecord; where the kind is not certain,
// RecordOf<ProcessRecord> checks it.
const ProcessFacts& FactsOf(const ListRecord& processRecord) {
  return static_cast<const ProcessRecord&>(processRecord).facts;
}

// The pointer does not keep the record alive: it holds only while the row, or someone else, still
// has that record.
const ListRecord* RecordOf(const CEnhancedListCtrl& list, int row) {
  const RecordPtr* record = list.ItemRecord<RecordPtr>(row);
  return record != nullptr ? record->get() : nullptr;
}

void ShowRecord(CEnhancedListCtrl& list, int row, RecordPtr record) {
  const ListRecord* shown = RecordOf(list, row);
  list.SetItemCells(row, CellsOf(record), KeysOf(record));
  // Compares with the old record's colours, not with those on screen, so a live mark painted over
  // the row is not cleared here.
  if (shown == nullptr || shown->colors != record->colors) {
    list.SetItemColors(row, record->colors);
  }
  // Last, because the row may be the old record's only holder and `shown` is read until here.
  list.SetItemRecord(row, std::move(record));
}

void InsertRecord(CEnhancedListCtrl& list, int at, const RecordPtr& record, const QIcon& icon) {
  list.InsertItem(at, ListRow{CellsOf(record), record->colors, icon, record, KeysOf(record)});
}

// Needs begin <= end <= records.size(). The icon's index counts from the start of `records`: for
// [100, 150) the first one asked for is 100. Without an `iconFor` the icons are null.
void AppendRecords(CEnhancedListCtrl& list, const std::vector<RecordPtr>& records,
                   std::size_t begin, std::size_t end, const CEnhancedListCtrl::RowIcon& iconFor) {
  std::vector<ListRow> rows;
  rows.reserve(end - begin);
  for (std::size_t index = begin; index < end; ++index) {
    const RecordPtr& record = records[index];
    rows.push_back({CellsOf(record), record->colors, iconFor ? iconFor(index) : QIcon(), record,
                    KeysOf(record)});
  }
  list.AppendRows(std::move(rows));
}

// The headers in `empty` decide the width: cells beyond them, such as the traffic columns, are
// dropped, and a shorter record leaves blanks at the end. `leaveOut` must hold a function, since
// it is called for each row that has a record.
TextTable ReportTableOf(const CEnhancedListCtrl& list, TextTable empty,
                        const std::function<bool(int row)>& leaveOut) {
  TextTable report = std::move(empty);
  const std::size_t columns = report.headers.size();
  const int selected = list.GetSelectedRow();
  for (int row = 0; row < list.GetItemCount(); ++row) {
    const ListRecord* record = RecordOf(list, row);
    if (record == nullptr || leaveOut(row)) {
      continue;
    }
    if (row == selected) {
      // Numbered by the report's rows: with rows 0 and 1 left out, selected row 3 becomes 1. If
      // the selected row itself is left out, the value from `empty` stays.
      report.selectedRow = static_cast<int>(report.rows.size());
    }
    std::vector<std::string>& cells = report.rows.emplace_back(columns);
    std::copy_n(record->cells.begin(), std::min(record->cells.size(), columns), cells.begin());
  }
  return report;
}

// Rows whose record is not a ProcessRecord are passed over, like those without a record.
ProcessTable ProcessReportTableOf(const CEnhancedListCtrl& list,
                                  const std::function<bool(int row)>& leaveOut) {
  ProcessTable report = MakeProcessRowTable();
  const int selected = list.GetSelectedRow();
  for (int row = 0; row < list.GetItemCount(); ++row) {
    const auto* record = RecordOf<ProcessRecord>(list, row);
    if (record == nullptr || leaveOut(row)) {
      continue;
    }
    if (row == selected) {
      report.selectedRow = static_cast<int>(report.rows.size());
    }
    report.rows.push_back(ProcessRow{record->facts, record->colors, std::nullopt});
  }
  return report;
}

}  // namespace kalvoran
