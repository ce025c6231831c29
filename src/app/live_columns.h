#pragma once

#include "inventory/detail_columns.h"
#include "inventory/process_columns.h"

namespace kalvoran {

// Where the traffic columns (inventory/traffic_columns.h) stand in the window's lists: after the
// core's columns, so that reports, which take the core's columns, stay as they were.
namespace process_live_column {
enum : int {
  kSent = process_column::kCount,
  kReceived,
  kSentRate,
  kReceivedRate,
  kCount,
};
}  // namespace process_live_column

namespace connection_live_column {
enum : int {
  kSent = connection_column::kCount,
  kReceived,
  kSentRate,
  kReceivedRate,
  kCount,
};
}  // namespace connection_live_column

}  // namespace kalvoran
