// HTTP over libcurl. Redirects are followed here rather than by libcurl so that the status
// rules, the method change and the "which URL redirected last" report are ours, and so that a
// followed redirect's body is never waited for.
#include "kehys/http/http.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "curl_library.hpp"

namespace kehys::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint16_t, 5> kFollowedStatuses = {301, 302, 303, 307, 308};

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// First value of a header, names compared without regard to case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (iequals(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// RFC 9110 token characters; a name outside them, or a value with a line break, would let a
// caller's text smuggle further headers onto the wire.
bool valid_header(const Header& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name) {
    bool token =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return false;
  }
  return header.value.find_first_of("\r\n", 0) == std::string::npos &&
         header.value.find('\0') == std::string::npos;
}

bool valid_method(std::string_view method) {
  return !method.empty() && valid_header(Header{std::string(method), ""});
}

using detail::CurlLibrary;

// Only called once a client exists, which needs the library.
const CurlLibrary& curl() {
  return *detail::curl_library();
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

// The request's URL as the client will use it, or nothing when it is not an absolute http(s) URL.
std::optional<std::string> normalise_url(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl().url());
  if (!url || curl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl().url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string scheme_text(scheme);
  curl().free(scheme);
  if (scheme_text != "http" && scheme_text != "https") return std::nullopt;
  char* full = nullptr;
  if (curl().url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  std::string result(full);
  curl().free(full);
  return result;
}

// The Location's target against the URL that answered; nothing when it is no http(s) URL.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl().url());
  if (!url || curl().url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string target(location);
  if (curl().url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* full = nullptr;
  if (curl().url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  std::string resolved(full);
  curl().free(full);
  return normalise_url(resolved);
}

// What one exchange (one hop) collected.
struct Exchange {
  std::string url;  // that the hop asked for: a relative Location resolves against it
  std::size_t max_body = 0;
  std::uint16_t status = 0;
  Headers headers;
  bool headers_complete = false;
  std::optional<std::string> redirect_url;  // a redirect we will follow: its body is not read
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer: interim 1xx answers come before the final one.
    exchange->headers.clear();
    exchange->headers_complete = false;
    auto space = line.find(' ');
    exchange->status = 0;
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        exchange->status = static_cast<std::uint16_t>(exchange->status * 10 + (line[i] - '0'));
      }
    }
  } else if (trim(line).empty()) {
    exchange->headers_complete = exchange->status >= 200;
    auto location = find_header(exchange->headers, "Location");
    if (location &&
        std::ranges::find(kFollowedStatuses, exchange->status) != kFollowedStatuses.end()) {
      // A Location we cannot follow leaves an answer like any other, body included.
      exchange->redirect_url = resolve_location(exchange->url, *location);
      if (exchange->redirect_url) return 0;  // ends the transfer: the body is of no use
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    exchange->headers.push_back(Header{std::string(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  // Past the limit the transfer ends here and fails as a body that could not be read.
  if (size * count > exchange->max_body - exchange->body.size()) return 0;
  exchange->body.append(data, size * count);
  return size * count;
}

std::string header_line(const Header& header) {
  // libcurl's way of sending a header with an empty value.
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

struct HopRequest {
  std::string method;
  std::string url;
  Headers headers;
  const std::string* body;  // the request's own, which outlives every hop; none once dropped
};

struct HopResult {
  CURLcode code = CURLE_OK;
  Exchange exchange;
};

HopResult perform(const HopRequest& hop, std::chrono::milliseconds limit, std::size_t max_body) {
  HopResult result;
  result.exchange.url = hop.url;
  result.exchange.max_body = max_body;
  std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  if (!easy) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  std::unique_ptr<curl_slist, ListDeleter> list;
  auto append = [&list](const std::string& line) {
    curl_slist* grown = curl().slist_append(list.get(), line.c_str());
    if (grown) {
      (void)list.release();
      list.reset(grown);
    }
  };
  for (const auto& header : hop.headers) append(header_line(header));
  append("Expect:");  // no 100-continue round trip for larger bodies

  CURL* h = easy.get();
  curl().easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A proxy tunnel's own "200 Connection established" must not pass for the service's answer.
  curl().easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, limit.count())));
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(h, CURLOPT_HEADERDATA, &result.exchange);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &result.exchange);
  if (hop.method == "HEAD") {
    curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "POST") {
    curl().easy_setopt(h, CURLOPT_POST, 1L);
  } else if (hop.method != "GET") {
    curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  static const std::string kNoBody;
  if (hop.body || hop.method == "POST") {
    const std::string& body = hop.body ? *hop.body : kNoBody;
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  }
  result.code = curl().easy_perform(h);
  if (result.exchange.redirect_url && result.code == CURLE_WRITE_ERROR) result.code = CURLE_OK;
  return result;
}

void drop_body(HopRequest& hop) {
  hop.body = nullptr;
  std::erase_if(hop.headers, [](const Header& header) {
    return iequals(header.name, "Content-Type") || iequals(header.name, "Content-Length");
  });
}

}  // namespace

std::string HttpError::display() const {
  std::string text;
  switch (kind) {
    case Kind::Builder:
      text = "builder error";
      break;
    case Kind::Request:
      text = "error sending request";
      break;
    case Kind::Redirect:
      text = "error following redirect";
      break;
    case Kind::Body:
      text = "error reading response body";
      break;
  }
  if (url) text += " for url (" + *url + ")";
  return text;
}

void Request::set_json_body(std::string json) {
  if (!find_header(headers, "Content-Type")) {
    headers.push_back(Header{"Content-Type", "application/json"});
  }
  body = std::move(json);
}

std::expected<Client, HttpError> Client::build(ClientOptions options) {
  HttpError builder{HttpError::Kind::Builder, std::nullopt, std::nullopt};
  if (!detail::curl_library()) return std::unexpected(builder);
  if (options.timeout.count() <= 0 || options.max_redirects < 0) return std::unexpected(builder);
  // Defaults merge like a header map: a later value replaces an earlier one in its place.
  Headers defaults{Header{"Accept", "*/*"}};
  if (options.user_agent) defaults.push_back(Header{"User-Agent", *options.user_agent});
  for (auto& header : options.default_headers) {
    if (!valid_header(header)) return std::unexpected(builder);
    auto same = std::ranges::find_if(
        defaults, [&](const Header& existing) { return iequals(existing.name, header.name); });
    if (same != defaults.end()) {
      same->value = header.value;
    } else {
      defaults.push_back(header);
    }
  }
  if (!std::ranges::all_of(defaults, valid_header)) return std::unexpected(builder);
  options.default_headers = std::move(defaults);
  return Client(std::move(options));
}

std::expected<Response, HttpError> Client::send(const Request& request) const {
  const auto deadline = Clock::now() + options_.timeout;
  auto url = normalise_url(request.url);
  if (!url || !valid_method(request.method) ||
      !std::ranges::all_of(request.headers, valid_header)) {
    return std::unexpected(HttpError{HttpError::Kind::Builder, std::nullopt, std::nullopt});
  }

  HopRequest hop{request.method, *url, request.headers, request.body ? &*request.body : nullptr};
  for (const auto& header : options_.default_headers) {
    if (!find_header(hop.headers, header.name)) hop.headers.push_back(header);
  }

  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      return std::unexpected(HttpError{HttpError::Kind::Request, hop.url, std::nullopt});
    }
    HopResult result = perform(hop, remaining, options_.max_body_bytes);
    Exchange& exchange = result.exchange;

    if (result.code == CURLE_OK && exchange.redirect_url) {
      if (redirects >= options_.max_redirects) {
        return std::unexpected(HttpError{HttpError::Kind::Redirect, hop.url, std::nullopt});
      }
      std::uint16_t status = exchange.status;
      if ((status == 303 && hop.method != "HEAD") ||
          ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        drop_body(hop);
      }
      hop.url = *exchange.redirect_url;
      continue;
    }

    if (result.code == CURLE_OK) {
      return Response{exchange.status, hop.url, std::move(exchange.headers),
                      std::move(exchange.body)};
    }
    if (exchange.headers_complete) {
      // The answer arrived; its body did not.
      return Response{exchange.status, hop.url, std::move(exchange.headers),
                      std::unexpected(HttpError{HttpError::Kind::Body, hop.url, std::nullopt})};
    }
    return std::unexpected(HttpError{HttpError::Kind::Request, hop.url, std::nullopt});
  }
}

}  // namespace kehys::http

namespace kehys::http {

void preload() {
  (void)detail::curl_library();
}

}  // namespace kehys::http
