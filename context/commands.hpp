// The shell's commands: the one list that the command handler dispatches, the permission
// manifest grants and the page's tests hold the page to. A new command is a row here and its
// body in its folder (src/common/command_body.hpp), which the handler binds by this list.
#pragma once

#include <array>
#include <string_view>

namespace peltovarine {

enum class ShellCommand {
  DesktopLogin,
  DesktopRegister,
  DesktopForgotPassword,
  DesktopResetPassword,
  DesktopCheckConnectivity,
  OpenHandoff,
  OpenDashboard,
  OpenProjectionWindow,
};

// Window commands answer at once on the UI thread; task commands wait on the network in a task.
enum class CommandKind { Window, Task };

struct ShellCommandEntry {
  ShellCommand command;
  std::string_view name;
  CommandKind kind;
};

// In the order of the application's permission set `default`.
inline constexpr auto kShellCommands = std::to_array<ShellCommandEntry>({
    {ShellCommand::DesktopLogin, "desktop_login", CommandKind::Task},
    {ShellCommand::DesktopRegister, "desktop_register", CommandKind::Task},
    {ShellCommand::DesktopForgotPassword, "desktop_forgot_password", CommandKind::Task},
    {ShellCommand::DesktopResetPassword, "desktop_reset_password", CommandKind::Task},
    {ShellCommand::DesktopCheckConnectivity, "desktop_check_connectivity", CommandKind::Task},
    {ShellCommand::OpenHandoff, "open_handoff", CommandKind::Window},
    {ShellCommand::OpenDashboard, "open_dashboard", CommandKind::Window},
    {ShellCommand::OpenProjectionWindow, "open_projection_window", CommandKind::Window},
});

}  // namespace peltovarine
