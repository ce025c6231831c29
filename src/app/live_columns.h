#pragma once

#include "inventory/detail_columns.h"
#include "inventory/process_columns.h"

namespace kalvoran {

// Columns the window's lists have beyond the rows the core builds, after all of those, so that
// reports, which take the core's columns, stay as they were.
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
