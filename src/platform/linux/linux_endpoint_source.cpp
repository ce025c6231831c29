#include "platform/linux/linux_endpoint_source.h"

#include <netinet/tcp.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/linux/held_socket_namespaces.h"
#include "platform/linux/held_socket_probe.h"
#include "platform/linux/namespace_view.h"
#include "platform/linux/proc_net.h"
#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_owner_tracker.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/unclaimed_sockets.h"
#include "tables/socket_row_fields.h"

namespace kalvoran {
namespace {

using TableSource = LinuxEndpointOptions::TableSource;

// A second listing serves only to tell which sockets are still open and who may hold them: the
// inodes count, and time-wait leftovers have none.
constexpr DumpRequest kHeldSocketsAgain{.states = kListedTcpStates & ~(1u << TCP_TIME_WAIT),
                                        .byteCounts = false};

SocketDump DumpFamily(const LinuxEndpointOptions& options, SocketProtocol protocol, IpFamily family,
                      const DumpRequest& request) {
  if (options.tableSource == TableSource::kProcFiles) {
    return ReadProcNetTable(options.procRoot, protocol, family);
  }
  SocketDump dump = DumpSocketsByNetlink(protocol, family, request);
  if (dump.status == SocketDump::Status::kRefused && options.tableSource == TableSource::kAuto) {
    return ReadProcNetTable(options.procRoot, protocol, family);
  }
  return dump;
}

SocketDump DumpTable(const LinuxEndpointOptions& options, SocketProtocol protocol,
                     const DumpRequest& request) {
  // Every TCP dump walks all of the kernel's TCP sockets, whatever family it asks for, so one
  // walk for both halves what a refresh waits for on a busy machine.
  if (protocol == SocketProtocol::kTcp && options.tableSource != TableSource::kProcFiles) {
    SocketDump dump = DumpTcpOfBothFamiliesByNetlink(request);
    if (dump.status != SocketDump::Status::kRefused) {
      return dump;
    }
  }
  return DumpBothFamilies(
      [&](IpFamily family) { return DumpFamily(options, protocol, family, request); });
}

std::optional<FetchFailure> FailureOf(SocketDump::Status status) {
  switch (status) {
    case SocketDump::Status::kOk:
      return std::nullopt;
    case SocketDump::Status::kNoMemory:
      return FetchFailure::kAllocation;
    case SocketDump::Status::kRefused:
    case SocketDump::Status::kFailed:
      return FetchFailure::kRetrieval;
  }
  return FetchFailure::kRetrieval;
}

template <typename Row>
Row MakeRow(const SocketRow& socket, uint32_t owner) {
  if constexpr (std::is_same_v<Row, UdpRow>) {
    return UdpRowOf(socket, owner);
  } else {
    Row row = socket;
    row.owningPid = owner;
    return row;
  }
}

class LinuxEndpointFetch final : public EndpointFetch {
 public:
  LinuxEndpointFetch(LinuxEndpointOptions options, LinuxNamespaceOptions namespaces,
                     OwnerScope scope, std::shared_ptr<SharedSocketOwners> owners)
      : options_(std::move(options)),
        namespaceOptions_(std::move(namespaces)),
        scope_(scope),
        owners_(std::move(owners)) {
    // Sockets nobody holds belong to process 0, so its owners are only known from a full scan.
    if (scope_.onlyPid == 0u) {
      scope_.onlyPid.reset();
    }
  }

  TcpTable FetchTcpTable() override { return Fetch<TcpRow>(SocketProtocol::kTcp, SortTcpRows); }
  UdpTable FetchUdpTable() override {
    return Fetch<UdpRow>(SocketProtocol::kUdp, [](std::vector<UdpRow>& rows) {
      std::sort(rows.begin(), rows.end(), UdpRowLess);
    });
  }
  std::vector<ProcessNamespace> FetchProcessNamespaces() override {
    return Namespaces().ProcessNamespaces();
  }

