/*
 * Turns the socket tables into snapshots, compares two of them and writes each difference as a
 * line of text. A snapshot takes the one before it as a fallback for processes that have since
 * ended, which keeps their sockets' keys steady. The comparison sorts copies of both snapshots by
 * that key and walks them side by side, so a socket counts as the same one only while its key is
 * unchanged.
 */
#include "inventory/live_changes.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kalvoran {
namespace {

// Brackets keep the port apart from the colons of an IPv6 address: "::1" with port 443 gives
// "[::1]:443".
std::string EndText(const std::string& address, uint32_t portField, IpFamily family) {
  return family == IpFamily::kIpv6 ? "[" + address + "]:" + PortText(portField)
                                   : address + ":" + PortText(portField);
}

// What makes a socket the same one in two snapshots. State is left out so that a change of it
// pairs up instead of showing as closed and new; the start time tells apart two processes that had
// the same pid. The tuple holds references, so the socket must outlive it.
auto Key(const LiveSocket& socket) {
  return std::tie(socket.protocol, socket.local, socket.remote, socket.pid, socket.startTime);
}

bool KeyLess(const LiveSocket& a, const LiveSocket& b) {
  return Key(a) < Key(b);
}

// The states by their usual Linux names, as people who watch connections know them.
const char* StateWord(uint32_t state) {
  switch (state) {
    case kTcpClosed:
      return "CLOSE";
    case kTcpListen:
      return "LISTEN";
    case kTcpSynSent:
      return "SYN-SENT";
    case kTcpSynRcvd:
      return "SYN-RECV";
    case kTcpEstablished:
      return "ESTAB";
    case kTcpFinWait1:
      return "FIN-WAIT-1";
    case kTcpFinWait2:
      return "FIN-WAIT-2";
    case kTcpCloseWait:
      return "CLOSE-WAIT";
    case kTcpClosing:
      return "CLOSING";
    case kTcpLastAck:
      return "LAST-ACK";
    case kTcpTimeWait:
      return "TIME-WAIT";
    default:
      return "UNKNOWN";
  }
}

struct WatchedProcess {
  uint64_t startTime = 0;
  std::string name;
};

}  // namespace

std::optional<LiveSnapshot> TakeLiveSnapshot(EndpointSource& endpoints, ProcessSource& processes,
                                             const LiveSnapshot* before) {
  const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  const UdpTable udp = fetch->FetchUdpTable();
  // One failed table fails the whole snapshot; a half-filled one would make the other protocol's
  // sockets look closed.
  if (!tcp.Ok() || !udp.Ok()) {
    return std::nullopt;
  }
  // What the look before knew of each process, asked only where a process could not be read:
  // one that ended after its table was read still names its sockets until they go, and its
  // sockets keep their key rather than turn into another process's.
  std::optional<std::map<uint32_t, WatchedProcess>> known;
  const auto knownBefore = [&](uint32_t pid) -> const WatchedProcess* {
    if (before == nullptr) {
      return nullptr;
    }
    if (!known) {
      known.emplace();
      for (const LiveSocket& socket : *before) {
        known->try_emplace(socket.pid, WatchedProcess{socket.startTime, socket.name});
      }
    }
    const auto found = known->find(pid);
    return found == known->end() ? nullptr : &found->second;
  };
  std::map<uint32_t, WatchedProcess> facts;
  const auto factsOf = [&](uint32_t pid) -> const WatchedProcess& {
    // Each pid is probed once per snapshot, so its sockets share one start time and name.
    // References into a std::map stay valid as more pids are added.
    auto [entry, isNew] = facts.try_emplace(pid);
    if (isNew) {
      if (pid == kSystemProcessId) {
        entry->second.name = "kernel";
      } else if (pid == kUnknownOwner) {
        entry->second.name = "?";
      } else {
        const ProcessProbe probe = processes.ProbeProcess(pid);
        const WatchedProcess* earlier = knownBefore(pid);
        if (probe.presence == ProcessPresence::kGone && earlier != nullptr) {
          entry->second = *earlier;
        } else {
          entry->second.startTime = probe.identity.startTime;
          // An equal start time means the same process, so its earlier name still holds if it
          // cannot be read now. Under a reused pid the old name would be wrong, hence "?".
          const bool same = earlier != nullptr && earlier->startTime == probe.identity.startTime;
          entry->second.name = processes.ProcessShortName(pid).value_or(same ? earlier->name : "?");
        }
      }
    }
    return entry->second;
  };
  LiveSnapshot snapshot;
  snapshot.reserve(tcp.rows.size() + udp.rows.size());
  for (const TcpRow& row : tcp.rows) {
    const WatchedProcess& process = factsOf(row.owningPid);
    snapshot.push_back({LiveSocket::Protocol::kTcp, row.owningPid, process.startTime, process.name,
                        EndText(LocalAddressText(row), row.localPort, row.family),
                        EndText(RemoteAddressText(row), row.remotePort, row.family), row.state});
  }
  for (const UdpRow& row : udp.rows) {
    const WatchedProcess& process = factsOf(row.owningPid);
    // UDP rows carry no remote end and a constant state, so they never yield a state change.
    snapshot.push_back({LiveSocket::Protocol::kUdp, row.owningPid, process.startTime, process.name,
                        EndText(LocalAddressText(row), row.localPort, row.family), "", 0});
  }
  return snapshot;
}

