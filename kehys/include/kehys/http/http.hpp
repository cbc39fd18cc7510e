// A small blocking HTTP client over libcurl: one exchange per call, redirects followed by our
// own rules, one total time limit, failures as a kind with the URL they concern.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kehys::http {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Ordered: headers go on the wire in this order.
using Headers = std::vector<Header>;

struct HttpError {
  enum class Kind {
    Builder,   // the client or the request cannot be built
    Request,   // not sent, or no answer's headers within the limit
    Redirect,  // too many redirects in a row
    Body,      // the answer's body could not be read in full
  };
  Kind kind;
  std::optional<std::string> url;  // shown as " for url (…)"
  std::optional<std::uint16_t> status;

  [[nodiscard]] std::string display() const;
};

struct ClientOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // connect to last body byte
  std::optional<std::string> user_agent;
  Headers default_headers;  // added after a request's own headers, for names it lacks
  int max_redirects = 10;
  // The most of an answer's body that is read: past it the reading stops and fails. Ample for
  // the JSON answers this client is for, and no answer can fill the memory.
  std::size_t max_body_bytes = std::size_t{1} << 20;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;

  // Sets the body and, unless the request has one, Content-Type "application/json".
  void set_json_body(std::string json);
};

struct Response {
  std::uint16_t status = 0;
  std::string url;  // of the final answer, after redirects
  Headers headers;
  // A failure here came after the final answer's headers (a broken connection, the time limit,
  // a body longer than the client reads).
  std::expected<std::string, HttpError> body;
};

// Opens the HTTP library on the calling thread, so that the first request need not wait for
// it; without this, the first client opens it.
void preload();

class Client {
 public:
  // Fails with a Builder error when the options cannot be honoured.
  [[nodiscard]] static std::expected<Client, HttpError> build(ClientOptions options);

  // Sends the request, follows redirects (301, 302, 303, 307, 308 with a location that resolves
  // to an http(s) URL) and reads the final answer. Any status is an answer; the caller
  // classifies it.
  [[nodiscard]] std::expected<Response, HttpError> send(const Request& request) const;

 private:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

}  // namespace kehys::http
