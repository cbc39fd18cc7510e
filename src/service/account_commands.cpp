/*
 * Carries an account command from the page's call to the service and back. The shared template
 * decodes the "payload" argument into a record, writes that as JSON, has the command's function
 * post it, and resolves or rejects the call with the outcome. The small functions fix the endpoint
 * and success type, and the CommandBody bodies pair them with a payload type.
 */
#include "src/service/account_commands.hpp"

#include <expected>

#include "src/service/account_client.hpp"
#include "src/service/account_records.hpp"

namespace peltovarine::service {
namespace {

// Posts the payload's JSON body to the command's endpoint.
template <class Success>
using Command = std::expected<Success, CommandError> (*)(const AccountService&, std::string body);

// Success is tied to the function pointer's return type, so pairing a command with the wrong
// success record does not compile. The call is answered exactly once on each path: a bad payload,
// a success or a service error.
template <class Payload, class Success>
void run_account_command(kehys::CommandCall& call, const ServiceSettings& settings,
                         Command<Success> command) {
  std::string body;
  {
    // The inner block ends the record's life before the request starts; only body leaves it.
    auto payload = kehys::args::record<Payload>(call, "payload", [](const kehys::Json& value) {
      return read_record_argument<Payload>(value);
    });
    if (!payload) {
      // A payload that cannot be read is rejected as plain text and nothing is sent, whereas a
      // service failure below is rejected as a structured error.
      call.responder.reject_text(payload.error().display());
      return;
    }
    // The JSON is written from the decoded record, not copied from the page, so a key the record
    // has no member for is not forwarded.
    body = write_record_body(*payload);
  }
  // The body holds what the call carried: neither the arguments nor the record need be held too
  // while the service takes its time.
  call.body = kehys::Json();
  // This call waits for the service, up to the account timeout in the settings, so it must not run
  // on the UI thread.
  auto result = command(account_service(settings), std::move(body));
  if (result) {
    call.responder.resolve(write_record_page(*result));
  } else {
    call.responder.reject(to_call_error(result.error()));
  }
}

std::expected<HandoffResponse, CommandError> desktop_login(const AccountService& service,
                                                           std::string body) {
  // The argument is already a std::string, so the overload that sends ready JSON is chosen over
  // the one that encodes a record.
  return post_account_request<HandoffResponse>(service, "/login", std::move(body));
}

std::expected<HandoffResponse, CommandError> desktop_register(const AccountService& service,
                                                              std::string body) {
  // A new account is answered like a login, with a hand-off address.
  return post_account_request<HandoffResponse>(service, "/register", std::move(body));
}

std::expected<MessageResponse, CommandError> desktop_forgot_password(const AccountService& service,
                                                                     std::string body) {
  // The answer here is a message only: asking for a reset gives the page no hand-off.
  return post_account_request<MessageResponse>(service, "/forgot-password", std::move(body));
}

std::expected<HandoffResponse, CommandError> desktop_reset_password(const AccountService& service,
                                                                    std::string body) {
  // A completed reset does return a hand-off, so its success type matches login and not the
  // request for a reset.
  return post_account_request<HandoffResponse>(service, "/reset-password", std::move(body));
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
  // The page gets only the message back; the other three commands resolve with a hand-off record.
  run_account_command<ForgotPasswordPayload, MessageResponse>(call, settings,
                                                              service::desktop_forgot_password);
}

void CommandBody<ShellCommand::DesktopResetPassword>::run(kehys::CommandCall& call,
                                                          const ServiceSettings& settings) {
  run_account_command<ResetPasswordPayload, HandoffResponse>(call, settings,
                                                             service::desktop_reset_password);
}

}  // namespace peltovarine
