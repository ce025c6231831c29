#include "reports/json_report.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inventory/process_columns.h"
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

  // A text value. Printable ASCII without quote or backslash is its own encoding between
  // quotes; any other text goes through the library's encoder, in a value reused from call to
  // call, so a value costs no allocation of its own.
  void String(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      blocks_ << '"' << text << '"';
      return;
    }
    text_.get_ref<std::string&>().assign(text);
    Encode(text_);
  }

  // A member's key (a fixed name that needs no escaping), after the member before it unless it
  // is the object's first.
  void Key(std::string_view key, bool first = false) {
    blocks_ << (first ? "\"" : ",\"") << key << "\":";
  }

  // A text member, made well-formed; text that was not keeps its exact bytes beside it in base64.
  void TextMember(std::string_view key, std::string_view bytes, bool first = false) {
    Key(key, first);
    if (const std::optional<std::string> readable = ReplaceIllFormedUtf8(bytes)) {
      String(*readable);
      blocks_ << ",\"" << key << "Base64\":\"" << Base64(bytes) << '"';
    } else {
      String(bytes);
    }
  }

 private:
  TextBlocks blocks_;
  nlohmann::detail::serializer<Json> serializer_;
  Json text_ = Json::string_t();
};

// Writes socket objects one by one, straight from the table rows. Their keys and the protocol,
// family and state names are fixed texts that need no escaping, so they are written as they
// stand; addresses are text values.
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
  // The members every socket begins with: its protocol, family and local end.
  template <typename Row>
  void WriteLocalEnd(std::string_view protocol, const Row& row) {
    TextBlocks& raw = out_.Raw();
    raw << R"({"protocol":")" << protocol
        << (row.family == IpFamily::kIpv6 ? R"(","family":"ipv6","localAddress":)"
                                          : R"(","family":"ipv4","localAddress":)");
    out_.String(addresses_.Local(row));
    raw << R"(,"localPort":)";
    raw.Number(PortNumber(row.localPort));
  }

  void Write(const TcpRow& row) {
    TextBlocks& raw = out_.Raw();
    WriteLocalEnd("tcp", row);
    raw << R"(,"remoteAddress":)";
    out_.String(addresses_.Remote(row));
    raw << R"(,"remotePort":)";
    raw.Number(PortNumber(row.remotePort));
    raw << R"(,"state":")" << MachineStateName(row.state) << R"(","inode":)";
    raw.Number(row.inode);
    WriteIpv6Only(row.ipv6Only);
    WriteNamespace(row.netns);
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
    WriteLocalEnd("udp", row);
    raw << R"(,"remoteAddress":null,"remotePort":null,"state":null,"inode":)";
    raw.Number(row.inode);
    WriteIpv6Only(row.ipv6Only);
    WriteNamespace(row.netns);
    raw << R"(,"bytesSent":null,"bytesReceived":null})";
  }

  // A socket's own namespace, which need not be its holder's: null for the one we run in.
  void WriteNamespace(uint64_t netns) {
    TextBlocks& raw = out_.Raw();
    raw << R"(,"netns":)";
    if (netns == 0) {
      raw << "null";
    } else {
      raw.Number(netns);
    }
  }

  void WriteIpv6Only(const std::optional<bool>& ipv6Only) {
    out_.Raw() << (!ipv6Only ? R"(,"ipv6Only":null)"
                             : (*ipv6Only ? R"(,"ipv6Only":true)" : R"(,"ipv6Only":false)"));
  }

  JsonText& out_;
  AddressTexts addresses_;
};

// The process's members without its sockets, which come last, and without the closing brace:
// every fact the process table names for the exports, in its order.
void WriteProcessMembers(JsonText& text, const ReportProcess& process) {
  TextBlocks& raw = text.Raw();
  raw << '{';
  bool first = true;
  for (const ProcessColumn& field : kProcessFacts) {
    if (field.jsonName.empty()) {
      continue;
    }
    const MachineValue value = field.value(process.facts);
    if (const auto* bytes = std::get_if<std::string>(&value)) {
      text.TextMember(field.jsonName, *bytes, first);
    } else {
      text.Key(field.jsonName, first);
      if (const auto* number = std::get_if<uint64_t>(&value)) {
        raw.Number(*number);
      } else if (const auto* truth = std::get_if<bool>(&value)) {
        raw << (*truth ? "true" : "false");
      } else {
        raw << "null";
      }
    }
    first = false;
  }
}

}  // namespace

void WriteJsonReport(std::ostream& out, const MachineReport& report) {
  // The document is written member by member, every value that may need escaping encoded by the
  // library, so a machine with thousands of sockets never holds a tree of values in memory.
  JsonText text(out);
  TextBlocks& raw = text.Raw();
  raw << R"({"schemaVersion":)";
  text.Encode(Json(kSchemaVersion));
  raw << R"(,"host":{)";
  text.TextMember("name", report.host.hostName, true);
  text.TextMember("kernel", report.host.kernel);
  text.TextMember("machine", report.host.machine);
  text.Key("time");
  text.String(report.host.time);
  text.Key("partial");
  raw << (report.host.partialView ? "true}" : "false}");
  raw << R"(,"scanDurationSeconds":)";
  text.Encode(Json(report.scanDuration.count()));
  raw << R"(,"processes":[)";
  SocketWriter sockets(text);
  bool first = true;
  for (const ReportProcess& process : report.processes) {
    if (!first) {
      raw << ',';
    }
    first = false;
    WriteProcessMembers(text, process);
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