 private:
  template <typename Row, typename Sort>
  TableFetch<Row> Fetch(SocketProtocol protocol, Sort sort) {
    TableFetch<Row> table;
    SocketDump dump;
    if (NamespaceView::ReadsHost(namespaceOptions_.choice)) {
      if (listedEarly_ && listedEarly_->first == protocol) {
        dump = std::move(listedEarly_->second);
        listedEarly_.reset();
      } else {
        dump = DumpTable(options_, protocol, {.byteCounts = options_.byteCounts});
      }
      // Both tables are listed before the descriptor tables are read: a socket listed after
      // that read may have been opened since, in place of one closed at the same number, where
      // no count shows it, and its holder would then be missed.
      if (!scope_.onlyPid && !refreshedOwners_ && dump.status == SocketDump::Status::kOk) {
        const SocketProtocol other =
            protocol == SocketProtocol::kTcp ? SocketProtocol::kUdp : SocketProtocol::kTcp;
        listedEarly_.emplace(other,
                             DumpTable(options_, other, {.byteCounts = options_.byteCounts}));
      }
    }
    table.failure = FailureOf(dump.status);
    if (table.failure) {
      return table;
    }
    try {
      secondListing_.reset();
      std::vector<SocketRow> foreign = Namespaces().ForeignSockets(protocol);
      if (!holders_ && options_.beforeOwnerScan) {
        options_.beforeOwnerScan();
      }
      if (scope_.onlyPid) {
        if (!holders_) {
          holders_ = ScanSocketHolders(options_.procRoot, scope_.onlyPid);
        }
      } else {
        std::vector<uint64_t> closed = PlaceWithTrackedHolders(protocol, dump.sockets, foreign);
        // Sockets that closed once listed, which the owners' search found out already: nobody
        // holds them any more, and whether they would go to the kernel's row or to no known
        // process, they are no longer there.
        if (!closed.empty()) {
          std::sort(closed.begin(), closed.end());
          std::erase_if(dump.sockets, [&closed](const SocketRow& socket) {
            return socket.inode != 0 &&
                   std::binary_search(closed.begin(), closed.end(), socket.inode);
          });
        }
      }
      // Where unclaimed sockets go to the kernel's row (AppendRows), they must still be open.
      // Where they go to no known process (a table we could not read), they need not be, as
      // long as that costs nothing: every other user's socket is one for an ordinary user. A
      // second listing the owners took after their reads tells it for free, and spares
      // sockets closed with a process that ended showing under no process for one look.
      if (!scope_.onlyPid && (holders_->complete || secondListing_)) {
        // A few unclaimed TCP sockets (the kernel's own listeners, most often) are asked about
        // one by one, unless a second listing is at hand already.
        AskEachSocket askEach;
        if (protocol == SocketProtocol::kTcp && options_.tableSource != TableSource::kProcFiles &&
            !secondListing_) {
          askEach = LookUpTcpSockets;
        }
        KeepUnclaimedSocketsStillOpen(
            dump.sockets, *holders_,
            [&](bool listenersOnly) {
              // The owners' second listing was also taken after the descriptors were read: it
              // tells as well which sockets are still open, and each listing walks the kernel's
              // whole table again.
              if (secondListing_ && secondListing_->status == SocketDump::Status::kOk) {
                return std::move(*secondListing_);
              }
              DumpRequest again = kHeldSocketsAgain;
              if (listenersOnly) {
                again.states = 1u << TCP_LISTEN;
              }
              return DumpTable(options_, protocol, again);
            },
            askEach);
      }
      table.rows.reserve(dump.sockets.size() + foreign.size());
      for (const SocketRow& socket : dump.sockets) {
        AppendRows(socket, table.rows);
      }
      for (const SocketRow& socket : foreign) {
        AppendHeldRows(socket, table.rows);
      }
      sort(table.rows);
    } catch (const std::bad_alloc&) {
      table.rows.clear();
      table.failure = FetchFailure::kAllocation;
    }
    return table;
  }

