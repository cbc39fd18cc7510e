// The reference account service as a scenario runs it: started on the compiled-in local port
// with the demo account, its JSON-lines request log read back as evidence, and switched down
// and up through its test-control endpoint.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk/process.hpp"

namespace e2e {

inline constexpr int kServicePort = 47800;
// A second instance, as a site of another origin that the dashboard links to.
inline constexpr int kOtherPort = 47801;
inline constexpr const char* kDemoEmail = "demo@peltovarine.example";
inline constexpr const char* kDemoPassword = "demo-Pass-4417";

class ReferenceService {
 public:
  using Match = std::function<bool(const nlohmann::ordered_json&)>;

  // Waits until the service says that it listens; check ready(). `options` go to its command
  // line after the standard ones.
  ReferenceService(const std::filesystem::path& folder, int port = kServicePort,
                   const std::vector<std::string>& options = {});
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string output() const;  // standard output and error, for failures
  [[nodiscard]] const std::filesystem::path& log_path() const { return log_; }

  // Down: HEAD answers 503 and every page and API call is refused with 503.
  bool set_down(bool down);

  // Every logged request so far, in order (event lines left out).
  [[nodiscard]] std::vector<nlohmann::ordered_json> requests() const;
  // Every logged event of that name (such as "password_reset_code").
  [[nodiscard]] std::vector<nlohmann::ordered_json> events(const std::string& name) const;
  // Polls for the first request at or after index `from` that matches.
  std::optional<nlohmann::ordered_json> wait_for(const Match& match, std::size_t from,
                                                 std::chrono::seconds limit) const;
  // Whether any request at or after index `from` matches, now.
  [[nodiscard]] bool any_since(const Match& match, std::size_t from) const;

 private:
  [[nodiscard]] std::vector<nlohmann::ordered_json> lines() const;

  int port_;
  std::filesystem::path out_, err_, log_;
  std::unique_ptr<Background> process_;
  bool ready_ = false;
};

// A request matcher by method, path and, when given, exact query.
ReferenceService::Match request(std::string method, std::string path,
                                std::optional<std::string> query = std::nullopt);
// `text` as one query value: every octet but the unreserved ones percent-encoded.
std::string query_encoded(std::string_view text);
// The value of a header in a logged request, when it was sent once.
std::optional<std::string> header(const nlohmann::ordered_json& logged, const std::string& name);

}  // namespace e2e
