// A server on 127.0.0.1 that misbehaves on purpose: each accepted connection is handed, with the
// request read so far, to a script that decides what goes back (or does not).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.hpp"

namespace faults {

// Writes all of `bytes`; false once the peer has gone.
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Closes with a TCP reset instead of an orderly end.
inline void reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

class FaultServer {
 public:
  // The script owns the connection: it closes (or resets) it.
  using Script = std::function<void(int fd, const std::string& request)>;

  explicit FaultServer(Script script) : script_(std::move(script)) {
    auto bound = test_support::bind_loopback();
    listener_ = bound.fd;
    port_ = bound.port;
    ::listen(listener_, 64);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~FaultServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (auto& worker : workers_) worker.join();
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int connections() const { return connections_; }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      workers_.emplace_back([this, fd] { script_(fd, test_support::read_request(fd)); });
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

inline std::string answer_head(int status, std::size_t length,
                               std::string_view type = "application/json") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

inline std::string answer(int status, std::string_view body) {
  return answer_head(status, body.size()) + std::string(body);
}

// A script that answers `status` with `body` and closes; the answer is built once, whatever the
// number of connections.
inline FaultServer::Script answering(int status, std::string_view body) {
  auto bytes = std::make_shared<const std::string>(answer(status, body));
  return [bytes](int fd, const std::string&) {
    send_all(fd, *bytes);
    ::close(fd);
  };
}

}  // namespace faults
