#pragma once

#include "inventory/detail_columns.h"
#include "inventory/process_columns.h"
#include "tables/text_table.h"

namespace kalvoran {

// What the main window shows when a report is written: the process list with its selected row
// and the two detail lists of that row. The writers read nothing else, so a report shows the
// lists exactly as they were when the snapshot was taken.
struct ReportSnapshot {
  ProcessTable processes = MakeProcessRowTable();
  TextTable ports = MakePortsTable();
  TextTable connections = MakeConnectionsTable();

  // True when the process list has a selected row, whose detail the reports then write.
  bool HasSelectedProcess() const {
    return processes.selectedRow >= 0 &&
           static_cast<std::size_t>(processes.selectedRow) < processes.rows.size();
  }
};

}  // namespace kalvoran
