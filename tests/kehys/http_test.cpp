// The HTTP client's own rules: header merging and order, redirect handling, limits, the builder's
// refusals and the error texts.
#include "kehys/http/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "service/local_server.hpp"

namespace kehys::http {
namespace {

using namespace std::chrono_literals;

// Splits the head of a raw request into lines without their line ends; element 0 is the request
// line and the body is left out.
std::vector<std::string> header_lines(const std::string& raw) {
  std::vector<std::string> lines;
  std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  // The last line ends at head.size(), which puts start two past it and ends the loop. For
  // "A\r\nB", of size 4, start goes 0, 3, 6.
  for (std::size_t start = 0; start <= head.size();) {
    auto end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(HttpClient, MergesDefaultHeadersAfterTheRequestsOwnInOrder) {
  // A raw server keeps the request as text, so the spelling and order of the headers can be
  // compared as sent.
  test_support::RawServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno");
  // Header names are matched without regard to case: the default `X-One` yields to the request's
  // `x-one`, and `accept` takes effect under the spelling `Accept`.
  auto client = Client::build({.timeout = 2s,
                               .user_agent = "Agent/1",
                               .default_headers = {{"X-One", "1"}, {"accept", "text/plain"}}});
  ASSERT_TRUE(client.has_value());
  Request request{
      .method = "PUT", .url = server.base_url() + "/p?q=1", .headers = {{"x-one", "mine"}}};
  // Adds the Content-Type header behind those already in the request, hence its second place in
  // the expected list.
  request.set_json_body("{}");
  auto answer = client->send(request);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body.value(), "no");

  auto lines = header_lines(server.requests().at(0));
  EXPECT_EQ(lines[0], "PUT /p?q=1 HTTP/1.1");
  std::vector<std::string> chosen;
  for (const auto& line : lines) {
    // Host changes with the server's address, so it is left out along with Content-Length and the
    // request line; the rest is compared in order.
    if (!line.starts_with("Host:") && !line.starts_with("Content-Length:") && line != lines[0]) {
      chosen.push_back(line);
    }
  }
  // A default replaces an earlier one in its place (Accept), and never doubles a request header.
  EXPECT_EQ(chosen, (std::vector<std::string>{"x-one: mine", "Content-Type: application/json",
                                              "Accept: text/plain", "User-Agent: Agent/1"}));
}

TEST(HttpClient, HeadSendsNoBodyAndAcceptsAnyStatus) {
  test_support::LocalServer server;
  // httplib answers HEAD through the GET handlers, so this route receives the request, as the
  // check on the method confirms.
  server.routes().Get("/", [](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.method, "HEAD");
    res.status = 503;
    res.set_content("down", "text/plain");
  });
  auto client = Client::build({.timeout = 2s, .user_agent = "PeltoVarine Desktop"});
  auto answer = client->send({.method = "HEAD", .url = server.base_url()});
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  // A 503 is an answer like any other: send() succeeds and the caller reads the status.
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body.value(), "");
}

TEST(HttpClient, RedirectsChangeOrKeepTheMethodByStatus) {
  test_support::LocalServer server;
  for (int status : {301, 302, 303, 307, 308}) {
    server.routes().Post("/from/" + std::to_string(status),
                         [status](const httplib::Request&, httplib::Response& res) {
                           // Resolved against /from/301, `../to` drops the last segment and climbs
                           // out of /from, giving /to.
                           res.set_redirect("../to", status);  // relative to the answering URL
                         });
  }
  // Joins method, body and content type with single spaces, so "GET  " with two spaces at its end
  // means that both the body and its Content-Type were dropped.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body + " " + req.get_header_value("Content-Type"),
                    "text/plain");
  };
  server.routes().Get("/to", echo);
  server.routes().Post("/to", echo);
  auto client = Client::build({.timeout = 2s});
  struct Case {
    int status;
    const char* seen;
  };
  for (auto [status, seen] :
       {Case{301, "GET  "}, Case{302, "GET  "}, Case{303, "GET  "},
        Case{307, "POST {} application/json"}, Case{308, "POST {} application/json"}}) {
    SCOPED_TRACE(status);
    Request request{.method = "POST", .url = server.base_url() + "/from/" + std::to_string(status)};
    request.set_json_body("{}");
    auto answer = client->send(request);
    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    EXPECT_EQ(answer->status, 200);
    // The answer carries the URL that was finally reached, not the one requested.
    EXPECT_EQ(answer->url, server.base_url() + "/to");
    EXPECT_EQ(answer->body.value(), seen);
  }
}

