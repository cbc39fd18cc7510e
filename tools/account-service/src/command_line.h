// Command line of peltovarine-account-service.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peltovarine::account_service {

inline constexpr int kDefaultPort = 8765;

struct DemoAccount {
  std::string email;
  std::string password;
};

struct CommandLine {
  int port = kDefaultPort;
  std::optional<DemoAccount> demo_account;
  std::string log_path;
  std::chrono::seconds handoff_ttl{120};
  // Shown as links on the dashboard pages, in this order, such as pages of another origin.
  std::vector<std::string> links_elsewhere;
  bool test_control = false;
  bool help = false;
};

// The arguments after the program name; "--name value" and "--name=value" both work.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);
std::string usage_text();

}  // namespace peltovarine::account_service
