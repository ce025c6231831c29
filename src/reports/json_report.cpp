#include "reports/json_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/markup_text.h"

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
// a text that reaches the stream in blocks: a machine with many thousand sockets pays neither a
// new encoder nor a stream write per socket.
class JsonText {
 public:
  JsonText() : serializer_(nlohmann::detail::output_adapter<char, std::string>(text_), ' ') {
    text_.reserve(2 * kBlockSize);
  }

  void Encode(const Json& value) { serializer_.dump(value, false, false, 0); }
  void Raw(char c) { text_ += c; }
  void Raw(std::string_view raw) { text_.append(raw); }
  // Ends an object the encoder just closed, so that more members can follow.
  void ReopenObject() { text_.pop_back(); }

  // Hands what is gathered to the stream once a block is full, or every time when asked.
  void WriteTo(std::ostream& out, bool always = false) {
    if (always || text_.size() >= kBlockSize) {
      out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
      text_.clear();
    }
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::string text_;
  nlohmann::detail::serializer<Json> serializer_;
};

// Writes socket objects one by one. Their keys are fixed names that need no escaping, so they
// are written as they stand; every value still goes through the library's encoder, held in a
// value reused from socket to socket, so a machine with many thousand sockets costs no
// allocation per socket and never holds more than one socket's values.
class SocketWriter {
 public:
  void Write(JsonText& out, const SocketRecord& socket) {
    out.Raw(R"({"protocol":)");
    Text(out, socket.protocol);
    out.Raw(R"(,"family":)");
    Text(out, socket.family);
    out.Raw(R"(,"localAddress":)");
    Text(out, socket.localAddress);
    out.Raw(R"(,"localPort":)");
    Number(out, socket.localPort);
    out.Raw(R"(,"remoteAddress":)");
    socket.remoteAddress ? Text(out, *socket.remoteAddress) : Null(out);
    out.Raw(R"(,"remotePort":)");
    socket.remotePort ? Number(out, *socket.remotePort) : Null(out);
    out.Raw(R"(,"state":)");
    socket.state ? Text(out, *socket.state) : Null(out);
    out.Raw(R"(,"inode":)");
    Number(out, socket.inode);
    out.Raw(R"(,"bytesSent":)");
    socket.traffic ? Number(out, socket.traffic->bytesSent) : Null(out);
    out.Raw(R"(,"bytesReceived":)");
    socket.traffic ? Number(out, socket.traffic->bytesReceived) : Null(out);
    out.Raw('}');
  }

  void WriteArray(JsonText& out, const std::vector<SocketRecord>& sockets) {
    out.Raw('[');
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (i != 0) {
        out.Raw(',');
      }
      Write(out, sockets[i]);
    }
    out.Raw(']');
  }

 private:
  // Printable ASCII without quote or backslash (protocols, families, addresses, states) is its
  // own encoding between quotes; any other text goes through the library's encoder.
  void Text(JsonText& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      out.Raw('"');
      out.Raw(text);
      out.Raw('"');
      return;
    }
    text_.get_ref<std::string&>().assign(text);
    out.Encode(text_);
  }
  // Whole numbers are written in plain decimal, as the encoder writes them.
  static void Number(JsonText& out, uint64_t number) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.Raw(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
  }
  static void Null(JsonText& out) { out.Raw("null"); }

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
  JsonText text;
  text.Raw(R"({"schemaVersion":)");
  text.Encode(Json(kSchemaVersion));
  text.Raw(R"(,"host":)");
  text.Encode(host);
  text.Raw(R"(,"scanDurationSeconds":)");
  text.Encode(Json(report.scanDuration.count()));
  text.Raw(R"(,"processes":[)");
  SocketWriter sockets;
  bool first = true;
  for (const ProcessRecord& process : report.processes) {
    if (!first) {
      text.Raw(',');
    }
    first = false;
    // The object's closing brace goes: the sockets still belong in it.
    text.Encode(ProcessJson(process));
    text.ReopenObject();
    text.Raw(R"(,"sockets":)");
    sockets.WriteArray(text, process.sockets);
    text.Raw('}');
    text.WriteTo(out);
  }
  text.Raw(R"(],"unattributedSockets":)");
  sockets.WriteArray(text, report.unattributedSockets);
  text.Raw("}\n");
  text.WriteTo(out, true);
}

}  // namespace kalvoran
