/*
 * Turns each request and answer exchanged with the helper into CBOR bytes and back, refusing what
 * does not fit exactly. Encoders build a Json value and pass it to ToBytes; decoders run inside
 * Decode, where a failed check throws BadMessage and becomes nothing plus an error text. Requests
 * and process facts are written and read by walking one shared field list, with a ToJson and
 * FromJson overload chosen by each member's type, while socket rows are packed into bytes by
 * RowWriter and RowReader. Both directions must change together: the rows carry no names or sizes,
 * so a reordered or resized field would be misread.
 */
#include "privileged/helper_messages.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "tables/socket_row_fields.h"

namespace kalvoran {
namespace {

using Json = nlohmann::json;

// Thrown by the checks below and turned into the decoder's error text.
class BadMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reference points into `object` and lives no longer than it. A value that is no object has no
// such key either, so it ends in the same error.
const Json& Entry(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw BadMessage(std::string("missing field \"") + name + "\"");
  }
  return *found;
}

// The exact count is what catches unknown keys: Entry finds each expected name, and a table of
// rows, failure and a third key has 3 fields where 2 are wanted.
void ExpectObject(const Json& value, std::size_t fields, const char* what) {
  if (!value.is_object() || value.size() != fields) {
    throw BadMessage(std::string(what) + " is not an object of " + std::to_string(fields) +
                     " fields");
  }
}

// `max` itself is allowed. Negative and floating-point numbers are refused by the type check,
// which comes first because get would convert them silently: -1 would turn into a huge value.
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

// The limit counts bytes, not characters, and is checked through a reference so that an overlong
// text is not copied.
std::string Text(const Json& value, const char* what) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxTextBytes) {
    throw BadMessage(std::string(what) + " is not a text of bounded length");
  }
  return value.get<std::string>();
}

const Json& Array(const Json& value, std::size_t maxSize, const char* what) {
  if (!value.is_array() || value.size() > maxSize) {
    throw BadMessage(std::string(what) + " is not a list of bounded length");
  }
  return value;
}

// A socket row travels as fixed-size bytes, each field little-endian: a desktop holds thousands
// of sockets, and one object per row would cost more than reading them. Each type a field of
// kSocketRowFields has is written (Put), read (Get) and sized (kWireBytes) here.
template <typename T>
constexpr std::size_t kWireBytes = sizeof(T);
// One byte on the wire whatever the enum takes in memory. These sizes must equal what Put appends,
// because ReadTable divides by them and RowReader checks no bounds.
template <>
constexpr std::size_t kWireBytes<IpFamily> = 1;
template <>
constexpr std::size_t kWireBytes<Ipv6Address> = 16 + 4;
template <>
constexpr std::size_t kWireBytes<std::optional<SocketTraffic>> = 1 + 2 * 8;
template <>
constexpr std::size_t kWireBytes<std::optional<bool>> = 1;

// Appends to a vector it only refers to, which must outlive it. Each Put overload needs a Get that
// consumes the same bytes and a matching kWireBytes.
class RowWriter {
 public:
  explicit RowWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Put(uint32_t value) { Number(value, 32); }
  void Put(uint64_t value) { Number(value, 64); }
  void Put(IpFamily family) { bytes_.push_back(family == IpFamily::kIpv4 ? 4 : 6); }
  void Put(const Ipv6Address& address) {
    bytes_.insert(bytes_.end(), address.bytes.begin(), address.bytes.end());
    Put(address.scopeId);
  }
  // Absent counts travel as a zero flag and zeros, so that every row has the same size.
  void Put(const std::optional<SocketTraffic>& traffic) {
    bytes_.push_back(traffic ? 1 : 0);
    Put(traffic ? traffic->bytesSent : uint64_t{0});
    Put(traffic ? traffic->bytesReceived : uint64_t{0});
  }
  // Whether a socket takes IPv6 alone: 0 untold, 1 no, 2 yes.
  void Put(const std::optional<bool>& ipv6Only) {
    bytes_.push_back(!ipv6Only ? 0 : (*ipv6Only ? 2 : 1));
  }