  // Every table of one fetch is placed against the same refresh of the owners, and every socket
  // it lists gets looked for, other namespaces' sockets too: their holders are in the same walk.
  // The holders are taken from the tracker once, and again only when a later table's sockets
  // made it read more.
  // The first refresh of a fetch also finds the namespaces only held sockets lead to, whose
  // sockets join `foreign`.
  // Gives the listed sockets the owners' search found closed since.
  std::vector<uint64_t> PlaceWithTrackedHolders(SocketProtocol protocol,
                                                const std::vector<SocketRow>& sockets,
                                                std::vector<SocketRow>& foreign) {
    const std::lock_guard lock(owners_->mutex);
    if (!owners_->tracker) {
      SocketOwnerTracker::Options tracking{.procRoot = options_.procRoot,
                                           .forLaterRefreshes = options_.laterFetches};
      // Tables read from procRoot's files are asked about there only: the kernel's own answer
      // about a socket would speak of another table than the one listed.
      if (options_.tableSource == TableSource::kProcFiles) {
        tracking.lookUp = [](std::span<const SocketRow> sockets) {
          return std::vector<SocketPresence>(sockets.size(), SocketPresence::kUnknown);
        };
      }
      owners_->tracker = std::make_unique<SocketOwnerTracker>(std::move(tracking));
    }
    bool readAfterListing = false;
    if (!refreshedOwners_) {
      owners_->tracker->Refresh(ListedProcesses());
      refreshedOwners_ = true;
      readAfterListing = true;
      if (FindHiddenNamespaces(sockets)) {
        foreign = Namespaces().ForeignSockets(protocol);
      }
    }
    std::vector<uint64_t> inodes;
    inodes.reserve(sockets.size() + foreign.size());
    for (const std::vector<SocketRow>* list : {&sockets, &std::as_const(foreign)}) {
      for (const SocketRow& socket : *list) {
        inodes.push_back(socket.inode);
      }
    }
    const auto relist = [&] {
      std::vector<uint64_t> again;
      secondListing_ = DumpTable(options_, protocol, kHeldSocketsAgain);
      for (const SocketRow& socket : secondListing_->sockets) {
        again.push_back(socket.inode);
      }
      // Other namespaces' sockets are not listed again: they stay as first listed.
      for (const SocketRow& socket : foreign) {
        again.push_back(socket.inode);
      }
      return again;
    };
    // A single look read every descriptor after this table was listed, so no descriptor can
    // have changed hands unseen: a listed socket no process holds was closed in between or is
    // the kernel's, and the confirming read of unclaimed sockets tells which, often from the
    // listeners alone instead of a second walk of the whole table.
    std::function<std::vector<uint64_t>()> listAgain;
    if (options_.laterFetches || !readAfterListing) {
      listAgain = relist;
    }
    if (owners_->tracker->Claim(inodes, protocol, listAgain, sockets) || !holders_) {
      holders_ = owners_->tracker->Holders();
    }
    return owners_->tracker->FoundClosed();
  }

  // Asks the held sockets that no listing of this fetch shows which namespace they live in (as
  // root, on this machine's tables only), and reads the chosen ones of those found nowhere else.
  // True when that added any. `sockets`: the host's table being fetched, the other one listed
  // with it, if it was, in listedEarly_.
  bool FindHiddenNamespaces(const std::vector<SocketRow>& sockets) {
    NamespaceView& view = Namespaces();
    if (!view.WantsHiddenNamespaces() || options_.tableSource == TableSource::kProcFiles ||
        options_.procRoot != "/proc" || !MayProbeHeldSockets()) {
      return false;
    }
    if (!owners_->hiddenNamespaces) {
      HeldSocketNamespaces::Options asking;
      if (!options_.laterFetches) {
        asking.maxProbesPerLook = HeldSocketNamespaces::kMaxProbesOnce;
      }
      owners_->hiddenNamespaces = std::make_unique<HeldSocketNamespaces>(std::move(asking));
    }
    // The host's listings are looked up in only for sockets new since the last look.
    std::optional<std::vector<uint64_t>> hostListed;
    const auto listedIn = [&](uint64_t inode) -> std::optional<uint64_t> {
      if (!hostListed) {
        hostListed.emplace();
        const auto add = [&hostListed](const std::vector<SocketRow>& list) {
          for (const SocketRow& socket : list) {
            hostListed->push_back(socket.inode);
          }
        };
        add(sockets);
        if (listedEarly_) {
          add(listedEarly_->second.sockets);
        }
        std::sort(hostListed->begin(), hostListed->end());
      }
      if (std::binary_search(hostListed->begin(), hostListed->end(), inode)) {
        return view.HostInode();
      }
      return view.ForeignListingOf(inode);
    };
    HeldSocketNamespaces::Found found =
        owners_->hiddenNamespaces->Look(owners_->tracker->HeldDescriptors(), listedIn,
                                        [&view](uint64_t netns) { return view.Knows(netns); });
    const bool any = !found.namespaces.empty();
    view.AddHiddenNamespaces(std::move(found));
    return any;
  }

