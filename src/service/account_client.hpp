// The account service client: posts a payload as JSON to one endpoint of the account API and
// turns the answer into the endpoint's success record or a CommandError for the page.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "kehys/http/http.hpp"
#include "src/common/command_error.hpp"
#include "src/common/service_settings.hpp"
#include "src/service/record_scheme.hpp"

namespace peltovarine::service {

inline constexpr std::string_view kFallbackMessage = "Something went wrong. Please try again.";
// A 2xx answer whose body does not read in full or does not decode as the success record.
inline constexpr std::string_view kUndecodableAnswer = "error decoding response body";

// Where the account API is and how long one call may take.
struct AccountService {
  std::string base_url;  // without a trailing "/"
  std::chrono::milliseconds timeout = kAccountTimeout;
};

// The account API as the settings place it.
[[nodiscard]] inline AccountService account_service(const ServiceSettings& settings) {
  return AccountService{settings.resolved_base_url(), settings.account_timeout};
}

[[nodiscard]] CommandError command_error_from_http_error(const kehys::http::HttpError& error);

// Sends the body and classifies the answer: the body text of a 2xx answer, or the CommandError
// for every other outcome.
[[nodiscard]] std::expected<std::string, CommandError> post_account_body(
    const AccountService& service, std::string_view path, std::string body);

// Posts the JSON body and reads a 2xx answer as the success record.
template <class Success>
[[nodiscard]] std::expected<Success, CommandError> post_account_request(
    const AccountService& service, std::string_view path, std::string body) {
  auto answer = post_account_body(service, path, std::move(body));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto record = read_record_body<Success>(*answer);
  if (!record) return std::unexpected(CommandError::from_message(std::string(kUndecodableAnswer)));
  return std::move(*record);
}

template <class Success, class Payload>
[[nodiscard]] std::expected<Success, CommandError> post_account_request(
    const AccountService& service, std::string_view path, const Payload& payload) {
  return post_account_request<Success>(service, path, write_record_body(payload));
}

}  // namespace peltovarine::service
