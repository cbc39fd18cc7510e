// The four account commands: each posts its payload to its endpoint and answers the page with
// the success record or a CommandError. They run as tasks, never on the UI thread.
#pragma once

#include "src/common/command_body.hpp"

namespace peltovarine {

template <>
struct CommandBody<ShellCommand::DesktopLogin> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};
template <>
struct CommandBody<ShellCommand::DesktopRegister> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};
template <>
struct CommandBody<ShellCommand::DesktopForgotPassword> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};
template <>
struct CommandBody<ShellCommand::DesktopResetPassword> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};

}  // namespace peltovarine