  template <typename Row>
  void AppendRows(const SocketRow& socket, std::vector<Row>& rows) const {
    if (socket.inode == 0) {
      rows.push_back(MakeRow<Row>(socket, 0));
      return;
    }
    const auto [first, last] = holders_->Holders(socket.inode);
    if (first == last) {
      // Unclaimed: a kernel socket, unless it may sit in a table we could not read.
      const bool surelyKernel = holders_->complete && !scope_.onlyPid;
      rows.push_back(MakeRow<Row>(socket, surelyKernel ? 0 : kUnknownOwner));
      return;
    }
    for (auto holder = first; holder != last; ++holder) {
      rows.push_back(MakeRow<Row>(socket, holder->second));
    }
  }

  // A socket of another namespace that no process holds (TIME_WAIT, a container's kernel
  // socket) is left out: the kernel's row stands for the host's own sockets.
  template <typename Row>
  void AppendHeldRows(const SocketRow& socket, std::vector<Row>& rows) const {
    const auto [first, last] = holders_->Holders(socket.inode);
    for (auto holder = socket.inode == 0 ? last : first; holder != last; ++holder) {
      rows.push_back(MakeRow<Row>(socket, holder->second));
    }
  }

  NamespaceView& Namespaces() {
    if (!namespaces_) {
      NamespaceView::Options view;
      view.procRoot = options_.procRoot;
      view.netnsDir = namespaceOptions_.netnsDir;
      view.choice = namespaceOptions_.choice;
      view.tables.procRoot = options_.procRoot;
      view.tables.useNetlink = options_.tableSource != TableSource::kProcFiles;
      view.tables.useProcFiles = options_.tableSource != TableSource::kNetlink;
      view.tables.byteCounts = options_.byteCounts;
      namespaces_.emplace(std::move(view), scope_.onlyPid,
                          ListedProcesses().value_or(std::vector<uint32_t>()));
    }
    return *namespaces_;
  }

  // The processes, listed once per fetch for the namespaces and the owners alike, after the
  // host's first table was read: every process that can hold a socket it lists is in it.
  const std::optional<std::vector<uint32_t>>& ListedProcesses() {
    if (!listedProcesses_) {
      listedProcesses_.emplace(ReadProcessIds(options_.procRoot));
    }
    return *listedProcesses_;
  }

  LinuxEndpointOptions options_;
  LinuxNamespaceOptions namespaceOptions_;
  OwnerScope scope_;
  std::shared_ptr<SharedSocketOwners> owners_;
  bool refreshedOwners_ = false;
  std::optional<SocketHolders> holders_;
  // The host's table of the protocol being fetched, listed again once its owners were read.
  std::optional<SocketDump> secondListing_;
  // The other protocol's host table, listed with the first one, before the owners were read.
  std::optional<std::pair<SocketProtocol, SocketDump>> listedEarly_;
  std::optional<NamespaceView> namespaces_;
  std::optional<std::optional<std::vector<uint32_t>>> listedProcesses_;
};

}  // namespace

SharedSocketOwners::~SharedSocketOwners() = default;

LinuxEndpointSource::LinuxEndpointSource() : LinuxEndpointSource(LinuxEndpointOptions{}) {}

LinuxEndpointSource::LinuxEndpointSource(LinuxEndpointOptions options)
    : LinuxEndpointSource(std::move(options), LinuxNamespaceOptions{}) {}

LinuxEndpointSource::LinuxEndpointSource(LinuxEndpointOptions options,
                                         LinuxNamespaceOptions namespaces)
    : options_(std::move(options)),
      byteCounts_(options_.byteCounts),
      namespaces_(std::move(namespaces)),
      owners_(std::make_shared<SharedSocketOwners>()) {}

std::unique_ptr<EndpointFetch> LinuxEndpointSource::Begin(OwnerScope scope) {
  LinuxEndpointOptions options = options_;
  options.byteCounts = byteCounts_.load();
  return std::make_unique<LinuxEndpointFetch>(std::move(options), namespaces_, scope, owners_);
}

void LinuxEndpointSource::WantByteCounts(bool wanted) {
  byteCounts_.store(wanted);
}

}  // namespace kalvoran