TEST(HttpClient, AFollowedRedirectsBodyIsNotWaitedFor) {
  // Set by the test and read in the server's handler, hence atomic. Declared before the server so
  // that it outlives the handler that refers to it.
  std::atomic<bool> done{false};
  test_support::LocalServer server;
  // The redirect's body never ends while the test runs: waiting for it would pass the limit.
  server.routes().Get("/slow-redirect", [&done](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/done");
    // Promises 100 bytes and the provider writes none, so the client can't see this body as
    // complete.
    res.set_content_provider(100, "text/plain",
                             [&done](std::size_t, std::size_t, httplib::DataSink&) {
                               // At most 6000 waits of 10 ms, about 60 seconds: well past the
                               // client's 10 second limit, yet the handler still ends if the flag
                               // is never set.
                               for (int i = 0; i < 6000 && !done; ++i)
                                 std::this_thread::sleep_for(10ms);
                               return false;
                             });
  });
  server.routes().Get("/done", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("done", "text/plain");
  });
  auto client = Client::build({.timeout = 10s});
  auto answer = client->send({.method = "GET", .url = server.base_url() + "/slow-redirect"});
  // Set before the assertion, which may leave the test early; otherwise the handler would go on
  // sleeping.
  done = true;
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_EQ(answer->body.value(), "done");
}

TEST(HttpClient, ReadsABodyUpToTheLimitAndNoFurther) {
  // One way of telling the client where a body ends; `reply` builds the complete response around
  // the given body.
  struct Framing {
    const char* name;
    std::string (*reply)(const std::string& body);
  };
  const std::vector<Framing> framings = {
      {"a length",
       [](const std::string& body) {
         return "HTTP/1.1 500 X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body;
       }},
      {"the connection's end",
       [](const std::string& body) {
         // No length is announced, so the client can learn that the body is too long only by
         // reading it.
         return "HTTP/1.1 500 X\r\nConnection: close\r\n\r\n" + body;
       }},
      {"chunks of one byte",
       [](const std::string& body) {
         // Each body byte takes six on the wire: "1\r\n", the byte, "\r\n". Eight of them make 48
         // bytes and must still pass a limit of 8, so the limit counts decoded bytes.
         std::string reply = "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n";
         for (char c : body) reply += std::string("1\r\n") + c + "\r\n";
         return reply + "0\r\n\r\n";
       }},
  };
  auto client = Client::build({.timeout = 2s, .max_body_bytes = 8});
  ASSERT_TRUE(client.has_value());
  for (const auto& framing : framings) {
    SCOPED_TRACE(framing.name);
    test_support::RawServer at_limit(framing.reply("12345678"));
    auto whole = client->send({.url = at_limit.base_url() + "/"});
    ASSERT_TRUE(whole.has_value()) << whole.error().display();
    EXPECT_EQ(whole->body.value(), "12345678");

    test_support::RawServer past_limit(framing.reply("123456789"));
    // One byte over the limit spoils only the body: send() still succeeds and the status stays
    // readable, while the error sits in `body`.
    auto cut = client->send({.url = past_limit.base_url() + "/"});
    ASSERT_TRUE(cut.has_value()) << cut.error().display();
    EXPECT_EQ(cut->status, 500);
    ASSERT_FALSE(cut->body.has_value());
    EXPECT_EQ(cut->body.error().display(),
              "error reading response body for url (" + past_limit.base_url() + "/)");
  }
}

TEST(HttpClient, BuilderRefusesWhatCannotGoOnTheWire) {
  EXPECT_FALSE(Client::build({.timeout = 0ms}).has_value());
  // A line break in a value would end the header and start another one on the wire.
  EXPECT_FALSE(Client::build({.user_agent = "a\r\nX-Injected: 1"}).has_value());
  EXPECT_FALSE(Client::build({.default_headers = {{"Bad Name", "v"}}}).has_value());
  // The default options are accepted, so the refusals below are due to the requests themselves.
  auto client = Client::build({});
  ASSERT_TRUE(client.has_value());
  // In turn: a URL without a scheme, a scheme other than HTTP, a line break in a header value and
  // a space in the method.
  for (Request request : {Request{.url = "relative/path"}, Request{.url = "file:///etc/passwd"},
                          Request{.url = "http://127.0.0.1/", .headers = {{"X", "a\nb"}}},
                          Request{.method = "GET X", .url = "http://127.0.0.1/"}}) {
    auto sent = client->send(request);
    ASSERT_FALSE(sent.has_value());
    // The text names no URL, although each of these requests had one.
    EXPECT_EQ(sent.error().display(), "builder error");
  }
}

TEST(HttpError, DisplayTexts) {
  using Kind = HttpError::Kind;
  // The URL part appears only when the error holds a URL. The parentheses around each HttpError
  // keep the macro from splitting its braces at the commas.
  EXPECT_EQ((HttpError{Kind::Builder, std::nullopt, std::nullopt}).display(), "builder error");
  EXPECT_EQ((HttpError{Kind::Request, "http://h/p", std::nullopt}).display(),
            "error sending request for url (http://h/p)");
  EXPECT_EQ((HttpError{Kind::Redirect, "http://h/r", std::nullopt}).display(),
            "error following redirect for url (http://h/r)");
  EXPECT_EQ((HttpError{Kind::Body, std::nullopt, std::nullopt}).display(),
            "error reading response body");
}

}  // namespace
}  // namespace kehys::http
