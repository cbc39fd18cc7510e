// JSON-lines log of every request (method, path, query, headers, body) and of the reset codes
// that the service "mails". Passwords and cookies are replaced before anything is written.
#pragma once

#include <httplib.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "timestamps.h"

namespace peltovarine::account_service {

inline constexpr const char* kRedacted = "[redacted]";

// A JSON body with every member whose key names a password replaced, at any depth; a body that
// is not JSON is not written at all (it might hold a password in another form).
nlohmann::ordered_json redacted_body(const std::string& body);

class RequestLog {
 public:
  // Appends to the file; null (and a reason in `error`) when it cannot be opened.
  static std::unique_ptr<RequestLog> open(const std::string& path, std::string& error);

  void record_request(const httplib::Request& req, const httplib::Response& res,
                      Clock::time_point now);
  void record_event(const std::string& event, nlohmann::ordered_json fields, Clock::time_point now);

 private:
  explicit RequestLog(std::ofstream out) : out_(std::move(out)) {}
  void write(const nlohmann::ordered_json& line);

  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace peltovarine::account_service
