#include "src/service/connectivity.hpp"

#include <string>

#include "kehys/http/http.hpp"

namespace peltovarine::service {

bool probe_connectivity(std::string_view base_url, std::chrono::milliseconds limit) {
  // A new client each time: no connection is reused between probes.
  auto client =
      kehys::http::Client::build({.timeout = limit, .user_agent = std::string(kUserAgent)});
  if (!client) return false;
  auto answer = client->send({.method = "HEAD", .url = std::string(base_url)});
  if (!answer) return false;
  return answer->status < 500 || answer->status > 599;
}

}  // namespace peltovarine::service
