/*
 * Finds the network namespaces that held sockets lead to and the caller does not know, and returns
 * an open descriptor for each, with counts of what stayed unresolved. Look goes through the held
 * descriptors, settles what it can from earlier answers in sockets_ and from the caller's listing,
 * and probes the rest within a limit. Namespace descriptors pass from open_ into kept during the
 * look, and kept then replaces open_, so both stores hold only what the latest look needed.
 */
#include "platform/linux/held_socket_namespaces.h"

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

namespace kalvoran {

HeldSocketNamespaces::Found HeldSocketNamespaces::Look(
    std::span<const HeldDescriptor> held,
    const std::function<std::optional<uint64_t>(uint64_t)>& listedIn,
    const std::function<bool(uint64_t)>& known) {
  using State = Socket::State;
  ++look_;
  Found found;
  std::unordered_set<uint64_t> unasked;
  std::unordered_set<uint64_t> unopened;
  std::unordered_map<uint64_t, UniqueFd> kept;
  // A namespace stays open from one look to the next while sockets lead to it; a new one is
  // kept with the descriptor its socket gave.
  const auto keep = [&](uint64_t netns, UniqueFd space) {
    if (kept.contains(netns)) {
      return;
    }
    // The limit comes first, so a namespace open since the last look can also lose its place; it
    // is then counted as unopened.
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
    // Created at the first probe and shared by the rest of the look; a look that asks nothing
    // creates none.
    if (!asker) {
      asker.emplace();
    }
    return asker->Ask(each.pid, each.fd, each.inode);
  };
  std::size_t probes = 0;
  for (const HeldDescriptor& each : held) {
    // Several descriptors may hold the same socket; they share one entry, so an answer through one
    // serves the others.
    const auto [entry, isNew] = sockets_.try_emplace(each.inode);
    Socket& socket = entry->second;
    socket.seenInLook = look_;
    if (isNew) {
      if (const std::optional<uint64_t> netns = listedIn(each.inode)) {
        socket.state = State::kNamespace;
        socket.netns = *netns;
      }
    }
    switch (socket.state) {
      case State::kNotInet:
        continue;
      case State::kRefused:
        // A refusal is remembered while the socket stays held: it is counted in each look but not
        // probed again.
        unasked.insert(each.inode);
        continue;
      case State::kNamespace:
        if (known(socket.netns) || kept.contains(socket.netns) || unopened.contains(socket.netns)) {
          continue;
        }
        // No probe is needed here: keep either carries the open descriptor over or, with no room
        // left, counts the namespace as unopened.
        if (open_.contains(socket.netns) || kept.size() >= options_.maxNamespaces) {
          keep(socket.netns, UniqueFd());
          continue;
        }
        // A namespace that was found otherwise until now (its last process left it): the
        // socket is asked for a way in.
        break;
      case State::kUnasked:
        break;
    }
    // Settled sockets cost no probe later, so the limit only spreads the work: with 100 probes a
    // look, 250 new sockets that turn out not to be inet take 100, 100 and 50.
    if (probes >= options_.maxProbesPerLook) {
      unasked.insert(each.inode);
      continue;
    }
    ++probes;
    ++probesMade_;
    HeldSocketProbe answer = ask(each);
    switch (answer.outcome) {
      case HeldSocketProbe::Outcome::kNamespace:
        socket.state = State::kNamespace;
        socket.netns = answer.netns;
        // An earlier holder of the same socket may have been busy and left it counted as unasked.
        unasked.erase(each.inode);
        if (!known(answer.netns)) {
          keep(answer.netns, std::move(answer.space));
        }
        break;
      case HeldSocketProbe::Outcome::kNotInet:
        socket.state = State::kNotInet;
        unasked.erase(each.inode);
        break;
      case HeldSocketProbe::Outcome::kRefused:
        socket.state = State::kRefused;
        unasked.insert(each.inode);
        break;
      case HeldSocketProbe::Outcome::kBusy:
        // The state is left as it was, so another holder or the next look asks again.
        unasked.insert(each.inode);
        break;
      case HeldSocketProbe::Outcome::kChanged:
        // Another holder, or the next look once the table was read again, may answer.
        break;
    }
  }
  // Forgetting sockets that are no longer held bounds the table and keeps an old answer from being
  // applied to a new socket with a reused inode number.
  std::erase_if(sockets_, [this](const auto& entry) { return entry.second.seenInLook != look_; });
  // Namespaces no socket leads to any more are closed here.
  open_ = std::move(kept);
  for (const auto& [inode, space] : open_) {
    // The caller gets a duplicate to own, so closing it leaves the one in open_ usable for the
    // next look.
    UniqueFd copy(::fcntl(space.Get(), F_DUPFD_CLOEXEC, 0));
    if (copy.Valid()) {
      found.namespaces.push_back({inode, std::move(copy)});
    } else {
      unopened.insert(inode);
    }
  }
  // The map has no defined order; sorting by inode makes the result independent of it.
  std::sort(found.namespaces.begin(), found.namespaces.end(),
            [](const Hidden& a, const Hidden& b) { return a.inode < b.inode; });
  found.unaskedSockets = unasked.size();
  found.unopenedNamespaces = unopened.size();
  return found;
}

}  // namespace kalvoran
