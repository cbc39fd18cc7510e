// Plain sockets on 127.0.0.1 for the test servers that speak HTTP by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace test_support {

// A socket bound to 127.0.0.1 on a port the system picked, not yet listening.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

inline LoopbackSocket bind_loopback() {
  LoopbackSocket bound;
  bound.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(bound.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound.port = ntohs(address.sin_port);
  return bound;
}

// One request from the connection: its headers and a body of Content-Length bytes.
inline std::string read_request(int fd) {
  std::string request;
  char buffer[4096];
  std::size_t wanted = std::string::npos;
  while (wanted == std::string::npos || request.size() < wanted) {
    auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    auto end = request.find("\r\n\r\n");
    if (end != std::string::npos && wanted == std::string::npos) {
      std::size_t body = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        auto at = request.find(name);
        if (at != std::string::npos && at < end) body = std::stoul(request.substr(at + 16));
      }
      wanted = end + 4 + body;
    }
  }
  return request;
}

}  // namespace test_support
