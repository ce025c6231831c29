#include "app/list_looks.h"

#include <utility>
#include <vector>

namespace kalvoran {
namespace {

InventoryView Take(InventoryServices& inventory, const ListRequest& request) {
  return request.kind == ListRequest::Kind::kPortSearch
             ? inventory.inventory.ProcessesUsingPort(request.port)
             : inventory.inventory.RefreshProcessList(request.showAllProcesses);
}

}  // namespace

LiveView TakeListView(InventoryServices& inventory, const ListRequest& request) {
  LiveView view = TakeLiveView(inventory, [&] { return Take(inventory, request); });
  CompleteSelectedDetail(view);
  MakeProcessRecordsOf(view);
  KeepOnlyRows(view);
  return view;
}

LiveLook TakeLiveLook(InventoryServices& inventory, const ListRequest& request,
                      const std::optional<WatchedProcess>& watched) {
  LiveLook look;
  look.live = TakeLiveView(inventory, [&] { return Take(inventory, request); });
  if (watched) {
    std::vector<ProcessRow>& rows = look.live.view.processes.rows;
    std::size_t same = 0;
    while (same < rows.size() && (rows[same].facts.pid != watched->pid ||
                                  rows[same].facts.startTime.value_or(0) != watched->startTime)) {
      ++same;
    }
    if (same < rows.size() &&
        static_cast<std::size_t>(look.live.view.processes.selectedRow) == same) {
      // The look filled the lists of its own selected row already: the system process's,
      // which is the one users watch most and often holds many thousand rows.
      CompleteSelectedDetail(look.live);
      look.detail = std::move(look.live.selected);
      ApplyNetActivityCounts(look.detail->activity, rows[same]);
    } else if (same < rows.size()) {
      // From the tables the look just read: a second dump would double the kernel's work.
      look.detail = DetailFromView(look.live, watched->pid, inventory.inventory.Local());
      ApplyNetActivityCounts(look.detail->activity, rows[same]);
    } else {
      look.detail = LiveDetail{};
    }
  }
  if (look.detail) {
    KeepOnlyRecords(*look.detail);
  }
  // The window needs only the records; freeing the rest is the worker's part too.
  look.live.view.detail = NetActivity{};
  MakeProcessRecordsOf(look.live);
  KeepOnlyRows(look.live);
  return look;
}

}  // namespace kalvoran
