#include "src/lib/command_handler.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "context/commands.hpp"
#include "kehys/runtime/runtime.hpp"
#include "src/navigation/window_commands.hpp"
#include "src/service/account_commands.hpp"
#include "src/service/command_error.hpp"
#include "src/service/connectivity_command.hpp"

namespace peltovarine {
namespace {

using TaskBody = void (*)(kehys::CommandCall&, const service::ServiceSettings&);

// Exact and case-sensitive.
const ShellCommandEntry* match(std::string_view name) {
  for (const ShellCommandEntry& entry : kShellCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void reply(kehys::CommandCall& call, const std::expected<void, service::CommandError>& outcome) {
  if (outcome) {
    call.responder.resolve(nullptr);
  } else {
    call.responder.reject(service::to_call_error(outcome.error()));
  }
}

void run_window_command(kehys::CommandCall& call, ShellCommand command) {
  switch (command) {
    case ShellCommand::OpenHandoff: {
      auto url = kehys::args::required_text(call, "handoffUrl");
      if (!url) return call.responder.reject_text(url.error().display());
      return reply(call, navigation::open_handoff(call.window, *url));
    }
    case ShellCommand::OpenDashboard: {
      auto return_to = kehys::args::optional_text(call, "returnTo");
      if (!return_to) return call.responder.reject_text(return_to.error().display());
      return reply(call, navigation::open_dashboard(call.window, *return_to));
    }
    case ShellCommand::OpenProjectionWindow: {
      auto url = kehys::args::required_text(call, "projectionUrl");
      if (!url) return call.responder.reject_text(url.error().display());
      return reply(call, navigation::open_projection_window(call.app, call.window, *url));
    }
    default:
      return;
  }
}

// The task commands' bodies; the window commands run at once, above.
constexpr std::pair<ShellCommand, TaskBody> kTaskBodies[] = {
    {ShellCommand::DesktopLogin, service::run_desktop_login},
    {ShellCommand::DesktopRegister, service::run_desktop_register},
    {ShellCommand::DesktopForgotPassword, service::run_desktop_forgot_password},
    {ShellCommand::DesktopResetPassword, service::run_desktop_reset_password},
    {ShellCommand::DesktopCheckConnectivity, service::run_desktop_check_connectivity},
};

constexpr bool has_task_body(ShellCommand command) {
  return std::ranges::any_of(kTaskBodies, [&](const auto& body) { return body.first == command; });
}

// None for a window command.
TaskBody task_body(ShellCommand command) {
  for (const auto& [known, body] : kTaskBodies)
    if (known == command) return body;
  return nullptr;
}

// The list's kinds and the bodies here must agree: a task command without a body would crash.
// Compared by command, not by function address: sanitizer builds cannot compare addresses at
// compile time.
static_assert(std::ranges::all_of(kShellCommands, [](const ShellCommandEntry& entry) {
  return (entry.kind == CommandKind::Task) == has_task_body(entry.command);
}));

}  // namespace

bool handle_command(kehys::CommandCall& call, const service::ServiceSettings& settings) {
  const ShellCommandEntry* command = match(call.name);
  if (command == nullptr) return false;
  if (command->kind == CommandKind::Task) {
    TaskBody body = task_body(command->command);
    // The task owns the whole call; nothing waits for it and nothing cancels it. It waits on the
    // network, so it takes the blocking pool: the worker pool's bound would queue a burst.
    auto owned = std::make_shared<kehys::CommandCall>(std::move(call));
    kehys::async_runtime().spawn_blocking([owned, settings, body] { body(*owned, settings); });
    return true;
  }
  run_window_command(call, command->command);
  return true;
}

bool command_handler(kehys::CommandCall& call) {
  return handle_command(call, {});
}

}  // namespace peltovarine