 private:
  void Number(uint64_t value, int bits) {
    for (int shift = 0; shift < bits; shift += 8) {
      // The cast keeps the low 8 bits of the shifted value: 2571, or 0x0A0B, at 32 bits goes out
      // as 0B 0A 00 00, whatever the machine's own byte order.
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  std::vector<uint8_t>& bytes_;
};

// Reads what RowWriter wrote; the caller has checked that the bytes hold the whole row.
class RowReader {
 public:
  explicit RowReader(const uint8_t* bytes) : bytes_(bytes) {}
  void Get(uint32_t& value, const char*) { value = static_cast<uint32_t>(Number(32)); }
  void Get(uint64_t& value, const char*) { value = Number(64); }
  void Get(IpFamily& family, const char* name) {
    switch (*bytes_++) {
      case 4:
        family = IpFamily::kIpv4;
        return;
      case 6:
        family = IpFamily::kIpv6;
        return;
      default:
        throw BadMessage(std::string("a row's ") + name + " is neither 4 nor 6");
    }
  }
  void Get(Ipv6Address& address, const char* name) {
    std::copy_n(bytes_, 16, address.bytes.begin());
    bytes_ += 16;
    Get(address.scopeId, name);
  }
  void Get(std::optional<SocketTraffic>& traffic, const char* name) {
    const uint8_t present = *bytes_++;
    SocketTraffic counts;
    // Both counts are read even when the flag says absent, since the next field starts after all
    // 17 bytes.
    Get(counts.bytesSent, name);
    Get(counts.bytesReceived, name);
    if (present == 1) {
      traffic = counts;
      return;
    }
    // A flag other than 0 or 1 is refused, and so is an absent mark with leftover numbers: flag 0
    // with 5 bytes sent throws.
    if (present != 0 || counts != SocketTraffic{}) {
      throw BadMessage(std::string("a row's ") + name + " are neither absent nor present");
    }
    traffic.reset();
  }
  void Get(std::optional<bool>& ipv6Only, const char* name) {
    switch (*bytes_++) {
      case 0:
        ipv6Only.reset();
        return;
      case 1:
        ipv6Only = false;
        return;
      case 2:
        ipv6Only = true;
        return;
      default:
        throw BadMessage(std::string("a row's ") + name + " mark is none of its three values");
    }
  }

 private:
  uint64_t Number(int bits) {
    uint64_t value = 0;
    for (int shift = 0; shift < bits; shift += 8) {
      // Widened before the shift: a uint8_t would be promoted to int, where the shifts of 32 and
      // more that the upper half of a 64-bit count needs are undefined. The bytes 0B 0A 00 00 give
      // 0x0B + 0x0A00 = 2571.
      value |= uint64_t{*bytes_++} << shift;
    }
    return value;
  }

  const uint8_t* bytes_;
};

// The facts of kSocketRowFields that go to `place`, less those that also go to `leftOut`.
template <uint32_t kPlace, uint32_t kLeftOut, typename Visit>
void ForEachRowField(Visit visit) {
  ForEachField(kSocketRowFields, [&visit](const auto& field) {
    if (field.GoesTo(kPlace) && !field.GoesTo(kLeftOut)) {
      visit(field);
    }
  });
}

// Sums the wire size of one row at compile time. Its condition must stay the one ForEachRowField
// uses, or the size would not match what WriteRow and ReadRow go through.
template <uint32_t kPlace, uint32_t kLeftOut = 0>
constexpr std::size_t RowBytes() {
  std::size_t bytes = 0;
  ForEachField(kSocketRowFields, [&bytes](const auto& field) {
    if (field.GoesTo(kPlace) && !field.GoesTo(kLeftOut)) {
      bytes += kWireBytes<typename std::remove_cvref_t<decltype(field)>::Type>;
    }
  });
  return bytes;
}

// The order of kSocketRowFields is the order on the wire, and a row must be read with the same two
// template arguments it was written with.
template <uint32_t kPlace, uint32_t kLeftOut = 0>
void WriteRow(RowWriter& out, const SocketRow& row) {
  ForEachRowField<kPlace, kLeftOut>([&](const auto& field) { out.Put(row.*field.member); });
}

template <uint32_t kPlace, uint32_t kLeftOut = 0>
void ReadRow(RowReader& in, SocketRow& row) {
  ForEachRowField<kPlace, kLeftOut>(
      [&](const auto& field) { in.Get(row.*field.member, field.name); });
}

template <typename Row>
constexpr uint32_t kRowPlace = std::is_same_v<Row, UdpRow> ? kInUdpRows : kInTcpRows;

template <typename Row>
Json TableJson(const TableFetch<Row>& table) {
  std::vector<uint8_t> rows;
  rows.reserve(table.rows.size() * RowBytes<kRowPlace<Row>>());
  RowWriter out(rows);
  for (const Row& row : table.rows) {
    WriteRow<kRowPlace<Row>>(out, row);
  }
  // Null stands for no failure, 0 for kAllocation and 1 for any other failure; the rows gathered
  // are sent along in each case.
  Json failure = nullptr;
  if (table.failure) {
    failure = *table.failure == FetchFailure::kAllocation ? 0 : 1;
  }
  return Json{{"rows", Json::binary(std::move(rows))}, {"failure", std::move(failure)}};
}

template <typename Row>
TableFetch<Row> ReadTable(const Json& value) {
  constexpr std::size_t kRowBytes = RowBytes<kRowPlace<Row>>();
  ExpectObject(value, 2, "a table");
  TableFetch<Row> table;
  const Json& rows = Entry(value, "rows");
  // RowReader relies on this check, as it has no end to stop at. An empty byte string passes and
  // gives no rows; one stray byte after the last whole row leaves a remainder of 1 and the table
  // is refused.
  if (!rows.is_binary() || rows.get_binary().size() % kRowBytes != 0) {
    throw BadMessage("a table's rows are not whole rows");
  }
  const std::vector<uint8_t>& bytes = rows.get_binary();
  table.rows.resize(bytes.size() / kRowBytes);
  RowReader in(bytes.data());
  for (Row& row : table.rows) {
    ReadRow<kRowPlace<Row>>(in, row);
  }
  const Json& failure = Entry(value, "failure");
  if (!failure.is_null()) {
    table.failure = Unsigned(failure, 1, "a table's failure") == 0 ? FetchFailure::kAllocation
                                                                   : FetchFailure::kRetrieval;
  }
  return table;
}

// A connection to close travels as what names the very socket, of its ends' addresses only its
// family's: IPv4 ends as 4 bytes, IPv6 ends as 16 bytes and the interface. Its first byte, the
// family, tells the reader which.
constexpr uint32_t kMaxPortField = 0xFFFF;
// ReadConnection reads the first byte as the family before it knows the length of the rest, so
// moving another field to the front has to fail the build.
static_assert(std::get<0>(kSocketRowFields).member == &SocketRow::family);

Json ConnectionJson(const SocketRow& row) {
  std::vector<uint8_t> bytes;
  RowWriter out(bytes);
  // The second template argument leaves out the other family's addresses, so the two kinds of
  // connection have different lengths.
  if (row.family == IpFamily::kIpv4) {
    WriteRow<kNamesSocket, kIpv6Address>(out, row);
  } else {
    WriteRow<kNamesSocket, kIpv4Address>(out, row);
  }
  return Json::binary(std::move(bytes));
}

SocketRow ReadConnection(const Json& value, const char* name) {
  // One byte must be there, because the family is read before the length can be checked.
  if (!value.is_binary() || value.get_binary().empty()) {
    throw BadMessage(std::string(name) + " is not a byte string");
  }
  const std::vector<uint8_t>& bytes = value.get_binary();
  SocketRow row;
  // A throwaway reader looks at the family alone; the row is then read again from the first byte
  // once the length is known to fit.
  RowReader(bytes.data()).Get(row.family, name);
  const bool ipv4 = row.family == IpFamily::kIpv4;
  if (bytes.size() !=
      (ipv4 ? RowBytes<kNamesSocket, kIpv6Address>() : RowBytes<kNamesSocket, kIpv4Address>())) {
    throw BadMessage(std::string(name) + "'s ends are not of its family's size");
  }
  RowReader in(bytes.data());
  if (ipv4) {
    ReadRow<kNamesSocket, kIpv6Address>(in, row);
  } else {
    ReadRow<kNamesSocket, kIpv4Address>(in, row);
  }
  // Checked after reading because the wire field is wider than a port: 65535 passes, 65536 does
  // not.
  if (row.localPort > kMaxPortField || row.remotePort > kMaxPortField) {
    throw BadMessage(std::string(name) + "'s port is out of range");
  }
  if (row.state > kTcpDeleteTcb) {
    throw BadMessage(std::string(name) + "'s state is out of range");
  }
  return row;
}

// Each type a field of a request or of a process's facts has, written (ToJson) and read
// (FromJson) as one value of the message.
Json ToJson(uint32_t value) {
  return value;
}
void FromJson(const Json& value, uint32_t& out, const char* name) {
  out = Unsigned32(value, name);
}

Json ToJson(uint64_t value) {
  return value;
}
void FromJson(const Json& value, uint64_t& out, const char* name) {
  out = Unsigned(value, UINT64_MAX, name);
}

Json ToJson(bool value) {
  return value;
}
void FromJson(const Json& value, bool& out, const char* name) {
  out = Boolean(value, name);
}

// Null means there is no text and is not the same as an empty text, which stays a present string.
Json ToJson(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}
void FromJson(const Json& value, std::optional<std::string>& out, const char* name) {
  if (value.is_null()) {
    out.reset();
  } else {
    out = Text(value, name);
  }
}

// [path, replaced]
Json ToJson(const std::optional<ProgramPath>& path) {
  return path ? Json::array({path->path, path->replaced}) : Json(nullptr);
}
void FromJson(const Json& value, std::optional<ProgramPath>& out, const char* name) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  if (!value.is_array() || value.size() != 2) {
    throw BadMessage(std::string(name) + " is not a text and a flag");
  }
  out = ProgramPath{Text(value[0], name), Boolean(value[1], name)};
}

// [presence, start time, image signature]
Json ToJson(const ProcessProbe& probe) {
  return Json::array({static_cast<uint32_t>(probe.presence), probe.identity.startTime,
                      probe.identity.imageSignature});
}
void FromJson(const Json& value, ProcessProbe& out, const char* name) {
  if (!value.is_array() || value.size() != 3) {
    throw BadMessage(std::string(name) + " is not a presence and an identity");
  }
  // The number is bounded by kReadable before the cast, so that the enum cannot hold a value past
  // it. A presence added after kReadable would be refused until this limit moves.
  out.presence = static_cast<ProcessPresence>(
      Unsigned(value[0], static_cast<uint64_t>(ProcessPresence::kReadable), name));
  out.identity.startTime = Unsigned(value[1], UINT64_MAX, name);
  out.identity.imageSignature = Unsigned(value[2], UINT64_MAX, name);
}

// [maintainer, summary]
Json ToJson(const ProgramPackage& package) {
  return Json::array({ToJson(package.maintainer), ToJson(package.summary)});
}
void FromJson(const Json& value, ProgramPackage& out, const char* name) {
  if (!value.is_array() || value.size() != 2) {
    throw BadMessage(std::string(name) + " is not a maintainer and a summary");
  }
  FromJson(value[0], out.maintainer, name);
  FromJson(value[1], out.summary, name);
}

Json ToJson(const NamespaceChoice& choice) {
  return choice.Text();
}
void FromJson(const Json& value, NamespaceChoice& out, const char* name) {
  // A namespace name has its own limit instead of the one in Text, tested before Parse sees the
  // name.
  if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxNamespaceNameBytes) {
    throw BadMessage(std::string(name) + " is not a name of bounded length");
  }
  out = NamespaceChoice::Parse(value.get<std::string>());
}

