#include "privileged/helper_messages.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

namespace kalvoran {
namespace {

using Json = nlohmann::json;

// Thrown by the checks below and turned into the decoder's error text.
class BadMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const Json& Field(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw BadMessage(std::string("missing field \"") + name + "\"");
  }
  return *found;
}

void ExpectObject(const Json& value, std::size_t fields, const char* what) {
  if (!value.is_object() || value.size() != fields) {
    throw BadMessage(std::string(what) + " is not an object of " + std::to_string(fields) +
                     " fields");
  }
}

uint64_t Unsigned(const Json& value, uint64_t max, const char* what) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > max) {
    throw BadMessage(std::string(what) + " is not a number in range");
  }
  return value.get<uint64_t>();
}

uint32_t Unsigned32(const Json& value, const char* what) {
  return static_cast<uint32_t>(Unsigned(value, UINT32_MAX, what));
}

bool Boolean(const Json& value, const char* what) {
  if (!value.is_boolean()) {
    throw BadMessage(std::string(what) + " is not true or false");
  }
  return value.get<bool>();
}

std::string Text(const Json& value, const char* what) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxTextBytes) {
    throw BadMessage(std::string(what) + " is not a text of bounded length");
  }
  return value.get<std::string>();
}

std::optional<std::string> OptionalText(const Json& value, const char* what) {
  if (value.is_null()) {
    return std::nullopt;
  }
  return Text(value, what);
}

