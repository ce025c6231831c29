#include "reports/json_report.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/address_texts.h"
#include "reports/markup_text.h"
#include "reports/text_blocks.h"

namespace kalvoran {
namespace {

using Json = nlohmann::ordered_json;

// Scripts can tell a document of a later, different shape by this number.
constexpr int kSchemaVersion = 1;

// Standard base64 with padding. Written here rather than taken from a crypto library, which
// the export would otherwise load at every start for these few lines.
std::string Base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      encoded += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return encoded;
}

void PutText(Json& object, const std::string& key, std::string_view bytes) {
  if (std::optional<std::string> readable = ReplaceIllFormedUtf8(bytes)) {
    object[key] = std::move(*readable);
    object[key + "Base64"] = Base64(bytes);
  } else {
    object[key] = bytes;
  }
}

// The library's own encoder, made once for the whole document instead of once per value, into
// text that reaches the stream in blocks: a machine with many thousand sockets pays neither a
// new encoder nor a stream write per socket.
class JsonText {
 public:
  explicit JsonText(std::ostream& out)
      : blocks_(out),
        serializer_(nlohmann::detail::output_adapter<char, std::string>(blocks_.Text()), ' ') {}

  void Encode(const Json& value) { serializer_.dump(value, false, false, 0); }
  TextBlocks& Raw() { return blocks_; }
  // Ends an object the encoder just closed, so that more members can follow.
  void ReopenObject() { blocks_.Text().pop_back(); }

 private:
  TextBlocks blocks_;
  nlohmann::detail::serializer<Json> serializer_;
};

// Writes socket objects one by one, straight from the table rows. Their keys and the protocol,
// family and state names are fixed texts that need no escaping, so they are written as they
// stand; an address goes through the library's encoder unless it is plain ASCII, held in a value
// reused from socket to socket, so a socket costs no allocation of its own.
class SocketWriter {
 public:
  explicit SocketWriter(JsonText& out) : out_(out) {}

  void WriteArray(const HeldSockets& sockets) {
    TextBlocks& raw = out_.Raw();
    raw << '[';
    bool first = true;
    const auto writeAll = [&](const auto& rows) {
      for (const auto* row : rows) {
        if (!first) {
          raw << ',';
        }
        first = false;
        Write(*row);
        raw.WriteFullBlock();
      }
    };
    writeAll(sockets.tcp);
    writeAll(sockets.udp);
    raw << ']';
  }

 private:
  void Write(const TcpRow& row) {
    TextBlocks& raw = out_.Raw();
    raw << (row.family == IpFamily::kIpv6 ? R"({"protocol":"tcp","family":"ipv6","localAddress":)"
                                          : R"({"protocol":"tcp","family":"ipv4","localAddress":)");
    Text(addresses_.Local(row));
    raw << R"(,"localPort":)";
    raw.Number(PortNumber(row.localPort));
    raw << R"(,"remoteAddress":)";
    Text(addresses_.Remote(row));
    raw << R"(,"remotePort":)";
    raw.Number(PortNumber(row.remotePort));
    raw << R"(,"state":")" << MachineStateName(row.state) << R"(","inode":)";
    raw.Number(row.inode);
    if (row.traffic) {
      raw << R"(,"bytesSent":)";
      raw.Number(row.traffic->bytesSent);
      raw << R"(,"bytesReceived":)";
      raw.Number(row.traffic->bytesReceived);
      raw << '}';
    } else {
      raw << R"(,"bytesSent":null,"bytesReceived":null})";
    }
  }

  void Write(const UdpRow& row) {
    TextBlocks& raw = out_.Raw();
    raw << (row.family == IpFamily::kIpv6 ? R"({"protocol":"udp","family":"ipv6","localAddress":)"
                                          : R"({"protocol":"udp","family":"ipv4","localAddress":)");
    Text(addresses_.Local(row));
    raw << R"(,"localPort":)";
    raw.Number(PortNumber(row.localPort));
    raw << R"(,"remoteAddress":null,"remotePort":null,"state":null,"inode":)";
    raw.Number(row.inode);
    raw << R"(,"bytesSent":null,"bytesReceived":null})";
  }

  // Printable ASCII without quote or backslash is its own encoding between quotes; any other
  // text (an interface name may hold any byte) goes through the library's encoder.
  void Text(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out_.Raw() << '"' << text << '"';
      return;
    }
    text_.get_ref<std::string&>().assign(text);
    out_.Encode(text_);
  }

  JsonText& out_;
  AddressTexts addresses_;
  Json text_ = Json::string_t();
};

// The process's object without its sockets, which come last and are written one by one.
Json ProcessJson(const ProcessRecord& process) {
  Json json = Json::object();
  PutText(json, "name", process.name);
  json["pid"] = process.pid;
  json["sessionId"] = process.sessionId;
  json["tcpPorts"] = process.tcpPorts;
  json["udpPorts"] = process.udpPorts;
  json["connections"] = process.connections;
  PutText(json, "company", process.company);
  PutText(json, "user", process.userName);
  PutText(json, "description", process.description);
  json["fileDate"] = process.fileDate ? Json(*process.fileDate) : Json(nullptr);
  PutText(json, "path", process.path);
  json["is32Bit"] = process.is32Bit;
  PutText(json, "container", process.container);
  json["netns"] = process.netns ? Json(*process.netns) : Json(nullptr);
  return json;
}

}  // namespace

void WriteJsonReport(std::ostream& out, const MachineReport& report) {
  Json host = Json::object();
  PutText(host, "name", report.host.hostName);
  PutText(host, "kernel", report.host.kernel);
  PutText(host, "machine", report.host.machine);
  host["time"] = report.host.time;
  host["partial"] = report.host.partialView;
  // The document is written one process at a time, each encoded by the library, so a machine
  // with thousands of sockets never holds the whole tree in memory at once.
  JsonText text(out);
  TextBlocks& raw = text.Raw();
  raw << R"({"schemaVersion":)";
  text.Encode(Json(kSchemaVersion));
  raw << R"(,"host":)";
  text.Encode(host);
  raw << R"(,"scanDurationSeconds":)";
  text.Encode(Json(report.scanDuration.count()));
  raw << R"(,"processes":[)";
  SocketWriter sockets(text);
  bool first = true;
  for (const ProcessRecord& process : report.processes) {
    if (!first) {
      raw << ',';
    }
    first = false;
    // The object's closing brace goes: the sockets still belong in it.
    text.Encode(ProcessJson(process));
    text.ReopenObject();
    raw << R"(,"sockets":)";
    sockets.WriteArray(process.sockets);
    raw << '}';
    raw.WriteFullBlock();
  }
  raw << R"(],"unattributedSockets":)";
  sockets.WriteArray(report.unattributedSockets);
  raw << "}\n";
  raw.WriteAll();
}

}  // namespace kalvoran
