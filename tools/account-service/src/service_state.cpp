/*
 * Answers two questions about a request from its headers: under which origin the client reached
 * the service, and which account its session cookie belongs to.
 */
#include "service_state.h"

namespace peltovarine::account_service {

std::string ServiceState::origin_for(const httplib::Request& req) const {
  const std::string suffix = ":" + std::to_string(port);
  const auto host = req.get_header_value("Host");
  if (host == "localhost" + suffix || host == "127.0.0.1" + suffix) return "http://" + host;
  return "http://127.0.0.1" + suffix;
}

std::optional<std::string> ServiceState::session_email(const httplib::Request& req) const {
  const auto token = session_cookie(req);
  if (token.empty()) return std::nullopt;
  return sessions.find(token, now());
}

std::string session_cookie(const httplib::Request& req) {
  const std::string wanted = std::string(kSessionCookie) + "=";
  const auto count = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    const auto header = req.get_header_value("Cookie", i);
    std::size_t start = 0;
    while (start < header.size()) {
      auto end = header.find(';', start);
      if (end == std::string::npos) end = header.size();
      auto pair = header.substr(start, end - start);
      // In "a=1; b=2" the second pair starts with a space. For a pair of spaces alone, npos erases
      // it all.
      pair.erase(0, pair.find_first_not_of(' '));
      if (pair.starts_with(wanted)) return pair.substr(wanted.size());
      start = end + 1;
    }
  }
  return {};
}

}  // namespace peltovarine::account_service
