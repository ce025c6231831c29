#pragma once

#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/enhanced_list_ctrl.h"
#include "inventory/net_activity.h"
#include "inventory/process_rows.h"
#include "inventory/sort_key.h"
#include "inventory/traffic_columns.h"
#include "tables/text_table.h"

namespace kalvoran {

// What a row of one of the window's lists stands for. The row's texts are made from it in one
// place (ShowRecord); commands, reports, looked-up names and the live merge read and write the
// record, never the texts on screen.
struct ListRecord {
  virtual ~ListRecord() = default;
  // Tells the row apart from every other row of its list, look after look.
  std::string liveKey;
  // The row's texts: the core's columns (what reports hold), then the window's own. The list
  // shows these very texts: it holds the record, not a copy of them.
  std::vector<std::string> cells;
  // The values the texts were made from, as the columns order them: a key per cell.
  std::vector<SortKey> keys;
  // The colours the core gives the row; none for the list's own.
  std::optional<RowColors> colors;

  const std::string& Cell(int column) const;
  virtual std::shared_ptr<ListRecord> Copy() const { return std::make_shared<ListRecord>(*this); }
};
using RecordPtr = std::shared_ptr<const ListRecord>;

struct ProcessRecord final : ListRecord {
  ProcessFacts facts;
  MeasuredTraffic traffic;
  std::optional<ProcessTarget> target;  // none when the program file is unknown
  std::shared_ptr<ListRecord> Copy() const override {
    return std::make_shared<ProcessRecord>(*this);
  }
};

struct ConnectionRecord final : ListRecord {
  // The connection as the kernel listed it: the close command and host-name lookups read it.
  TcpRow ends;
  MeasuredTraffic traffic;
  std::shared_ptr<ListRecord> Copy() const override {
    return std::make_shared<ConnectionRecord>(*this);
  }
};

// The records of a refresh's process rows.
std::vector<RecordPtr> MakeProcessRecords(const ProcessTable& processes,
                                          const std::map<uint32_t, ProcessTarget>& targets);
std::vector<RecordPtr> MakePortRecords(const PortTable& ports);
std::vector<RecordPtr> MakeConnectionRecords(const ConnectionTable& connections);

// A copy of the record with the text of one text column written.
RecordPtr WithCell(const ListRecord& record, int column, std::string text);
// A copy of the process's record with the counts of a detail fill.
RecordPtr WithCounts(const ProcessRecord& record, const NetActivity& activity);
// The facts of a process row's record.
const ProcessFacts& FactsOf(const ListRecord& processRecord);

// The row's record, or nullptr; of one kind, or nullptr when it is of another.
const ListRecord* RecordOf(const CEnhancedListCtrl& list, int row);
template <typename Record>
const Record* RecordOf(const CEnhancedListCtrl& list, int row) {
  return dynamic_cast<const Record*>(RecordOf(list, row));
}

// Gives an existing row its record and the texts made from it; only changed texts are written.
void ShowRecord(CEnhancedListCtrl& list, int row, RecordPtr record);
// Inserts a row at the position and shows the record in it.
void InsertRecord(CEnhancedListCtrl& list, int at, const RecordPtr& record, const QIcon& icon);
// Appends records [begin, end) in one batch, each with the icon `iconFor` gives for its index.
void AppendRecords(CEnhancedListCtrl& list, const std::vector<RecordPtr>& records,
                   std::size_t begin, std::size_t end, const CEnhancedListCtrl::RowIcon& iconFor);

// The list as a report takes it, in the order shown: the core's columns of each record (headers
// as `empty` has them), without the rows `leaveOut` names, the selection kept.
TextTable ReportTableOf(const CEnhancedListCtrl& list, TextTable empty,
                        const std::function<bool(int row)>& leaveOut);
// The same of the process list: the facts of each record.
ProcessTable ProcessReportTableOf(const CEnhancedListCtrl& list,
                                  const std::function<bool(int row)>& leaveOut);

}  // namespace kalvoran
