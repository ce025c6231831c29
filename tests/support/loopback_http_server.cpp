/*
 * Runs a small HTTP server on one background thread. The constructor binds and listens before
 * starting that thread, so clients can connect as soon as the object exists. Serve takes
 * connections one at a time and passes each to Answer, which reads a request head, stores it under
 * the mutex and sends the fixed response. An eventfd written by the destructor ends the loop.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace kalvoran::testing {

LoopbackHttpServer::LoopbackHttpServer(Response response)
    : response_(std::move(response)),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      stopSignal_(::eventfd(0, EFD_CLOEXEC)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port in the zeroed address is 0, which lets the system choose; getsockname then reads back
  // the choice.
  if (!listener_.Valid() || !stopSignal_.Valid() ||
      ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_.Get(), 16) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&LoopbackHttpServer::Serve, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const std::uint64_t one = 1;
  // Nobody reads the counter back, so the signal stays raised: it wakes a stalled Answer and then
  // still stops Serve.
  static_cast<void>(::write(stopSignal_.Get(), &one, sizeof(one)));
  thread_.join();
}

std::vector<std::string> LoopbackHttpServer::RequestHeads() const {
  const std::lock_guard lock(mutex_);
  return requestHeads_;
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    pollfd fds[] = {{listener_.Get(), POLLIN, 0}, {stopSignal_.Get(), POLLIN, 0}};
    // The stop signal is checked before accepting, so it wins over a waiting client.
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
    const UniqueFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Valid()) {
      Answer(connection.Get());
    }
  }
}

void LoopbackHttpServer::Answer(int connection) {
  std::string head;
  char buffer[4096];
  // A head may arrive in several pieces, so the search runs over everything received so far.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
    if (count <= 0) {
      return;
    }
    head.append(buffer, static_cast<std::size_t>(count));
  }
  {
    const std::lock_guard lock(mutex_);
    // Adding 4 keeps the closing blank line: for "GET / HTTP/1.1" it is found at 14, and 18 bytes
    // are stored. Body bytes that came along are dropped.
    requestHeads_.push_back(head.substr(0, head.find("\r\n\r\n") + 4));
  }
  if (response_.stall) {
    pollfd stop = {stopSignal_.Get(), POLLIN, 0};
    while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  std::string reply = response_.statusLine + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                      std::to_string(response_.body.size()) + "\r\n" + response_.extraHeaders +
                      "Connection: close\r\n\r\n" + response_.body;
  std::string_view rest = reply;
  while (!rest.empty()) {
    // The client may hang up once it has what it wants.
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace kalvoran::testing
