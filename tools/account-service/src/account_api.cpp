/*
 * Answers the four account requests over HTTP. Each handler parses the body, gathers the field
 * errors and sends them together with status 422, and only then turns to the account store. Login,
 * registration and password reset all end in send_handoff(), which gives the client a callback URL
 * with a short code in place of a session. Forgotten passwords lead to a reset code, which
 * reset_password() accepts after two attempt limiters, one by client address and one by account,
 * have let the guess through.
 */
#include "account_api.h"

#include <cstdio>
#include <string>

#include "validation.h"

namespace peltovarine::account_service {

namespace {

using nlohmann::ordered_json;

// The messages below spell out 8 and 255, so a change to either limit must be made there too.
constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxTextLength = 255;
constexpr const char* kBadCredentials = "These credentials do not match our records.";
constexpr const char* kBadResetCode = "This password reset code is invalid or has expired.";

void send_json(httplib::Response& res, int status, const ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Characters, not bytes, as Laravel counts them.
std::size_t utf8_length(const std::string& text) {
  std::size_t n = 0;
  // Counts the bytes that do not continue a character, which have top bits other than 10. "é" is
  // C3 A9: C3 counts, A9 masks to 80 and does not, so the length is 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Stops at the first problem, so an address gets one message at most from the checks here.
std::optional<std::string> email_field(const nlohmann::json& input, FieldErrors& errors) {
  auto email = required_string(input, "email", errors);
  if (!email) return std::nullopt;
  if (!is_valid_email(*email)) {
    errors.add("email", "The email field must be a valid email address.");
    return std::nullopt;
  }
  if (utf8_length(*email) > kMaxTextLength) {
    errors.add("email", "The email field must not be greater than 255 characters.");
    return std::nullopt;
  }
  return email;
}

// A new password with its confirmation; passwords are taken as typed, never trimmed.
std::optional<std::string> new_password_field(const nlohmann::json& input, FieldErrors& errors) {
  auto password = required_string(input, "password", errors, /*trim=*/false);
  if (!password) return std::nullopt;
  // Both checks run before returning, so a short password without a matching confirmation gets
  // both messages at once.
  bool ok = true;
  if (utf8_length(*password) < kMinPasswordLength) {
    errors.add("password", "The password field must be at least 8 characters.");
    ok = false;
  }
  auto confirmation = input.find("password_confirmation");
  if (confirmation == input.end() || !confirmation->is_string() || *confirmation != *password) {
    errors.add("password", "The password field confirmation does not match.");
    ok = false;
  }
  return ok ? password : std::nullopt;
}

// Issues a new handoff on each call, so it belongs after the last check that can refuse the
// request.
void send_handoff(ServiceState& state, const httplib::Request& req, httplib::Response& res,
                  int status, const std::string& email, const std::string& message) {
  const auto handoff = state.handoffs.issue(email, state.options.handoff_ttl, state.now());
  send_json(
      res, status,
      ordered_json{
          {"expires_at", iso8601_utc(handoff.expires_at)},
          {"handoff_url", state.origin_for(req) + "/desktop/auth/callback?code=" + handoff.token},
          {"message", message},
      });
}

// The header and the message carry the same number, rounded up: with 30.2 seconds left both say
// 31, so a client that waits as told does not return too early.
void send_too_many_guesses(httplib::Response& res, Clock::duration left) {
  const auto seconds = std::to_string(seconds_to_wait(left));
  FieldErrors refused;
  refused.add("code", "Too many reset attempts. Please try again in " + seconds + " seconds.");
  res.set_header("Retry-After", seconds);
  send_json(res, 429, refused.body());
}

void login(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  const auto input = parse_input(req.body);
  FieldErrors errors;
  const auto email = email_field(input, errors);
  const auto password = required_string(input, "password", errors, /*trim=*/false);
  // The optionals are dereferenced after this return, which relies on every missing field having
  // left an error.
  if (!errors.empty()) return send_json(res, 422, errors.body());
  // An unknown address and a wrong password get the same answer.
  if (!state.accounts.authenticate(*email, *password)) {
    FieldErrors refused;
    refused.add("email", kBadCredentials);
    return send_json(res, 401, refused.body());
  }
  send_handoff(state, req, res, 200, *email, "Signed in.");
}

void register_account(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  const auto input = parse_input(req.body);
  FieldErrors errors;
  const auto email = email_field(input, errors);
  // Reports a taken address along with the other field errors. It does not reserve the address;
  // add() below decides.
  if (email && state.accounts.name_of(*email)) {
    errors.add("email", "The email has already been taken.");
  }
  const auto name = required_string(input, "name", errors);
  if (name && utf8_length(*name) > kMaxTextLength) {
    errors.add("name", "The name field must not be greater than 255 characters.");
  }
  const auto password = new_password_field(input, errors);
  if (!is_accepted(input, "terms")) errors.add("terms", "The terms field must be accepted.");
  if (!errors.empty()) return send_json(res, 422, errors.body());

  // Another request may have registered the address since the check above, in which case add()
  // returns false and leaves that account alone.
  if (!state.accounts.add(*email, *name, *password)) {
    FieldErrors taken;
    taken.add("email", "The email has already been taken.");
    return send_json(res, 422, taken.body());
  }
  send_handoff(state, req, res, 201, *email, "Your account has been created.");
}

void forgot_password(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  const auto input = parse_input(req.body);
  FieldErrors errors;
  const auto email = email_field(input, errors);
  if (!errors.empty()) return send_json(res, 422, errors.body());

  // The answer is the same for unknown addresses, so it does not reveal who has an account.
  if (const auto code =
          state.accounts.issue_reset_code(*email, state.options.reset_ttl, state.now())) {
    // The log entry comes in addition to the delivery: the callback if one is set, standard output
    // otherwise.
    if (state.log) {
      state.log->record_event(
          "password_reset_code",
          {{"email", *email}, {"code", code->code}, {"expires_at", iso8601_utc(code->expires_at)}},
          state.now());
    }
    if (state.options.deliver_reset_code) {
      state.options.deliver_reset_code(*email, *code);
    } else {
      std::printf("Password reset code for %s: %s (valid until %s)\n", email->c_str(),
                  code->code.c_str(), iso8601_utc(code->expires_at).c_str());
      // Output to a pipe or file is usually buffered in full, so without the flush the code might
      // not appear until much later.
      std::fflush(stdout);
    }
  }
  send_json(res, 200,
            {{"message", "If an account exists for that address, we have sent it a reset code."}});
}

void reset_password(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  const auto input = parse_input(req.body);
  FieldErrors errors;
  const auto code = required_string(input, "code", errors);
  // The length must agree with kResetCodeDigits in the account store, or issued codes would be
  // turned down here.
  if (code && (code->size() != 6 || code->find_first_not_of("0123456789") != std::string::npos)) {
    errors.add("code", "The code field must be 6 digits.");
  }
  const auto email = email_field(input, errors);
  const auto password = new_password_field(input, errors);
  if (!errors.empty()) return send_json(res, 422, errors.body());

  // Every guess counts before it is judged: a new code does not start the count again, and
  // addresses nobody has count too, so that the answers do not tell which accounts exist. The
  // client address goes first, so that a locked one adds no keys for made-up addresses.
  if (const auto left = state.reset_guesses_by_address.take(req.remote_addr, state.now())) {
    return send_too_many_guesses(res, *left);
  }
  // The same normalised key as in the store, so spellings that differ only in case share one
  // count.
  const auto account = account_key(*email);
  if (const auto left = state.reset_guesses_by_account.take(account, state.now())) {
    // The account is locked, so this guess was never judged and is not charged to the client
    // address.
    state.reset_guesses_by_address.give_back(req.remote_addr);
    return send_too_many_guesses(res, *left);
  }
  if (!state.accounts.reset_password(*email, *code, *password, state.now())) {
    FieldErrors refused;
    refused.add("code", kBadResetCode);
    return send_json(res, 422, refused.body());
  }
  // Success clears the account's count, but the client address gets back only this one attempt;
  // its earlier wrong guesses still count.
  state.reset_guesses_by_account.forget(account);
  state.reset_guesses_by_address.give_back(req.remote_addr);
  send_handoff(state, req, res, 200, *email, "Your password has been reset.");
}

}  // namespace

void install_account_api(httplib::Server& server, ServiceState& state) {
  const std::string prefix = kAccountApiPrefix;
  // Adapts a handler to the signature the server expects. The state is held by reference, so it
  // must outlive the server's use of these routes.
  auto bind = [&state](auto handler) {
    return [&state, handler](const httplib::Request& req, httplib::Response& res) {
      handler(state, req, res);
    };
  };
  server.Post(prefix + "/login", bind(login));
  server.Post(prefix + "/register", bind(register_account));
  server.Post(prefix + "/forgot-password", bind(forgot_password));
  server.Post(prefix + "/reset-password", bind(reset_password));
}

}  // namespace peltovarine::account_service
