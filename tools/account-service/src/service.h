// One account service on 127.0.0.1: its HTTP server with every route, the request log, and
// the test switch that takes the service down or slows it without a restart.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "service_state.h"

namespace peltovarine::account_service {

inline constexpr const char* kControlPath = "/__test/control";

class AccountService {
 public:
  // `log` may be null; it must outlive the service.
  AccountService(ServiceOptions options, RequestLog* log);
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;
  ~AccountService();

  bool add_account(const std::string& email, const std::string& name, const std::string& password);
  // Binds 127.0.0.1 only; port 0 picks a free one. The bound port, or -1.
  int bind(int port);
  // Serves until stop(); call after bind().
  bool serve();
  void stop();
  bool running() const { return server_.is_running(); }

  int port() const { return state_->port; }
  ServiceState& state() { return *state_; }

 private:
  void install_control();

  std::unique_ptr<ServiceState> state_;
  httplib::Server server_;
};

}  // namespace peltovarine::account_service
