#include "platform/linux/held_socket_namespaces.h"

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace kalvoran {
namespace {

// A socket that would not let us ask: its namespace stays unknown, and is not asked again.
constexpr uint64_t kRefused = ~uint64_t{0};

}  // namespace

HeldSocketNamespaces::Found HeldSocketNamespaces::Look(std::span<const HeldDescriptor> held,
                                                       const std::function<bool(uint64_t)>& listed,
                                                       const std::function<bool(uint64_t)>& known) {
  Found found;
  std::unordered_set<uint64_t> stillHeld;
  std::unordered_set<uint64_t> unasked;
  std::unordered_set<uint64_t> unopened;
  std::unordered_map<uint64_t, UniqueFd> kept;
  // A namespace stays open from one look to the next while sockets lead to it; a new one is
  // kept with the descriptor its socket gave.
  const auto keep = [&](uint64_t netns, UniqueFd space) {
    if (kept.contains(netns)) {
      return;
    }
    if (kept.size() >= options_.maxNamespaces) {
      unopened.insert(netns);
    } else if (const auto before = open_.find(netns); before != open_.end()) {
      kept.emplace(netns, std::move(before->second));
      open_.erase(before);
    } else if (space.Valid()) {
      kept.emplace(netns, std::move(space));
    }
  };
  std::optional<HeldSocketAsker> asker;
  const auto ask = [&](const HeldDescriptor& each) {
    if (options_.probe) {
      return options_.probe(each.pid, each.fd, each.inode);
    }
    if (!asker) {
      asker.emplace();
    }
    return asker->Ask(each.pid, each.fd, each.inode);
  };
  std::size_t probes = 0;
  for (const HeldDescriptor& each : held) {
    stillHeld.insert(each.inode);
    if (listed(each.inode)) {
      continue;
    }
    if (const auto cached = netnsBySocket_.find(each.inode); cached != netnsBySocket_.end()) {
      const uint64_t netns = cached->second;
      if (netns == kRefused) {
        unasked.insert(each.inode);
        continue;
      }
      if (netns == kNotInet || known(netns) || kept.contains(netns) || unopened.contains(netns)) {
        continue;
      }
      if (open_.contains(netns) || kept.size() >= options_.maxNamespaces) {
        keep(netns, UniqueFd());
        continue;
      }
      // A namespace that was known otherwise until now (its last process left it): the socket
      // is asked again for a way in.
    }
    if (probes >= options_.maxProbesPerLook) {
      unasked.insert(each.inode);
      continue;
    }
    ++probes;
    ++probesMade_;
    HeldSocketProbe answer = ask(each);
    switch (answer.outcome) {
      case HeldSocketProbe::Outcome::kNamespace:
        netnsBySocket_[each.inode] = answer.netns;
        unasked.erase(each.inode);
        if (!known(answer.netns)) {
          keep(answer.netns, std::move(answer.space));
        }
        break;
      case HeldSocketProbe::Outcome::kNotInet:
        netnsBySocket_[each.inode] = kNotInet;
        unasked.erase(each.inode);
        break;
      case HeldSocketProbe::Outcome::kRefused:
        netnsBySocket_[each.inode] = kRefused;
        unasked.insert(each.inode);
        break;
      case HeldSocketProbe::Outcome::kChanged:
        // Another holder, or the next look once the table was read again, may answer.
        break;
    }
  }
  std::erase_if(netnsBySocket_,
                [&](const auto& entry) { return !stillHeld.contains(entry.first); });
  // Namespaces no socket leads to any more are closed here.
  open_ = std::move(kept);
  for (const auto& [inode, space] : open_) {
    UniqueFd copy(::fcntl(space.Get(), F_DUPFD_CLOEXEC, 0));
    if (copy.Valid()) {
      found.namespaces.push_back({inode, std::move(copy)});
    } else {
      unopened.insert(inode);
    }
  }
  std::sort(found.namespaces.begin(), found.namespaces.end(),
            [](const Hidden& a, const Hidden& b) { return a.inode < b.inode; });
  found.unaskedSockets = unasked.size();
  found.unopenedNamespaces = unopened.size();
  return found;
}

}  // namespace kalvoran
