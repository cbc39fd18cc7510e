#include "src/service/account_commands.hpp"

#include <expected>

#include "src/service/account_client.hpp"
#include "src/service/account_records.hpp"

namespace peltovarine::service {
namespace {

template <class Payload, class Success>
using Command = std::expected<Success, CommandError> (*)(const AccountService&, const Payload&);

template <class Payload, class Success>
void run_account_command(kehys::CommandCall& call, const ServiceSettings& settings,
                         Command<Payload, Success> command) {
  auto payload = kehys::args::record<Payload>(call, "payload", [](const kehys::Json& value) {
    return read_record_argument<Payload>(value);
  });
  if (!payload) {
    call.responder.reject_text(payload.error().display());
    return;
  }
  auto result = command(account_service(settings), *payload);
  if (result) {
    call.responder.resolve(write_record_page(*result));
  } else {
    call.responder.reject(to_call_error(result.error()));
  }
}

std::expected<HandoffResponse, CommandError> desktop_login(const AccountService& service,
                                                           const LoginPayload& payload) {
  return post_account_request<HandoffResponse>(service, "/login", payload);
}

std::expected<HandoffResponse, CommandError> desktop_register(const AccountService& service,
                                                              const RegisterPayload& payload) {
  return post_account_request<HandoffResponse>(service, "/register", payload);
}

std::expected<MessageResponse, CommandError> desktop_forgot_password(
    const AccountService& service, const ForgotPasswordPayload& payload) {
  return post_account_request<MessageResponse>(service, "/forgot-password", payload);
}

std::expected<HandoffResponse, CommandError> desktop_reset_password(
    const AccountService& service, const ResetPasswordPayload& payload) {
  return post_account_request<HandoffResponse>(service, "/reset-password", payload);
}

}  // namespace
}  // namespace peltovarine::service

namespace peltovarine {

using service::ForgotPasswordPayload;
using service::HandoffResponse;
using service::LoginPayload;
using service::MessageResponse;
using service::RegisterPayload;
using service::ResetPasswordPayload;
using service::run_account_command;

void CommandBody<ShellCommand::DesktopLogin>::run(kehys::CommandCall& call,
                                                  const ServiceSettings& settings) {
  run_account_command<LoginPayload, HandoffResponse>(call, settings, service::desktop_login);
}

void CommandBody<ShellCommand::DesktopRegister>::run(kehys::CommandCall& call,
                                                     const ServiceSettings& settings) {
  run_account_command<RegisterPayload, HandoffResponse>(call, settings, service::desktop_register);
}

void CommandBody<ShellCommand::DesktopForgotPassword>::run(kehys::CommandCall& call,
                                                           const ServiceSettings& settings) {
  run_account_command<ForgotPasswordPayload, MessageResponse>(call, settings,
                                                              service::desktop_forgot_password);
}

void CommandBody<ShellCommand::DesktopResetPassword>::run(kehys::CommandCall& call,
                                                          const ServiceSettings& settings) {
  run_account_command<ResetPasswordPayload, HandoffResponse>(call, settings,
                                                             service::desktop_reset_password);
}

}  // namespace peltovarine
