// The account API's records: the four payloads pages send, the two success answers and the
// service's error body. Their JSON forms come from record_scheme.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "src/service/record_scheme.hpp"

namespace peltovarine::service {

// Members hold the values, and fields() pairs each with its JSON key. A new member must be added
// to fields() too, or the scheme has no way to know of it.
struct LoginPayload {
  std::string email;
  std::string password;

  static constexpr std::string_view kName = "LoginPayload";
  static constexpr auto fields() {
    return std::tuple{field("email", &LoginPayload::email),
                      field("password", &LoginPayload::password)};
  }
};

struct RegisterPayload {
  std::string email;
  std::string name;
  std::string password;
  // Travels beside password as a field of its own; run_account_command forwards both without
  // comparing them.
  std::string password_confirmation;
  // Starts as false, so a record that nobody has filled in does not claim consent.
  bool terms = false;

  static constexpr std::string_view kName = "RegisterPayload";
  static constexpr auto fields() {
    return std::tuple{field("email", &RegisterPayload::email),
                      field("name", &RegisterPayload::name),
                      field("password", &RegisterPayload::password),
                      field("password_confirmation", &RegisterPayload::password_confirmation),
                      field("terms", &RegisterPayload::terms)};
  }
};

struct ForgotPasswordPayload {
  std::string email;

  static constexpr std::string_view kName = "ForgotPasswordPayload";
  static constexpr auto fields() {
    return std::tuple{field("email", &ForgotPasswordPayload::email)};
  }
};

struct ResetPasswordPayload {
  // Kept as text, so a code such as "004217" keeps its leading zeros.
  std::string code;
  std::string email;
  std::string password;
  std::string password_confirmation;

  static constexpr std::string_view kName = "ResetPasswordPayload";
  static constexpr auto fields() {
    return std::tuple{field("code", &ResetPasswordPayload::code),
                      field("email", &ResetPasswordPayload::email),
                      field("password", &ResetPasswordPayload::password),
                      field("password_confirmation", &ResetPasswordPayload::password_confirmation)};
  }
};

// Success answer of login, registration and password reset, passed on to the page by
// run_account_command.
struct HandoffResponse {
  // Held as the text the service sent, not as a parsed time.
  std::string expires_at;
  // Also plain text at this point: open_handoff parses an address and matches it against the
  // callback before it opens one.
  std::string handoff_url;
  std::string message;

  static constexpr std::string_view kName = "HandoffResponse";
  static constexpr auto fields() {
    return std::tuple{field("expires_at", &HandoffResponse::expires_at),
                      field("handoff_url", &HandoffResponse::handoff_url),
                      field("message", &HandoffResponse::message)};
  }
};

struct MessageResponse {
  std::string message;

  static constexpr std::string_view kName = "MessageResponse";
  static constexpr auto fields() { return std::tuple{field("message", &MessageResponse::message)}; }
};

// Both members are optional because error answers differ in what they carry. from_error_answer
// copies errors as they are, unset included, but keeps its fallback when message is unset.
struct LaravelErrorResponse {
  std::optional<FieldErrors> errors;
  std::optional<std::string> message;

  static constexpr std::string_view kName = "LaravelErrorResponse";
  static constexpr auto fields() {
    return std::tuple{field("errors", &LaravelErrorResponse::errors),
                      field("message", &LaravelErrorResponse::message)};
  }
};

}  // namespace peltovarine::service
