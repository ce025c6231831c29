#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "seams/connection_closer.h"
#include "seams/process_source.h"
#include "seams/process_terminator.h"
#include "tables/field_list.h"
#include "tables/port_tables.h"
#include "tables/process_namespaces.h"

namespace kalvoran {

// The window and its privileged helper exchange one message per request and one per answer,
// each a length and that many bytes of CBOR written and read by nlohmann-json. CBOR carries the
// system's byte strings (paths and names need not be UTF-8) as they are.

// A request is a handful of numbers and at most one name; anything longer is not one of ours.
inline constexpr std::size_t kMaxRequestBytes = 512;
// The longest namespace choice a request may name: a file name, as `ip netns` names are.
inline constexpr std::size_t kMaxNamespaceNameBytes = 255;
// An answer holds every socket of the machine; this leaves room for far more than any desktop
// has while still refusing a length that could only be garbage.
inline constexpr std::size_t kMaxAnswerBytes = 64u * 1024u * 1024u;
// The longest text field an answer may carry (a path, a user or a description).
inline constexpr std::size_t kMaxTextBytes = 64u * 1024u;

enum class HelperRequestKind { kSnapshot, kOwners, kKill, kClose, kCloseAbility };

struct HelperRequest {
  HelperRequestKind kind = HelperRequestKind::kSnapshot;
  uint32_t pid = 0;        // kOwners and kKill
  uint64_t startTime = 0;  // kKill: the process that started then, and no later one
  // kClose: the connection by what names the very socket (kNamesSocket in kSocketRowFields);
  // its byte counts do not travel.
  TcpRow connection{};
  // kSnapshot and kOwners: whose sockets besides the host's are read.
  NamespaceChoice namespaces{};
  friend bool operator==(const HelperRequest&, const HelperRequest&) = default;
};

// The requests a field of kHelperRequestFields travels with, one bit per kind.
constexpr uint32_t RequestBit(HelperRequestKind kind) {
  return 1u << static_cast<uint32_t>(kind);
}

// A request's facts, each with the kinds of request that carry it; the kind itself comes with
// every one.
inline constexpr auto kHelperRequestFields = std::tuple{
    Field{"request", &HelperRequest::kind},
    Field{"pid", &HelperRequest::pid,
          RequestBit(HelperRequestKind::kOwners) | RequestBit(HelperRequestKind::kKill)},
    Field{"startTime", &HelperRequest::startTime, RequestBit(HelperRequestKind::kKill)},
    Field{"connection", &HelperRequest::connection, RequestBit(HelperRequestKind::kClose)},
    Field{"netns", &HelperRequest::namespaces,
          RequestBit(HelperRequestKind::kSnapshot) | RequestBit(HelperRequestKind::kOwners)},
};

// What the process table shows about one process, read by the helper.
struct HelperProcessFacts {
  uint32_t pid = 0;
  ProcessProbe probe;
  std::optional<ProgramPath> path;
  std::optional<std::string> baseName;
  std::optional<std::string> userName;
  uint32_t sessionId = 0;
  bool thirtyTwoBit = false;
  ProgramPackage package;
  std::optional<std::string> fileDate;
  std::optional<std::string> unit;
  friend bool operator==(const HelperProcessFacts&, const HelperProcessFacts&) = default;
};

// Every fact of HelperProcessFacts, as it travels: a new one is its member and its line here.
inline constexpr auto kHelperProcessFactsFields = std::tuple{
    Field{"pid", &HelperProcessFacts::pid},
    Field{"probe", &HelperProcessFacts::probe},
    Field{"path", &HelperProcessFacts::path},
    Field{"baseName", &HelperProcessFacts::baseName},
    Field{"userName", &HelperProcessFacts::userName},
    Field{"sessionId", &HelperProcessFacts::sessionId},
    Field{"thirtyTwoBit", &HelperProcessFacts::thirtyTwoBit},
    Field{"package", &HelperProcessFacts::package},
    Field{"fileDate", &HelperProcessFacts::fileDate},
    Field{"unit", &HelperProcessFacts::unit},
};

struct HelperSnapshot {
  // Nothing when the helper could not list the processes.
  std::optional<std::vector<uint32_t>> processIds;
  bool is64bitSystem = true;
  std::vector<HelperProcessFacts> processes;
  TcpTable tcp;
  UdpTable udp;
  // The network namespace of each listed process.
  std::vector<ProcessNamespace> namespaces;
};

struct HelperOwners {
  TcpTable tcp;
  UdpTable udp;
};

struct HelperCloseResult {
  std::optional<CloseFailure> failure;  // nothing: the connection was closed
  friend bool operator==(const HelperCloseResult&, const HelperCloseResult&) = default;
};

std::string EncodeRequest(const HelperRequest& request);
std::string EncodeSnapshot(const HelperSnapshot& snapshot);
std::string EncodeOwners(const HelperOwners& owners);
std::string EncodeKillResult(KillOutcome outcome);
std::string EncodeCloseResult(const HelperCloseResult& result);
std::string EncodeCloseAbility(const CloseAbility& ability);

// Each decoder refuses anything but exactly what its encoder writes, naming what was wrong in
// `error`.
std::optional<HelperRequest> DecodeRequest(std::string_view bytes, std::string& error);
std::optional<HelperSnapshot> DecodeSnapshot(std::string_view bytes, std::string& error);
std::optional<HelperOwners> DecodeOwners(std::string_view bytes, std::string& error);
std::optional<KillOutcome> DecodeKillResult(std::string_view bytes, std::string& error);
std::optional<HelperCloseResult> DecodeCloseResult(std::string_view bytes, std::string& error);
std::optional<CloseAbility> DecodeCloseAbility(std::string_view bytes, std::string& error);

}  // namespace kalvoran
