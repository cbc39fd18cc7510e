// The four account commands: each posts its payload to its endpoint and answers the page with
// the success record or a CommandError. They run as tasks, never on the UI thread.
#pragma once

#include <expected>

#include "kehys/command.hpp"
#include "src/service/account_records.hpp"
#include "src/service/command_error.hpp"
#include "src/service/service_settings.hpp"

namespace peltovarine::service {

[[nodiscard]] std::expected<HandoffResponse, CommandError> desktop_login(
    const AccountService& service, const LoginPayload& payload);
[[nodiscard]] std::expected<HandoffResponse, CommandError> desktop_register(
    const AccountService& service, const RegisterPayload& payload);
[[nodiscard]] std::expected<MessageResponse, CommandError> desktop_forgot_password(
    const AccountService& service, const ForgotPasswordPayload& payload);
[[nodiscard]] std::expected<HandoffResponse, CommandError> desktop_reset_password(
    const AccountService& service, const ResetPasswordPayload& payload);

// Task bodies: read "payload" from the call, run the command, reply exactly once.
void run_desktop_login(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_register(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_forgot_password(kehys::CommandCall& call, const ServiceSettings& settings);
void run_desktop_reset_password(kehys::CommandCall& call, const ServiceSettings& settings);

}  // namespace peltovarine::service
