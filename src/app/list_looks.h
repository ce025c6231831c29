#pragma once

#include <cstdint>
#include <optional>

#include "app/inventory_services.h"
#include "app/live_view.h"
#include "app/window_state.h"

namespace kalvoran {

// The work behind the lists, as the window's workers run it: what they hand back is ready to
// show, so the window's thread only places records.

// A refresh or port search, with its selected row's lists completed and every record made.
LiveView TakeListView(InventoryServices& inventory, const ListRequest& request);

// The process whose lists a live look repeats, by what tells it from a later one under its id.
struct WatchedProcess {
  uint32_t pid = 0;
  uint64_t startTime = 0;
};

// One live look: the lists repeated, and the watched process's lists with them.
struct LiveLook {
  LiveView live;
  // Only when a process was watched: empty once it runs no more (a new process under its id
  // has none of its sockets).
  std::optional<LiveDetail> detail;
};
LiveLook TakeLiveLook(InventoryServices& inventory, const ListRequest& request,
                      const std::optional<WatchedProcess>& watched);

}  // namespace kalvoran