Json ToJson(const SocketRow& connection) {
  return ConnectionJson(connection);
}
void FromJson(const Json& value, SocketRow& out, const char* name) {
  out = ReadConnection(value, name);
}

// Searched by kind when writing and by text when reading, so one new entry serves both directions.
constexpr std::pair<HelperRequestKind, const char*> kRequestNames[] = {
    {HelperRequestKind::kSnapshot, "snapshot"},
    {HelperRequestKind::kOwners, "owners"},
    {HelperRequestKind::kKill, "kill"},
    {HelperRequestKind::kClose, "close"},
    {HelperRequestKind::kCloseAbility, "closeAbility"},
};

Json ToJson(HelperRequestKind kind) {
  for (const auto& [known, text] : kRequestNames) {
    if (known == kind) {
      return text;
    }
  }
  return nullptr;  // the helper refuses it as no request of ours
}
void FromJson(const Json& value, HelperRequestKind& out, const char* name) {
  const std::string text = Text(value, name);
  for (const auto& [known, knownText] : kRequestNames) {
    if (text == knownText) {
      out = known;
      return;
    }
  }
  // At most 32 bytes of the unknown text are quoted, which keeps a long one from filling the
  // error.
  throw BadMessage("unknown request \"" + text.substr(0, 32) + "\"");
}

