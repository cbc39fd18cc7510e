/*
 * Makes one POST to the account API and sorts the outcome. A 2xx answer gives back its body text
 * for the caller to decode. A failure to build the client or to send, and an answer with another
 * status, become a CommandError whose message and field errors come from the service where its
 * body can be read.
 */
#include "src/service/account_client.hpp"

#include "src/service/account_records.hpp"

namespace peltovarine::service {
namespace {

using kehys::http::HttpError;

constexpr std::string_view kAccountApiPath = "/api/desktop/auth";

CommandError from_error_answer(std::uint16_t status,
                               const std::expected<std::string, HttpError>& body) {
  // Starts from the fallback message and the status, so a body that is missing or does not decode
  // still gives the page a complete error. The service's own message replaces the fallback only
  // when present: a 422 with field errors but no message keeps the fallback text and gains the
  // errors.
  CommandError error{std::nullopt, std::string(kFallbackMessage), status};
  if (!body) return error;
  auto decoded = read_record_body<LaravelErrorResponse>(*body);
  if (!decoded) return error;
  if (decoded->message) error.message = std::move(*decoded->message);
  error.errors = std::move(decoded->errors);
  return error;
}

// Accept, Content-Type and X-Requested-With, in that order.
kehys::http::Headers account_api_headers() {
  return {{"Accept", "application/json"},
          {"Content-Type", "application/json"},
          {"X-Requested-With", "XMLHttpRequest"}};
}

std::expected<kehys::http::Client, HttpError> build_account_client(
    std::chrono::milliseconds timeout) {
  return kehys::http::Client::build({.timeout = timeout,
                                     .user_agent = std::string(kUserAgent),
                                     .default_headers = account_api_headers()});
}

}  // namespace

CommandError command_error_from_http_error(const HttpError& error) {
  return CommandError{std::nullopt, error.display(), error.status};
}

std::expected<std::string, CommandError> post_account_body(const AccountService& service,
                                                           std::string_view path,
                                                           std::string body) {
  // A client is built for each call, as the timeout belongs to the service value passed in.
  auto client = build_account_client(service.timeout);
  if (!client) return std::unexpected(command_error_from_http_error(client.error()));

  // The three parts are joined as they stand: path "/login" ends the address in
  // "/api/desktop/auth/login". The path therefore needs its leading slash.
  kehys::http::Request request{
      .method = "POST", .url = service.base_url + std::string(kAccountApiPath) + std::string(path)};
  request.set_json_body(std::move(body));

  auto answer = client->send(request);
  if (!answer) return std::unexpected(command_error_from_http_error(answer.error()));

  // Redirect statuses that arrive here, such as 302, count as errors too.
  if (answer->status >= 200 && answer->status <= 299) {
    if (!answer->body)
      return std::unexpected(CommandError::from_message(std::string(kUndecodableAnswer)));
    return std::move(*answer->body);
  }
  return std::unexpected(from_error_answer(answer->status, answer->body));
}

}  // namespace peltovarine::service
