#pragma once

#include <memory>
#include <mutex>

#include "hostnames/local_host.h"
#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "inventory/traffic_meter.h"
#include "seams/endpoint_source.h"
#include "seams/process_source.h"

namespace kalvoran {

// The inventory with the sources it reads, kept alive together for as long as any worker
// still computes with them, also after the window has closed.
struct InventoryServices {
  InventoryServices(std::shared_ptr<EndpointSource> endpointSource,
                    std::shared_ptr<ProcessSource> processSource, LocalHostIdentity local)
      : endpoints(std::move(endpointSource)),
        processes(std::move(processSource)),
        rows(*processes),
        inventory(*endpoints, *processes, rows, std::move(local)) {}

  std::shared_ptr<EndpointSource> endpoints;
  std::shared_ptr<ProcessSource> processes;
  ProcessRowBuilder rows;
  Inventory inventory;
  // The inventory serves one worker at a time: a refresh the user asked for waits for a live
  // look still under way, and the other way round.
  std::mutex inventoryTurn;
  // The byte counters of the last whole look, measured by the workers beside their tables so
  // the window's thread only shows the figures. A look at one process reads it without waiting
  // for a whole refresh, hence a lock of its own.
  TrafficMeter traffic;
  std::mutex trafficTurn;
};

}  // namespace kalvoran