// A struct as an object of the fields of its list that go to `place`, by name.
template <typename Struct, typename Fields>
Json ObjectJson(const Struct& value, const Fields& fields, uint32_t place) {
  // Set explicitly, as a default Json is null and would fail the reader's object check if no field
  // went to `place`.
  Json object = Json::object();
  ForEachField(fields, [&](const auto& field) {
    if (field.GoesTo(place)) {
      object[field.name] = ToJson(value.*field.member);
    }
  });
  return object;
}

// Reads exactly those fields into `out`: a field missing, of another type or out of bounds, or
// any other key, refuses the whole object.
template <typename Struct, typename Fields>
void ReadObject(const Json& value, const Fields& fields, uint32_t place, const char* what,
                Struct& out) {
  // Counting first and then finding each listed name together prove that no other key is there. If
  // a later field throws, `out` is left partly filled and has to be dropped, as the decoders do.
  ExpectObject(value, FieldCount(fields, place), what);
  ForEachField(fields, [&](const auto& field) {
    if (field.GoesTo(place)) {
      FromJson(Entry(value, field.name), out.*field.member, field.name);
    }
  });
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
  // The host's own namespace has no container name and is not marked unreadable; a host entry with
  // either contradicts itself and is refused.
  if (entry.host && (!entry.container.empty() || entry.unreadable)) {
    throw BadMessage("the host's namespace names a container");
  }
  return entry;
}

