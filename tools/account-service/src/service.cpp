/*
 * Wires one HTTP server to its shared state: the constructor registers the handlers, and the
 * routes work on the ServiceState it owns. A request first meets the pre-routing handler, which
 * may delay it or answer 503, and then its route; errors left without a body can get one from
 * send_error(), and the logger sees the finished response. Callers bind() first, then block in
 * serve() until stop(). bind() also stores the port in the state, where origin_for() reads it.
 */
#include "service.h"

#include <sys/socket.h>

#include <cstdio>
#include <thread>

#include "account_api.h"
#include "browser_routes.h"
#include "pages.h"
#include "validation.h"

namespace peltovarine::account_service {

namespace {

constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 10;
constexpr int kMaxDelayMs = 60'000;

bool is_api(const httplib::Request& req) {
  return req.path.starts_with("/api/");
}

// Paths under "/api/" get JSON with json_message; others get an HTML page, where json_message goes
// unused and statuses other than 404 share unavailable_page().
void send_error(const httplib::Request& req, httplib::Response& res, int status,
                const char* json_message) {
  res.status = status;
  if (is_api(req)) {
    res.set_content(nlohmann::json{{"message", json_message}}.dump(), "application/json");
  } else {
    res.set_content(status == 404 ? not_found_page() : unavailable_page(),
                    "text/html; charset=utf-8");
  }
}

// The last form is how an IPv6 socket reports an IPv4 peer.
bool is_loopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

AccountService::AccountService(ServiceOptions options, RequestLog* log)
    : state_(std::make_unique<ServiceState>(std::move(options), log)) {
  server_.set_payload_max_length(kMaxBodyBytes);
  // SO_REUSEADDR lets a restarted service take its port back at once; httplib's default
  // SO_REUSEPORT would also let a second service share the port unnoticed.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server_.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, const std::exception_ptr&) {
        send_error(req, res, 500, "Server Error");
      });
  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A body that is already there stays, such as the field errors of a 422 or the answer to the
    // 500 above.
    if (!res.body.empty()) return;
    if (res.status == 404 || res.status == 405) {
      send_error(req, res, res.status, res.status == 404 ? "Not Found" : "Method Not Allowed");
    } else if (res.status == 413) {
      send_error(req, res, 413, "Payload Too Large");
    }
  });

  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The control path skips both delay and outage; otherwise a service switched to down could not
    // be switched back over HTTP.
    if (state_->options.test_control && req.path == kControlPath) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (const int delay = state_->delay_ms.load(); delay > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    // Read after the sleep, so a request that was waiting when the switch changed follows the new
    // value.
    if (state_->down.load()) {
      send_error(req, res, 503, "Service Unavailable");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // Only the request line and status reach the console; the details go to the log file.
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    if (state_->log) state_->log->record_request(req, res, state_->now());
  });

  if (state_->options.test_control) install_control();
  install_account_api(server_, *state_);
  install_browser_routes(server_, *state_);
}

AccountService::~AccountService() {
  stop();
}

bool AccountService::add_account(const std::string& email, const std::string& name,
                                 const std::string& password) {
  return state_->accounts.add(email, name, password);
}

int AccountService::bind(int port) {
  if (port == 0) {
    state_->port = server_.bind_to_any_port("127.0.0.1");
  } else {
    // A failed bind stores -1, which is also what the caller gets back.
    state_->port = server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  return state_->port;
}

bool AccountService::serve() {
  return server_.listen_after_bind();
}

void AccountService::stop() {
  server_.stop();
}

void AccountService::install_control() {
  // {"down": bool, "delay_ms": 0..60000}; both optional. Answers with the state now in force.
  server_.Post(kControlPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (!is_loopback(req.remote_addr)) {
      res.status = 403;
      return;
    }
    // A body that is not a JSON object reads as {}, so it changes nothing and just reports the
    // current state.
    const auto input = parse_input(req.body);
    FieldErrors errors;
    const auto down = input.find("down");
    if (down != input.end() && !down->is_boolean()) {
      errors.add("down", "The down field must be true or false.");
    }
    const auto delay = input.find("delay_ms");
    // The type check comes first, so 5.0 or "5" is refused before the range is compared.
    if (delay != input.end() &&
        (!delay->is_number_integer() || *delay < 0 || *delay > kMaxDelayMs)) {
      errors.add("delay_ms", "The delay_ms field must be an integer from 0 to 60000.");
    }
    if (!errors.empty()) {
      res.status = 422;
      res.set_content(errors.body().dump(), "application/json");
      return;
    }
    // Applied only after both fields passed: {"down":true,"delay_ms":60001} gets 422 and leaves
    // down as it was.
    if (down != input.end()) state_->down = down->get<bool>();
    if (delay != input.end()) state_->delay_ms = delay->get<int>();
    res.set_content(
        nlohmann::ordered_json{{"down", state_->down.load()}, {"delay_ms", state_->delay_ms.load()}}
            .dump(),
        "application/json");
  });
}

}  // namespace peltovarine::account_service
