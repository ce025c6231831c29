#pragma once

#include <optional>
#include <string>

#include "inventory/detail_columns.h"
#include "inventory/traffic_meter.h"

namespace kalvoran {

// The traffic a live look measured, as the lists show it beside a process or a connection: empty
// where the kernel keeps no count.
using MeasuredTraffic = std::optional<TrafficFigures>;

inline std::string RateText(const std::optional<double>& rate) {
  return rate ? HumanRate(*rate) : std::string();
}
inline SortKey RateKey(const std::optional<double>& rate) {
  return rate ? SortKey::Real(*rate) : SortKey();
}

// Ordered by the amounts, not by the texts, which round them ("1.5 KiB/s" is 1,536 to 1,587).
inline constexpr DetailColumn<MeasuredTraffic> kTrafficColumns[] = {
    {"Sent", 80, ColumnAlign::kRight,
     [](const MeasuredTraffic& t) { return t ? HumanBytes(t->sent) : std::string(); },
     [](const MeasuredTraffic& t) {
       return t ? SortKey::Number(static_cast<int64_t>(t->sent)) : SortKey();
     }},
    {"Received", 80, ColumnAlign::kRight,
     [](const MeasuredTraffic& t) { return t ? HumanBytes(t->received) : std::string(); },
     [](const MeasuredTraffic& t) {
       return t ? SortKey::Number(static_cast<int64_t>(t->received)) : SortKey();
     }},
    {"Sent/s", 80, ColumnAlign::kRight,
     [](const MeasuredTraffic& t) { return t ? RateText(t->sentPerSecond) : std::string(); },
     [](const MeasuredTraffic& t) { return t ? RateKey(t->sentPerSecond) : SortKey(); }},
    {"Received/s", 80, ColumnAlign::kRight,
     [](const MeasuredTraffic& t) { return t ? RateText(t->receivedPerSecond) : std::string(); },
     [](const MeasuredTraffic& t) { return t ? RateKey(t->receivedPerSecond) : SortKey(); }},
};

}  // namespace kalvoran
