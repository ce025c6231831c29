#include "reports/json_report.h"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reports/markup_text.h"

namespace kalvoran {
namespace {

using Json = nlohmann::ordered_json;

// Scripts can tell a document of a later, different shape by this number.
constexpr int kSchemaVersion = 1;

std::string Base64(std::string_view bytes) {
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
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

// Writes socket objects one by one. The object's keys are made once and only its values change
// from socket to socket, so a machine with many thousand sockets costs no allocation per key and
// never holds more than one socket's object.
class SocketWriter {
 public:
  SocketWriter() {
    for (const char* key : kKeys) {
      json_[key] = nullptr;
    }
    // Every key is in place, so the values stay where they are from here on.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      values_[i] = &json_[kKeys[i]];
    }
  }

  void Write(std::ostream& out, const SocketRecord& socket) {
    std::size_t i = 0;
    *values_[i++] = socket.protocol;
    *values_[i++] = socket.family;
    *values_[i++] = socket.localAddress;
    *values_[i++] = socket.localPort;
    *values_[i++] = socket.remoteAddress ? Json(*socket.remoteAddress) : Json(nullptr);
    *values_[i++] = socket.remotePort ? Json(*socket.remotePort) : Json(nullptr);
    *values_[i++] = socket.state ? Json(*socket.state) : Json(nullptr);
    *values_[i++] = socket.inode;
    *values_[i++] = socket.traffic ? Json(socket.traffic->bytesSent) : Json(nullptr);
    *values_[i++] = socket.traffic ? Json(socket.traffic->bytesReceived) : Json(nullptr);
    out << json_;
  }

  void WriteArray(std::ostream& out, const std::vector<SocketRecord>& sockets) {
    out << '[';
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (i != 0) {
        out << ',';
      }
      Write(out, sockets[i]);
    }
    out << ']';
  }

 private:
  static constexpr std::array<const char*, 10> kKeys = {
      "protocol",   "family", "localAddress", "localPort", "remoteAddress",
      "remotePort", "state",  "inode",        "bytesSent", "bytesReceived"};
  Json json_ = Json::object();
  std::array<Json*, kKeys.size()> values_{};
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
  out << R"({"schemaVersion":)" << Json(kSchemaVersion).dump() << R"(,"host":)" << host.dump()
      << R"(,"scanDurationSeconds":)" << Json(report.scanDuration.count()).dump()
      << R"(,"processes":[)";
  SocketWriter sockets;
  bool first = true;
  for (const ProcessRecord& process : report.processes) {
    if (!first) {
      out << ',';
    }
    first = false;
    std::string head = ProcessJson(process).dump();
    head.pop_back();  // the object's closing brace: the sockets still belong in it
    out << head << R"(,"sockets":)";
    sockets.WriteArray(out, process.sockets);
    out << '}';
  }
  out << R"(],"unattributedSockets":)";
  sockets.WriteArray(out, report.unattributedSockets);
  out << "}\n";
}

}  // namespace kalvoran