std::string ToBytes(const Json& value) {
  std::string bytes;
  Json::to_cbor(value, bytes);
  return bytes;
}

template <typename Result, typename Reader>
std::optional<Result> Decode(std::string_view bytes, std::size_t maxBytes, std::string& error,
                             Reader read) {
  // Tested before parsing, so that an oversized message costs no memory for its Json.
  if (bytes.size() > maxBytes) {
    error = "message too long";
    return std::nullopt;
  }
  try {
    // from_cbor refuses bytes left over after the value. The Json is a temporary that dies with
    // this statement, so `read` must return copies and no references into it.
    return read(Json::from_cbor(bytes.begin(), bytes.end()));
  } catch (const BadMessage& bad) {
    error = bad.what();
  } catch (const Json::exception& bad) {
    error = bad.what();
  }
  return std::nullopt;
}

}  // namespace

// Only the fields marked for this request's kind are written; a value set in a field of another
// kind is silently left out.
std::string EncodeRequest(const HelperRequest& request) {
  return ToBytes(ObjectJson(request, kHelperRequestFields, RequestBit(request.kind)));
}

std::optional<HelperRequest> DecodeRequest(std::string_view bytes, std::string& error) {
  return Decode<HelperRequest>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    if (!value.is_object()) {
      throw BadMessage("a request is not an object");
    }
    HelperRequest request;
    const auto& kind = std::get<0>(kHelperRequestFields);
    // The kind has to be known first, since it selects the fields ReadObject demands: an added
    // member that belongs only to another kind makes one field too many.
    FromJson(Entry(value, kind.name), request.*kind.member, kind.name);
    ReadObject(value, kHelperRequestFields, RequestBit(request.kind), "a request", request);
    return request;
  });
}

