/*
 * Runs the service as a background process and learns what it did by reading its log file. Queries
 * go through lines(), which reads the whole file anew, so nothing is cached and polling sees new
 * entries. Positions passed as `from` index the list that requests() returns: a scenario notes its
 * size, acts, then searches from there. Matchers built by request() plug into both wait_for and
 * any_since.
 */
#include "e2e/reference_service.hpp"

#include <httplib.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>

namespace e2e {

// The port in the file names lets two instances write to the same folder.
ReferenceService::ReferenceService(const std::filesystem::path& folder, int port,
                                   const std::vector<std::string>& options)
    : port_(port),
      out_(folder / ("service-" + std::to_string(port) + ".out")),
      err_(folder / ("service-" + std::to_string(port) + ".err")),
      log_(folder / ("service-" + std::to_string(port) + ".jsonl")) {
  std::vector<std::string> argv{ACCOUNT_SERVICE,
                                "--port",
                                std::to_string(port),
                                "--demo-account",
                                std::string(kDemoEmail) + ":" + kDemoPassword,
                                "--log",
                                log_.string(),
                                "--test-control"};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<Background>(argv, out_, err_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Ends early when the process exits, for instance at startup; ready_ then stays false and
  // output() holds what it printed.
  while (std::chrono::steady_clock::now() < deadline && process_->running()) {
    if (read_file(out_).find("listening on http://127.0.0.1:" + std::to_string(port)) !=
        std::string::npos) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReferenceService::output() const {
  return read_file(out_) + read_file(err_);
}

bool ReferenceService::set_down(bool down) {
  httplib::Client client("127.0.0.1", port_);
  auto answer =
      client.Post("/__test/control", nlohmann::json{{"down", down}}.dump(), "application/json");
  // An empty answer means that the request itself failed, which counts as a refusal.
  return answer && answer->status == 200;
}

std::vector<nlohmann::ordered_json> ReferenceService::lines() const {
  std::vector<nlohmann::ordered_json> parsed;
  std::istringstream text(read_file(log_));
  for (std::string line; std::getline(text, line);) {
    // With exceptions off, a line that does not parse comes back as discarded. A last line caught
    // half written is thus skipped and picked up by a later read.
    auto value = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!value.is_discarded()) parsed.push_back(std::move(value));
  }
  return parsed;
}

std::vector<nlohmann::ordered_json> ReferenceService::requests() const {
  std::vector<nlohmann::ordered_json> found;
  for (auto& line : lines()) {
    if (line.contains("method")) found.push_back(std::move(line));
  }
  return found;
}

std::vector<nlohmann::ordered_json> ReferenceService::events(const std::string& name) const {
  std::vector<nlohmann::ordered_json> found;
  for (auto& line : lines()) {
    // Lines without an event count as "", so an empty name would also return the request lines.
    if (line.value("event", "") == name) found.push_back(std::move(line));
  }
  return found;
}

std::optional<nlohmann::ordered_json> ReferenceService::wait_for(const Match& match,
                                                                 std::size_t from,
                                                                 std::chrono::seconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The log is read before the clock is checked, so even a zero limit gets one look.
  do {
    auto all = requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (match(all[i])) return all[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// Takes one look without waiting, so a false result means something only once the scenario has
// waited for a later sign of progress.
bool ReferenceService::any_since(const Match& match, std::size_t from) const {
  auto all = requests();
  for (std::size_t i = from; i < all.size(); ++i) {
    if (match(all[i])) return true;
  }
  return false;
}

ReferenceService::Match request(std::string method, std::string path,
                                std::optional<std::string> query) {
  // Captures by copy because the matcher outlives the arguments. A query left out accepts any, ""
  // demands an empty one, and "tab=a" does not match "tab=a&desktop=1".
  return [=](const nlohmann::ordered_json& logged) {
    return logged.value("method", "") == method && logged.value("path", "") == path &&
           (!query || logged.value("query", "") == *query);
  };
}

std::string query_encoded(std::string_view text) {
  std::string out;
  // Unsigned, because isalnum is undefined for negative values other than EOF. A slash becomes
  // %2F, and each octet of a multi-byte character is encoded by itself.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Names compare without regard to case. A repeated header gives the same empty result as a missing
// one.
std::optional<std::string> header(const nlohmann::ordered_json& logged, const std::string& name) {
  std::optional<std::string> found;
  for (const auto& pair : logged.value("headers", nlohmann::ordered_json::array())) {
    if (pair.size() != 2 || strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) != 0)
      continue;
    if (found) return std::nullopt;
    found = pair[1].get<std::string>();
  }
  return found;
}

}  // namespace e2e
