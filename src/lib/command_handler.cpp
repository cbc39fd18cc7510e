#include "src/lib/command_handler.hpp"

#include <memory>
#include <string_view>

#include "kehys/runtime.hpp"
#include "src/navigation/window_commands.hpp"
#include "src/service/account_commands.hpp"
#include "src/service/command_error.hpp"
#include "src/service/connectivity_command.hpp"

namespace peltovarine {
namespace {

using TaskBody = void (*)(kehys::CommandCall&, const service::ServiceSettings&);

enum class Command {
  None,
  OpenHandoff,
  OpenDashboard,
  OpenProjectionWindow,
  DesktopLogin,
  DesktopRegister,
  DesktopForgotPassword,
  DesktopResetPassword,
  DesktopCheckConnectivity,
};

// Exact, case-sensitive; the length picks the one or two candidates.
Command match(std::string_view name) {
  switch (name.size()) {
    case 12:
      return name == "open_handoff" ? Command::OpenHandoff : Command::None;
    case 13:
      return name == "desktop_login" ? Command::DesktopLogin : Command::None;
    case 14:
      return name == "open_dashboard" ? Command::OpenDashboard : Command::None;
    case 16:
      return name == "desktop_register" ? Command::DesktopRegister : Command::None;
    case 22:
      if (name == "desktop_reset_password") return Command::DesktopResetPassword;
      return name == "open_projection_window" ? Command::OpenProjectionWindow : Command::None;
    case 23:
      return name == "desktop_forgot_password" ? Command::DesktopForgotPassword : Command::None;
    case 26:
      return name == "desktop_check_connectivity" ? Command::DesktopCheckConnectivity
                                                  : Command::None;
    default:
      return Command::None;
  }
}

void reply(kehys::CommandCall& call, const std::expected<void, service::CommandError>& outcome) {
  if (outcome) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(service::to_call_error(outcome.error()));
  }
}

void run_immediate(kehys::CommandCall& call, Command command) {
  switch (command) {
    case Command::OpenHandoff: {
      auto url = kehys::args::required_text(call, "handoffUrl");
      if (!url) return call.responder.reject_text(url.error());
      return reply(call, navigation::open_handoff(call.window, *url));
    }
    case Command::OpenDashboard: {
      auto return_to = kehys::args::optional_text(call, "returnTo");
      if (!return_to) return call.responder.reject_text(return_to.error());
      return reply(call, navigation::open_dashboard(call.window, *return_to));
    }
    case Command::OpenProjectionWindow: {
      auto url = kehys::args::required_text(call, "projectionUrl");
      if (!url) return call.responder.reject_text(url.error());
      return reply(call, navigation::open_projection_window(call.app, call.window, *url));
    }
    default:
      return;
  }
}

TaskBody task_body(Command command) {
  switch (command) {
    case Command::DesktopLogin:
      return service::run_desktop_login;
    case Command::DesktopRegister:
      return service::run_desktop_register;
    case Command::DesktopForgotPassword:
      return service::run_desktop_forgot_password;
    case Command::DesktopResetPassword:
      return service::run_desktop_reset_password;
    case Command::DesktopCheckConnectivity:
      return service::run_desktop_check_connectivity;
    default:
      return nullptr;
  }
}

}  // namespace

bool handle_command(kehys::CommandCall& call, const service::ServiceSettings& settings) {
  Command command = match(call.name);
  if (command == Command::None) return false;
  if (TaskBody body = task_body(command)) {
    // The task owns the whole call; nothing waits for it and nothing cancels it. It waits on the
    // network, so it takes the blocking pool: the worker pool's bound would queue a burst.
    auto owned = std::make_shared<kehys::CommandCall>(std::move(call));
    kehys::async_runtime().spawn_blocking([owned, settings, body] { body(*owned, settings); });
    return true;
  }
  run_immediate(call, command);
  return true;
}

bool command_handler(kehys::CommandCall& call) {
  return handle_command(call, {});
}

}  // namespace peltovarine
