// The one error record of the application's commands, and its JSON form for the page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"

namespace peltovarine {

struct CommandError {
  // Field name to messages; std::map gives the ascending byte order the page sees.
  std::optional<std::map<std::string, std::vector<std::string>>> errors;
  std::string message;
  std::optional<std::uint16_t> status;

  [[nodiscard]] static CommandError from_message(std::string text) {
    return CommandError{std::nullopt, std::move(text), std::nullopt};
  }
};

[[nodiscard]] CommandError command_error_from_framework_error(kehys::Error error);
// The call-error value sent to the page.
[[nodiscard]] kehys::Json to_call_error(const CommandError& error);

}  // namespace peltovarine
