#include "inventory/traffic_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>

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

using Sample = TrafficMeter::Sample;
using Seen = TrafficMeter::Seen;

// The counters a socket's row is measured against: what the look before this one saw, whether or
// not this look noted the socket already.
const Sample* Earlier(const Seen* seen, TrafficMeter::Clock::time_point now) {
  if (seen == nullptr) {
    return nullptr;
  }
  if (seen->last.when != now) {
    return &seen->last;
  }
  return seen->previous ? &*seen->previous : nullptr;
}

// Notes what this look saw of a socket, keeping what the last look saw as its earlier counters.
template <typename Key>
const Seen* Note(std::unordered_map<Key, Seen>& seen, Key key, const SocketTraffic& counters,
                 TrafficMeter::Clock::time_point now) {
  const auto [entry, added] = seen.try_emplace(std::move(key), Seen{{counters, now}, std::nullopt});
  if (!added && entry->second.last.when != now) {
    entry->second.previous = entry->second.last;
    entry->second.last = {counters, now};
  }
  return &entry->second;
}

template <typename Key>
const Seen* Find(const std::unordered_map<Key, Seen>& seen, const Key& key) {
  const auto found = seen.find(key);
  return found != seen.end() ? &found->second : nullptr;
}

// Measures every counted row against `seen`; notes each socket there too unless seen is const.
template <typename Sockets>
TrafficLook Measure(const TcpTable& tcp, TrafficMeter::Clock::time_point now, Sockets& seen) {
  constexpr bool kRemember = !std::is_const_v<Sockets>;
  TrafficLook look;
  look.rows.resize(tcp.rows.size());
  for (std::size_t i = 0; i < tcp.rows.size(); ++i) {
    const TcpRow& row = tcp.rows[i];
    if (!row.traffic || IsListening(row)) {
      continue;
    }
    TrafficFigures figures{row.traffic->bytesSent, row.traffic->bytesReceived, {}, {}};
    // The socket a counter belongs to: its inode where the kernel names one, otherwise its ends.
    const Seen* socket = nullptr;
    if constexpr (kRemember) {
      socket = row.inode != 0 ? Note(seen.byInode, row.inode, *row.traffic, now)
                              : Note(seen.byEnds, ConnectionTrafficKey(row), *row.traffic, now);
    } else {
      socket = row.inode != 0 ? Find(seen.byInode, row.inode)
                              : Find(seen.byEnds, ConnectionTrafficKey(row));
    }
    if (const Sample* before = Earlier(socket, now)) {
      const double seconds = std::chrono::duration<double>(now - before->when).count();
      figures.sentPerSecond = Rate(before->counters.bytesSent, figures.sent, seconds);
      figures.receivedPerSecond = Rate(before->counters.bytesReceived, figures.received, seconds);
    }
    TrafficFigures& process = look.processes[row.owningPid];
    process.sent += figures.sent;
    process.received += figures.received;
    AddRate(process.sentPerSecond, figures.sentPerSecond);
    AddRate(process.receivedPerSecond, figures.receivedPerSecond);
    look.rows[i] = figures;
  }
  if constexpr (kRemember) {
    // Sockets this look did not list are gone; one that comes back starts without a rate.
    const auto notListed = [now](const auto& entry) { return entry.second.last.when != now; };
    std::erase_if(seen.byInode, notListed);
    std::erase_if(seen.byEnds, notListed);
  }
  return look;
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
  return Measure(tcp, now, seen_);
}

TrafficLook TrafficMeter::Peek(const TcpTable& tcp, Clock::time_point now) const {
  return Measure(tcp, now, seen_);
}

std::unordered_map<std::string, TrafficFigures> TrafficLook::ConnectionsOf(const TcpTable& tcp,
                                                                           uint32_t pid) const {
  std::unordered_map<std::string, TrafficFigures> byKey;
  for (std::size_t i = 0; i < rows.size() && i < tcp.rows.size(); ++i) {
    if (rows[i] && tcp.rows[i].owningPid == pid) {
      byKey.insert_or_assign(ConnectionTrafficKey(tcp.rows[i]), *rows[i]);
    }
  }
  return byKey;
}

std::string HumanBytes(uint64_t bytes) {
  return Scaled(static_cast<double>(bytes), "");
}

std::string HumanRate(double bytesPerSecond) {
  return Scaled(std::max(bytesPerSecond, 0.0), "/s");
}

}  // namespace kalvoran
