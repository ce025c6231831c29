#include "inventory/traffic_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace kalvoran {
namespace {

std::optional<double> Rate(uint64_t before, uint64_t now, double seconds) {
  if (now < before || seconds <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(now - before) / seconds;
}

void AddRate(std::optional<double>& sum, const std::optional<double>& rate) {
  if (rate) {
    sum = sum.value_or(0) + *rate;
  }
}

// Written by hand rather than with printf, whose decimal mark follows the user's locale: the
// list sorts these texts back into numbers.
std::string Scaled(double value, std::string_view suffix) {
  static constexpr std::array<const char*, 6> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::string text;
  if (unit == 0) {
    text = std::to_string(static_cast<uint64_t>(value));
  } else {
    auto tenths = static_cast<uint64_t>(std::llround(value * 10));
    if (tenths >= 10240 && unit + 1 < kUnits.size()) {
      tenths = 10;
      ++unit;
    }
    text = std::to_string(tenths / 10);
    text += '.';
    text += std::to_string(tenths % 10);
  }
  text += ' ';
  text += kUnits[unit];
  text += suffix;
  return text;
}

}  // namespace

std::string ConnectionTrafficKey(const TcpRow& row) {
  std::string key;
  const auto append = [&key](const auto& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  append(row.owningPid);
  append(row.family);
  if (row.family == IpFamily::kIpv6) {
    const Ipv6Address local = WithMeaningfulScope(row.localAddr6);
    const Ipv6Address remote = WithMeaningfulScope(row.remoteAddr6);
    append(local.bytes);
    append(local.scopeId);
    append(remote.bytes);
    append(remote.scopeId);
  } else {
    append(row.localAddr);
    append(row.remoteAddr);
  }
  append(PortNumber(row.localPort));
  append(PortNumber(row.remotePort));
  return key;
}

TrafficLook TrafficMeter::Look(const TcpTable& tcp, Clock::time_point now) {
  SeenSockets seen;
  TrafficLook look = Measure(tcp, now, &seen);
  seen_ = std::move(seen);
  return look;
}

TrafficLook TrafficMeter::Peek(const TcpTable& tcp, Clock::time_point now) const {
  return Measure(tcp, now, nullptr);
}

std::unordered_map<std::string, TrafficFigures> TrafficLook::ConnectionsOf(uint32_t pid) const {
  std::unordered_map<std::string, TrafficFigures> byKey;
  if (const auto found = connections.find(pid); found != connections.end()) {
    for (const auto& [row, figures] : found->second) {
      byKey.insert_or_assign(ConnectionTrafficKey(row), figures);
    }
  }
  return byKey;
}

TrafficLook TrafficMeter::Measure(const TcpTable& tcp, Clock::time_point now,
                                  SeenSockets* remember) const {
  TrafficLook look;
  for (const TcpRow& row : tcp.rows) {
    if (!row.traffic || IsListening(row)) {
      continue;
    }
    TrafficFigures figures{row.traffic->bytesSent, row.traffic->bytesReceived, {}, {}};
    // The socket a counter belongs to: its inode where the kernel names one, otherwise its ends.
    std::string ends;
    const Seen* before = nullptr;
    if (row.inode != 0) {
      const auto found = seen_.byInode.find(row.inode);
      before = found != seen_.byInode.end() ? &found->second : nullptr;
    } else {
      ends = ConnectionTrafficKey(row);
      const auto found = seen_.byEnds.find(ends);
      before = found != seen_.byEnds.end() ? &found->second : nullptr;
    }
    if (before != nullptr) {
      const double seconds = std::chrono::duration<double>(now - before->when).count();
      figures.sentPerSecond = Rate(before->counters.bytesSent, figures.sent, seconds);
      figures.receivedPerSecond = Rate(before->counters.bytesReceived, figures.received, seconds);
    }
    if (remember != nullptr) {
      if (row.inode != 0) {
        remember->byInode.insert_or_assign(row.inode, Seen{*row.traffic, now});
      } else {
        remember->byEnds.insert_or_assign(std::move(ends), Seen{*row.traffic, now});
      }
    }
    TrafficFigures& process = look.processes[row.owningPid];
    process.sent += figures.sent;
    process.received += figures.received;
    AddRate(process.sentPerSecond, figures.sentPerSecond);
    AddRate(process.receivedPerSecond, figures.receivedPerSecond);
    look.connections[row.owningPid].emplace_back(row, figures);
  }
  return look;
}

std::string HumanBytes(uint64_t bytes) {
  return Scaled(static_cast<double>(bytes), "");
}

std::string HumanRate(double bytesPerSecond) {
  return Scaled(std::max(bytesPerSecond, 0.0), "/s");
}

}  // namespace kalvoran