std::string EncodeSnapshot(const HelperSnapshot& snapshot) {
  Json processes = Json::array();
  for (const HelperProcessFacts& facts : snapshot.processes) {
    processes.push_back(ObjectJson(facts, kHelperProcessFactsFields, kEveryPlace));
  }
  // Null says that there is no list of ids at all; an empty list would say that it holds none.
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
    const Json& ids = Entry(value, "processIds");
    if (!ids.is_null()) {
      // Makes the list present before the loop, so that zero ids arrive as an empty list and not
      // as an absent one.
      snapshot.processIds.emplace();
      for (const Json& id : Array(ids, kMaxEnumeratedProcesses, "the process ids")) {
        snapshot.processIds->push_back(Unsigned32(id, "a process id"));
      }
    }
    snapshot.is64bitSystem = Boolean(Entry(value, "is64bit"), "the 64-bit flag");
    for (const Json& facts :
         Array(Entry(value, "processes"), kMaxEnumeratedProcesses, "the processes")) {
      ReadObject(facts, kHelperProcessFactsFields, kEveryPlace, "a process",
                 snapshot.processes.emplace_back());
    }
    snapshot.tcp = ReadTable<TcpRow>(Entry(value, "tcp"));
    snapshot.udp = ReadTable<UdpRow>(Entry(value, "udp"));
    for (const Json& entry :
         Array(Entry(value, "namespaces"), kMaxEnumeratedProcesses, "the namespaces")) {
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
    // The row type has to be named here, as the bytes themselves do not tell TCP rows from UDP
    // ones.
    return HelperOwners{ReadTable<TcpRow>(Entry(value, "tcp")),
                        ReadTable<UdpRow>(Entry(value, "udp"))};
  });
}

std::string EncodeKillResult(KillOutcome outcome) {
  return ToBytes(Json{{"outcome", static_cast<uint32_t>(outcome)}});
}

std::optional<KillOutcome> DecodeKillResult(std::string_view bytes, std::string& error) {
  return Decode<KillOutcome>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    ExpectObject(value, 1, "a kill answer");
    // kFailed is the largest number accepted, so an outcome numbered above it would be refused.
    return static_cast<KillOutcome>(Unsigned(
        Entry(value, "outcome"), static_cast<uint64_t>(KillOutcome::kFailed), "the kill outcome"));
  });
}

std::string EncodeCloseResult(const HelperCloseResult& result) {
  // No failure travels as null, so that a failure numbered 0 is still told apart from success.
  Json failure = nullptr;
  if (result.failure) {
    failure = static_cast<uint32_t>(*result.failure);
  }
  return ToBytes(Json{{"failure", std::move(failure)}});
}

std::optional<HelperCloseResult> DecodeCloseResult(std::string_view bytes, std::string& error) {
  return Decode<HelperCloseResult>(bytes, kMaxRequestBytes, error, [](const Json& value) {
    ExpectObject(value, 1, "a close answer");
    // Two kinds of nothing differ here: a result with an empty failure says the connection was
    // closed, while an empty optional from Decode says the answer was unusable.
    HelperCloseResult result;
    const Json& failure = Entry(value, "failure");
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
    // Both flags must be there as booleans; a number 1 in place of true is refused.
    return CloseAbility{Boolean(Entry(value, "permitted"), "the permission"),
                        Boolean(Entry(value, "supported"), "the kernel's support")};
  });
}

}  // namespace kalvoran
