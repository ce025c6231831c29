#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sysutil/unique_fd.h"

namespace kalvoran::testing {

// A one-thread HTTP server on 127.0.0.1 at a port the system picks. It answers every request
// with the same response and keeps the request heads it received.
class LoopbackHttpServer {
 public:
  struct Response {
    std::string statusLine = "HTTP/1.1 200 OK";
    std::string body{};
    std::string extraHeaders{};  // whole header lines, each ending in CR LF
    // Read the request, then say nothing and keep the connection open until the server ends.
    bool stall = false;
  };

  explicit LoopbackHttpServer(Response response);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  std::uint16_t Port() const { return port_; }
  std::vector<std::string> RequestHeads() const;

 private:
  void Serve();
  void Answer(int connection);

  Response response_;
  UniqueFd listener_;
  UniqueFd stopSignal_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requestHeads_;
  std::thread thread_;
};

}  // namespace kalvoran::testing