std::vector<LiveChange> DiffLiveSnapshots(const LiveSnapshot& before, const LiveSnapshot& after) {
  LiveSnapshot old = before;
  LiveSnapshot now = after;
  // Stable sorting keeps sockets with equal keys in table order, and they pair one to one: two
  // before and one after give one closed.
  std::stable_sort(old.begin(), old.end(), KeyLess);
  std::stable_sort(now.begin(), now.end(), KeyLess);
  std::vector<LiveChange> closed;
  std::vector<LiveChange> opened;
  std::vector<LiveChange> moved;
  auto a = old.begin();
  auto b = now.begin();
  while (a != old.end() || b != now.end()) {
    // The end checks come before either iterator is read. With keys A, B before and B, C after, A
    // is closed, B pairs and C is new.
    if (b == now.end() || (a != old.end() && KeyLess(*a, *b))) {
      closed.push_back({LiveChange::Kind::kClosed, *a++, 0});
    } else if (a == old.end() || KeyLess(*b, *a)) {
      opened.push_back({LiveChange::Kind::kNew, *b++, 0});
    } else {
      if (a->state != b->state) {
        // Carries the socket as it is now, with the state it left.
        moved.push_back({LiveChange::Kind::kState, *b, a->state});
      }
      ++a;
      ++b;
    }
  }
  // Closed sockets come first, then new ones, then state changes, each group in key order.
  closed.insert(closed.end(), opened.begin(), opened.end());
  closed.insert(closed.end(), moved.begin(), moved.end());
  return closed;
}

std::string LiveChangeLine(const LiveChange& change, std::string_view time) {
  const LiveSocket& socket = change.socket;
  const bool tcp = socket.protocol == LiveSocket::Protocol::kTcp;
  std::string line(time);
  switch (change.kind) {
    case LiveChange::Kind::kNew:
      line += " new    ";
      break;
    case LiveChange::Kind::kClosed:
      line += " closed ";
      break;
    case LiveChange::Kind::kState:
      line += " state  ";
      break;
  }
  line += tcp ? "tcp " : "udp ";
  const std::string pid = socket.pid == kUnknownOwner ? "?" : std::to_string(socket.pid);
  line += pid + " " + socket.name + " " + socket.local;
  if (tcp) {
    line += " " + socket.remote + " ";
    if (change.kind == LiveChange::Kind::kState) {
      line += std::string(StateWord(change.previousState)) + " -> ";
    }
    line += StateWord(socket.state);
  }
  return line;
}

}  // namespace kalvoran