Json OptionalTextJson(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

const Json& Array(const Json& value, std::size_t maxSize, const char* what) {
  if (!value.is_array() || value.size() > maxSize) {
    throw BadMessage(std::string(what) + " is not a list of bounded length");
  }
  return value;
}

// A table travels as one byte string of fixed-size rows, each field little-endian: a desktop
// holds thousands of sockets, and one object per row would cost more than reading them.
class RowWriter {
 public:
  explicit RowWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Byte(uint8_t value) { bytes_.push_back(value); }
  void Word(uint32_t value) { Number(value, 32); }
  void Quad(uint64_t value) { Number(value, 64); }
  void Address(const Ipv6Address& address) {
    bytes_.insert(bytes_.end(), address.bytes.begin(), address.bytes.end());
    Word(address.scopeId);
  }

 private:
  void Number(uint64_t value, int bits) {
    for (int shift = 0; shift < bits; shift += 8) {
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  std::vector<uint8_t>& bytes_;
};

class RowReader {
 public:
  explicit RowReader(const uint8_t* bytes) : bytes_(bytes) {}
  uint8_t Byte() { return *bytes_++; }
  uint32_t Word() { return static_cast<uint32_t>(Number(32)); }
  uint64_t Quad() { return Number(64); }
  Ipv6Address Address() {
    Ipv6Address address;
    std::copy_n(bytes_, 16, address.bytes.begin());
    bytes_ += 16;
    address.scopeId = Word();
    return address;
  }
  IpFamily Family() {
    switch (Byte()) {
      case 4:
        return IpFamily::kIpv4;
      case 6:
        return IpFamily::kIpv6;
      default:
        throw BadMessage("a row's family is neither 4 nor 6");
    }
  }
  std::optional<bool> Ipv6Only() {
    switch (Byte()) {
      case 0:
        return std::nullopt;
      case 1:
        return false;
      case 2:
        return true;
      default:
        throw BadMessage("a row's IPv6-only mark is none of its three values");
    }
  }
  // Absent counts travel as a zero flag and zeros, so that every row has the same size.
  std::optional<SocketTraffic> Traffic() {
    const uint8_t present = Byte();
    SocketTraffic traffic;
    traffic.bytesSent = Quad();
    traffic.bytesReceived = Quad();
    if (present == 1) {
      return traffic;
    }
    if (present != 0 || traffic != SocketTraffic{}) {
      throw BadMessage("a row's byte counts are neither absent nor present");
    }
    return std::nullopt;
  }

 private:
  uint64_t Number(int bits) {
    uint64_t value = 0;
    for (int shift = 0; shift < bits; shift += 8) {
      value |= uint64_t{*bytes_++} << shift;
    }
    return value;
  }

  const uint8_t* bytes_;
};

uint8_t FamilyCode(IpFamily family) {
  return family == IpFamily::kIpv4 ? 4 : 6;
}

constexpr std::size_t kAddressBytes = 16 + 4;
constexpr std::size_t kTrafficBytes = 1 + 2 * 8;
constexpr std::size_t kTcpRowBytes = 1 + 6 * 4 + 8 + 2 * kAddressBytes + kTrafficBytes + 2 * 8 + 1;
constexpr std::size_t kUdpRowBytes = 1 + 3 * 4 + 2 * 8 + kAddressBytes + 1;

// Whether a socket takes IPv6 alone: 0 untold, 1 no, 2 yes.
uint8_t Ipv6OnlyCode(const std::optional<bool>& ipv6Only) {
  return !ipv6Only ? 0 : (*ipv6Only ? 2 : 1);
}

void WriteRow(RowWriter& out, const TcpRow& row) {
  out.Byte(FamilyCode(row.family));
  for (const uint32_t field :
       {row.state, row.localAddr, row.localPort, row.remoteAddr, row.remotePort, row.owningPid}) {
    out.Word(field);
  }
  out.Quad(row.inode);
  out.Address(row.localAddr6);
  out.Address(row.remoteAddr6);
  out.Byte(row.traffic ? 1 : 0);
  out.Quad(row.traffic ? row.traffic->bytesSent : 0);
  out.Quad(row.traffic ? row.traffic->bytesReceived : 0);
  out.Quad(row.cookie);
  out.Quad(row.netns);
  out.Byte(Ipv6OnlyCode(row.ipv6Only));
}

void WriteRow(RowWriter& out, const UdpRow& row) {
  out.Byte(FamilyCode(row.family));
  out.Word(row.localAddr);
  out.Word(row.localPort);
  out.Word(row.owningPid);
  out.Quad(row.inode);
  out.Address(row.localAddr6);
  out.Quad(row.netns);
  out.Byte(Ipv6OnlyCode(row.ipv6Only));
}

void ReadRow(RowReader& in, TcpRow& row) {
  row.family = in.Family();
  row.state = in.Word();
  row.localAddr = in.Word();
  row.localPort = in.Word();
  row.remoteAddr = in.Word();
  row.remotePort = in.Word();
  row.owningPid = in.Word();
  row.inode = in.Quad();
  row.localAddr6 = in.Address();
  row.remoteAddr6 = in.Address();
  row.traffic = in.Traffic();
  row.cookie = in.Quad();
  row.netns = in.Quad();
  row.ipv6Only = in.Ipv6Only();
}

void ReadRow(RowReader& in, UdpRow& row) {
  row.family = in.Family();
  row.localAddr = in.Word();
  row.localPort = in.Word();
  row.owningPid = in.Word();
  row.inode = in.Quad();
  row.localAddr6 = in.Address();
  row.netns = in.Quad();
  row.ipv6Only = in.Ipv6Only();
}

template <typename Row>
constexpr std::size_t RowBytes() {
  return std::is_same_v<Row, TcpRow> ? kTcpRowBytes : kUdpRowBytes;
}

template <typename Row>
Json TableJson(const TableFetch<Row>& table) {
  std::vector<uint8_t> rows;
  rows.reserve(table.rows.size() * RowBytes<Row>());
  RowWriter out(rows);
  for (const Row& row : table.rows) {
    WriteRow(out, row);
  }
  Json failure = nullptr;
  if (table.failure) {
    failure = *table.failure == FetchFailure::kAllocation ? 0 : 1;
  }
  return Json{{"rows", Json::binary(std::move(rows))}, {"failure", std::move(failure)}};
}

template <typename Row>
TableFetch<Row> ReadTable(const Json& value) {
  ExpectObject(value, 2, "a table");
  TableFetch<Row> table;
  const Json& rows = Field(value, "rows");
  if (!rows.is_binary() || rows.get_binary().size() % RowBytes<Row>() != 0) {
    throw BadMessage("a table's rows are not whole rows");
  }
  const std::vector<uint8_t>& bytes = rows.get_binary();
  table.rows.resize(bytes.size() / RowBytes<Row>());
  RowReader in(bytes.data());
  for (Row& row : table.rows) {
    ReadRow(in, row);
  }
  const Json& failure = Field(value, "failure");
  if (!failure.is_null()) {
    table.failure = Unsigned(failure, 1, "a table's failure") == 0 ? FetchFailure::kAllocation
                                                                   : FetchFailure::kRetrieval;
  }
  return table;
}

Json FactsJson(const HelperProcessFacts& facts) {
  Json path = nullptr;
  if (facts.path) {
    path = Json::array({facts.path->path, facts.path->replaced});
  }
  return Json{{"pid", facts.pid},
              {"presence", static_cast<uint32_t>(facts.probe.presence)},
              {"startTime", facts.probe.identity.startTime},
              {"imageSignature", facts.probe.identity.imageSignature},
              {"path", std::move(path)},
              {"baseName", OptionalTextJson(facts.baseName)},
              {"userName", OptionalTextJson(facts.userName)},
              {"sessionId", facts.sessionId},
              {"wow64", facts.wow64},
              {"company", OptionalTextJson(facts.company)},
              {"description", OptionalTextJson(facts.description)},
              {"fileDate", OptionalTextJson(facts.fileDate)}};
}

HelperProcessFacts ReadFacts(const Json& value) {
  ExpectObject(value, 12, "a process");
  HelperProcessFacts facts;
  facts.pid = Unsigned32(Field(value, "pid"), "a process id");
  facts.probe.presence = static_cast<ProcessPresence>(Unsigned(
      Field(value, "presence"), static_cast<uint64_t>(ProcessPresence::kReadable), "a presence"));
  facts.probe.identity.startTime = Unsigned(Field(value, "startTime"), UINT64_MAX, "a start time");
  facts.probe.identity.imageSignature =
      Unsigned(Field(value, "imageSignature"), UINT64_MAX, "an image signature");
  const Json& path = Field(value, "path");
  if (!path.is_null()) {
    if (!path.is_array() || path.size() != 2) {
      throw BadMessage("a path is not a text and a flag");
    }
    facts.path = ProgramPath{Text(path[0], "a path"), Boolean(path[1], "a replaced flag")};
  }
  facts.baseName = OptionalText(Field(value, "baseName"), "a base name");
  facts.userName = OptionalText(Field(value, "userName"), "a user name");
  facts.sessionId = Unsigned32(Field(value, "sessionId"), "a session");
  facts.wow64 = Boolean(Field(value, "wow64"), "a 32-bit flag");
  facts.company = OptionalText(Field(value, "company"), "a company");
  facts.description = OptionalText(Field(value, "description"), "a description");
  facts.fileDate = OptionalText(Field(value, "fileDate"), "a file date");
  return facts;
}

// One process's namespace as [pid, inode, host, container, unreadable]: a list per process
// keeps a snapshot of a thousand processes small.
Json NamespaceJson(const ProcessNamespace& entry) {
  return Json::array({entry.pid, entry.inode, entry.host, entry.container, entry.unreadable});
}

ProcessNamespace ReadNamespace(const Json& value) {
  if (!value.is_array() || value.size() != 5) {
    throw BadMessage("a namespace is not a list of 5 fields");
  }
  ProcessNamespace entry;
  entry.pid = Unsigned32(value[0], "a namespace's process id");
  entry.inode = Unsigned(value[1], UINT64_MAX, "a namespace inode");
  entry.host = Boolean(value[2], "a host flag");
  entry.container = Text(value[3], "a container");
  entry.unreadable = Boolean(value[4], "an unreadable flag");
  if (entry.host && (!entry.container.empty() || entry.unreadable)) {
    throw BadMessage("the host's namespace names a container");
  }
  return entry;
}

NamespaceChoice ReadNamespaceChoice(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxNamespaceNameBytes) {
    throw BadMessage("a namespace choice is not a name of bounded length");
  }
  return NamespaceChoice::Parse(value.get<std::string>());
}

constexpr uint32_t kMaxPortField = 0xFFFF;

// A connection to close travels as its family and two ends (IPv4 ends as 4 bytes, IPv6 ends as
// 16 bytes and the interface), then what names the very socket the row was listed from: its
// state, holder, inode, cookie and network namespace.
Json ConnectionJson(const TcpRow& row) {
  std::vector<uint8_t> bytes;
  RowWriter out(bytes);
  out.Byte(FamilyCode(row.family));
  if (row.family == IpFamily::kIpv4) {
    out.Word(row.localAddr);
    out.Word(row.localPort);
    out.Word(row.remoteAddr);
    out.Word(row.remotePort);
  } else {
    out.Address(row.localAddr6);
    out.Word(row.localPort);
    out.Address(row.remoteAddr6);
    out.Word(row.remotePort);
  }
  out.Word(row.state);
  out.Word(row.owningPid);
  out.Quad(row.inode);
  out.Quad(row.cookie);
  out.Quad(row.netns);
  return Json::binary(std::move(bytes));
}

TcpRow ReadConnection(const Json& value) {
  constexpr std::size_t kIdentityBytes = 2 * 4 + 3 * 8;
  constexpr std::size_t kIpv4Bytes = 1 + 4 * 4 + kIdentityBytes;
  constexpr std::size_t kIpv6Bytes = 1 + 2 * (kAddressBytes + 4) + kIdentityBytes;
  if (!value.is_binary() || value.get_binary().empty()) {
    throw BadMessage("a connection is not a byte string");
  }
  const std::vector<uint8_t>& bytes = value.get_binary();
  RowReader in(bytes.data());
  TcpRow row;
  row.family = in.Family();
  if (bytes.size() != (row.family == IpFamily::kIpv4 ? kIpv4Bytes : kIpv6Bytes)) {
    throw BadMessage("a connection's ends are not of its family's size");
  }
  if (row.family == IpFamily::kIpv4) {
    row.localAddr = in.Word();
    row.localPort = in.Word();
    row.remoteAddr = in.Word();
    row.remotePort = in.Word();
  } else {
    row.localAddr6 = in.Address();
    row.localPort = in.Word();
    row.remoteAddr6 = in.Address();
    row.remotePort = in.Word();
  }
  row.state = in.Word();
  row.owningPid = in.Word();
  row.inode = in.Quad();
  row.cookie = in.Quad();
  row.netns = in.Quad();
  if (row.localPort > kMaxPortField || row.remotePort > kMaxPortField) {
    throw BadMessage("a connection's port is out of range");
  }
  if (row.state > kTcpDeleteTcb) {
    throw BadMessage("a connection's state is out of range");
  }
  return row;
}

std::string ToBytes(const Json& value) {
  std::string bytes;
  Json::to_cbor(value, bytes);
  return bytes;
}

template <typename Result, typename Reader>
std::optional<Result> Decode(std::string_view bytes, std::size_t maxBytes, std::string& error,
                             Reader read) {
  if (bytes.size() > maxBytes) {
    error = "message too long";
    return std::nullopt;
  }
  try {
    return read(Json::from_cbor(bytes.begin(), bytes.end()));
  } catch (const BadMessage& bad) {
    error = bad.what();
  } catch (const Json::exception& bad) {
    error = bad.what();
  }
  return std::nullopt;
}

}  // namespace

std::string EncodeRequest(const HelperRequest& request) {
  switch (request.kind) {
    case HelperRequestKind::kSnapshot:
      return ToBytes(Json{{"request", "snapshot"}, {"netns", request.namespaces.Text()}});
    case HelperRequestKind::kOwners:
      return ToBytes(
          Json{{"request", "owners"}, {"pid", request.pid}, {"netns", request.namespaces.Text()}});
    case HelperRequestKind::kKill:
      return ToBytes(
          Json{{"request", "kill"}, {"pid", request.pid}, {"startTime", request.startTime}});
    case HelperRequestKind::kClose:
      return ToBytes(
          Json{{"request", "close"}, {"connection", ConnectionJson(request.connection)}});
    case HelperRequestKind::kCloseAbility:
      return ToBytes(Json{{"request", "closeAbility"}});
  }
  return {};
}

std::optional<HelperRequest> DecodeRequest(std::string_view bytes, std::string& error) {
  return Decode<HelperRequest>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    if (!value.is_object()) {
      throw BadMessage("a request is not an object");
    }
    const std::string name = Text(Field(value, "request"), "the request");
    HelperRequest request;
    if (name == "snapshot") {
      ExpectObject(value, 2, "a snapshot request");
      request.kind = HelperRequestKind::kSnapshot;
      request.namespaces = ReadNamespaceChoice(Field(value, "netns"));
    } else if (name == "owners") {
      ExpectObject(value, 3, "an owners request");
      request.kind = HelperRequestKind::kOwners;
      request.pid = Unsigned32(Field(value, "pid"), "a process id");
      request.namespaces = ReadNamespaceChoice(Field(value, "netns"));
    } else if (name == "kill") {
      ExpectObject(value, 3, "a kill request");
      request.kind = HelperRequestKind::kKill;
      request.pid = Unsigned32(Field(value, "pid"), "a process id");
      request.startTime = Unsigned(Field(value, "startTime"), UINT64_MAX, "a start time");
    } else if (name == "close") {
      ExpectObject(value, 2, "a close request");
      request.kind = HelperRequestKind::kClose;
      request.connection = ReadConnection(Field(value, "connection"));
    } else if (name == "closeAbility") {
      ExpectObject(value, 1, "a close ability request");
      request.kind = HelperRequestKind::kCloseAbility;
    } else {
      throw BadMessage("unknown request \"" + name.substr(0, 32) + "\"");
    }
    return request;
  });
}

