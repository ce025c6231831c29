#include "reports/json_report.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>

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

Json SocketJson(const SocketRecord& socket) {
  Json json = Json::object();
  json["protocol"] = socket.protocol;
  json["family"] = socket.family;
  json["localAddress"] = socket.localAddress;
  json["localPort"] = socket.localPort;
  json["remoteAddress"] = socket.remoteAddress ? Json(*socket.remoteAddress) : Json(nullptr);
  json["remotePort"] = socket.remotePort ? Json(*socket.remotePort) : Json(nullptr);
  json["state"] = socket.state ? Json(*socket.state) : Json(nullptr);
  json["inode"] = socket.inode;
  json["bytesSent"] = socket.traffic ? Json(socket.traffic->bytesSent) : Json(nullptr);
  json["bytesReceived"] = socket.traffic ? Json(socket.traffic->bytesReceived) : Json(nullptr);
  return json;
}

Json SocketsJson(const std::vector<SocketRecord>& sockets) {
  Json json = Json::array();
  for (const SocketRecord& socket : sockets) {
    json.push_back(SocketJson(socket));
  }
  return json;
}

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
  json["sockets"] = SocketsJson(process.sockets);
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
  bool first = true;
  for (const ProcessRecord& process : report.processes) {
    if (!first) {
      out << ',';
    }
    first = false;
    out << ProcessJson(process).dump();
  }
  out << R"(],"unattributedSockets":)" << SocketsJson(report.unattributedSockets).dump() << "}\n";
}

}  // namespace kalvoran