std::string EncodeSnapshot(const HelperSnapshot& snapshot) {
  Json processes = Json::array();
  for (const HelperProcessFacts& facts : snapshot.processes) {
    processes.push_back(FactsJson(facts));
  }
  Json ids = nullptr;
  if (snapshot.processIds) {
    ids = *snapshot.processIds;
  }
  Json namespaces = Json::array();
  for (const ProcessNamespace& entry : snapshot.namespaces) {
    namespaces.push_back(NamespaceJson(entry));
  }
  return ToBytes(Json{{"processIds", std::move(ids)},
                      {"is64bit", snapshot.is64bitSystem},
                      {"processes", std::move(processes)},
                      {"tcp", TableJson(snapshot.tcp)},
                      {"udp", TableJson(snapshot.udp)},
                      {"namespaces", std::move(namespaces)}});
}

std::optional<HelperSnapshot> DecodeSnapshot(std::string_view bytes, std::string& error) {
  return Decode<HelperSnapshot>(bytes, kMaxAnswerBytes, error, [](const Json& value) {
    ExpectObject(value, 6, "a snapshot");
    HelperSnapshot snapshot;
    const Json& ids = Field(value, "processIds");
    if (!ids.is_null()) {
      snapshot.processIds.emplace();
      for (const Json& id : Array(ids, kMaxEnumeratedProcesses, "the process ids")) {
        snapshot.processIds->push_back(Unsigned32(id, "a process id"));
      }
    }
    snapshot.is64bitSystem = Boolean(Field(value, "is64bit"), "the 64-bit flag");
    for (const Json& facts :
         Array(Field(value, "processes"), kMaxEnumeratedProcesses, "the processes")) {
      snapshot.processes.push_back(ReadFacts(facts));
    }
    snapshot.tcp = ReadTable<TcpRow>(Field(value, "tcp"));
    snapshot.udp = ReadTable<UdpRow>(Field(value, "udp"));
    for (const Json& entry :
         Array(Field(value, "namespaces"), kMaxEnumeratedProcesses, "the namespaces")) {
      snapshot.namespaces.push_back(ReadNamespace(entry));
    }
    return snapshot;
  });
}

std::string EncodeOwners(const HelperOwners& owners) {
  return ToBytes(Json{{"tcp", TableJson(owners.tcp)}, {"udp", TableJson(owners.udp)}});
}

std::optional<HelperOwners> DecodeOwners(std::string_view bytes, std::string& error) {
  return Decode<HelperOwners>(bytes, kMaxAnswerBytes, error, [](const Json& value) {
    ExpectObject(value, 2, "an owners answer");
    return HelperOwners{ReadTable<TcpRow>(Field(value, "tcp")),
                        ReadTable<UdpRow>(Field(value, "udp"))};
  });
}

std::string EncodeKillResult(KillOutcome outcome) {
  return ToBytes(Json{{"outcome", static_cast<uint32_t>(outcome)}});
}

std::optional<KillOutcome> DecodeKillResult(std::string_view bytes, std::string& error) {
  return Decode<KillOutcome>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    ExpectObject(value, 1, "a kill answer");
    return static_cast<KillOutcome>(Unsigned(
        Field(value, "outcome"), static_cast<uint64_t>(KillOutcome::kFailed), "the kill outcome"));
  });
}

std::string EncodeCloseResult(const HelperCloseResult& result) {
  Json failure = nullptr;
  if (result.failure) {
    failure = static_cast<uint32_t>(*result.failure);
  }
  return ToBytes(Json{{"failure", std::move(failure)}});
}

std::optional<HelperCloseResult> DecodeCloseResult(std::string_view bytes, std::string& error) {
  return Decode<HelperCloseResult>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    ExpectObject(value, 1, "a close answer");
    HelperCloseResult result;
    const Json& failure = Field(value, "failure");
    if (!failure.is_null()) {
      result.failure = static_cast<CloseFailure>(Unsigned(
          failure, static_cast<uint64_t>(CloseFailure::kNotAConnection), "a close failure"));
    }
    return result;
  });
}

std::string EncodeCloseAbility(const CloseAbility& ability) {
  return ToBytes(Json{{"permitted", ability.permitted}, {"supported", ability.supported}});
}

std::optional<CloseAbility> DecodeCloseAbility(std::string_view bytes, std::string& error) {
  return Decode<CloseAbility>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    ExpectObject(value, 2, "a close ability answer");
    return CloseAbility{Boolean(Field(value, "permitted"), "the permission"),
                        Boolean(Field(value, "supported"), "the kernel's support")};
  });
}

}  // namespace kalvoran
