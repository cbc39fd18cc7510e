/*
 * Drives the desktop sign-in API over HTTP and checks the status, body shape and lasting effects
 * of login, registration and password reset. The fixture's api() or the reset() helper sends a
 * request, then expect_handoff(), expect_field_errors() or expect_locked() judges the answer.
 * advance() moves the service's clock, so expiry and lock windows need no waiting. The two lock
 * tests count judged guesses until the first 429 and compare that count with the limits in
 * service_state.h.
 */
#include <gtest/gtest.h>

#include <regex>

#include "service_fixture.h"

namespace peltovarine::account_service::testing {
namespace {

using nlohmann::json;

// parse throws on a body that is not JSON, which fails the test.
json body_of(const httplib::Result& res) {
  return json::parse(res->body);
}

class AccountApiTest : public ServiceTest {
 protected:
  // ASSERT_* leaves only this helper, not the calling test, so the caller's later lines still run.
  void expect_handoff(const httplib::Result& res, int status) {
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, status) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    const auto body = body_of(res);
    // Keys in the order the shell's record declares them.
    std::vector<std::string> keys;
    // nlohmann::json sorts its keys, so the order on the wire shows only in an ordered_json.
    const auto ordered = nlohmann::ordered_json::parse(res->body);
    for (const auto& [key, value] : ordered.items()) {
      keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"expires_at", "handoff_url", "message"}));
    const auto url = body["handoff_url"].get<std::string>();
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:" + port_text() + "/desktop/auth/callback?code="))
        << url;
    // 5 is the length of "code=", so this asks for a code of at least 32 characters.
    EXPECT_GE(url.size() - url.find("code=") - 5, 32u);
    EXPECT_TRUE(std::regex_match(body["expires_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_FALSE(body["message"].get<std::string>().empty());
  }

  // The set of fields must match exactly: an unexpected extra error fails just as a missing one
  // does. Both lists are sorted, so callers may name fields in any order.
  void expect_field_errors(const httplib::Result& res, int status,
                           const std::vector<std::string>& fields) {
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, status) << res->body;
    const auto body = body_of(res);
    ASSERT_TRUE(body["message"].is_string());
    std::vector<std::string> got;
    for (const auto& [field, messages] : body["errors"].items()) {
      got.push_back(field);
      EXPECT_TRUE(messages.is_array() && !messages.empty());
    }
    std::ranges::sort(got);
    auto want = fields;
    std::ranges::sort(want);
    EXPECT_EQ(got, want) << res->body;
  }

  // Refused for too many wrong codes: the API's error shape, and when to try again.
  void expect_locked(const httplib::Result& res) {
    expect_field_errors(res, 429, {"code"});
    EXPECT_EQ(body_of(res)["message"], body_of(res)["errors"]["code"][0]);
    EXPECT_GT(retry_after(*res), 0);
  }

  httplib::Result reset(const std::string& email, const std::string& code,
                        httplib::Client* from = nullptr) {
    // Null `from` means the fixture's own client; another client lets a test come from a different
    // address.
    return (from ? *from : *client_)
        .Post("/api/desktop/auth/reset-password",
              json{{"code", code},
                   {"email", email},
                   {"password", "brand-new-pass"},
                   {"password_confirmation", "brand-new-pass"}}
                  .dump(),
              "application/json");
  }
  // Requests a new code on each call, then reads it back from the fixture rather than from the
  // answer.
  std::string fresh_code(const std::string& email) {
    api("/forgot-password", {{"email", email}});
    return reset_code_for(email);
  }
  // Sends a wrong code: true once it meets the lock (in the lock's shape), false while each
  // guess is still judged as a wrong code.
  bool wrong_code_meets_lock(const std::string& email, const std::string& code) {
    const auto res = reset(email, code);
    EXPECT_TRUE(res);
    if (!res || res->status == 429) {
      expect_locked(res);
      return true;
    }
    expect_field_errors(res, 422, {"code"});
    return false;
  }
};

// Both results have six digits, so they pass the format check and are judged as guesses.
std::string wrong_code_for(const std::string& code) {
  return code == "000000" ? std::string("000001") : std::string("000000");
}

TEST_F(AccountApiTest, LoginWithRightPasswordGivesHandoffInAnyEmailCase) {
  expect_handoff(api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}}), 200);
  expect_handoff(api("/login", {{"email", "DEMO@Example.com"}, {"password", kDemoPassword}}), 200);
}

// The unknown address gets the same status and text as a wrong password, so the answer does not
// tell which part was wrong. The case with a trailing space shows that passwords are compared
// untrimmed.
TEST_F(AccountApiTest, WrongCredentialsGive401WithMessageAndEmailError) {
  for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>>{
           {kDemoEmail, "wrong password"},
           {kDemoEmail, std::string(kDemoPassword) + " "},
           {"nobody@example.com", kDemoPassword}}) {
    const auto res = api("/login", {{"email", email}, {"password", password}});
    expect_field_errors(res, 401, {"email"});
    EXPECT_EQ(body_of(res)["message"], "These credentials do not match our records.");
  }
}

TEST_F(AccountApiTest, MalformedLoginGives422NamingTheFields) {
  struct Case {
    std::string body;
    std::vector<std::string> fields;
  };
  // The first three bodies hold no usable fields and must read like an empty form; the rest spoil
  // one field each, by form, type, blank, empty or null.
  const std::vector<Case> cases = {
      {"{}", {"email", "password"}},
      {"not json", {"email", "password"}},
      {R"(["a@b.c","x"])", {"email", "password"}},
      {R"({"email":"no-at-sign","password":"x"})", {"email"}},
      {R"({"email":5,"password":"x"})", {"email"}},
      {R"({"email":"   ","password":"x"})", {"email"}},
      {R"({"email":"demo@example.com","password":""})", {"password"}},
      {R"({"email":"demo@example.com","password":null})", {"password"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expect_field_errors(client_->Post("/api/desktop/auth/login", c.body, "application/json"), 422,
                        c.fields);
  }
  const auto both = body_of(api("/login", json::object()));
  EXPECT_EQ(both["message"], "The email field is required. (and 1 more error)");
  EXPECT_EQ(both["errors"]["password"][0], "The password field is required.");
}

// A valid form by default; update() overwrites or adds the given top-level members, so a case
// states only what it changes.
json registration(const json& changes = json::object()) {
  json body = {{"email", "new@example.com"},
               {"name", "New User"},
               {"password", "s3cret-pass"},
               {"password_confirmation", "s3cret-pass"},
               {"terms", true}};
  body.update(changes);
  return body;
}

TEST_F(AccountApiTest, RegisterCreatesAccountOnceAndSignsIn) {
  expect_handoff(api("/register", registration()), 201);
  expect_handoff(api("/login", {{"email", "new@example.com"}, {"password", "s3cret-pass"}}), 200);

  // The same address, its upper-case variant and the fixture's account must all count as taken.
  for (const auto& email : {"new@example.com", "NEW@example.com", kDemoEmail}) {
    const auto again = api("/register", registration({{"email", email}}));
    expect_field_errors(again, 422, {"email"});
    EXPECT_EQ(body_of(again)["errors"]["email"][0], "The email has already been taken.");
  }
}

TEST_F(AccountApiTest, InvalidRegistrationGives422AndCreatesNothing) {
  struct Case {
    json changes;
    std::vector<std::string> fields;
    std::string first_message;
  };
  // Each case breaks one rule, and the message is compared whole, so a second error would show up
  // as "(and 1 more error)". "short" is repeated in the confirmation to keep the mismatch rule
  // out, and 256 letters are one over the limit of 255.
  const std::vector<Case> cases = {
      {{{"password", "short"}, {"password_confirmation", "short"}},
       {"password"},
       "The password field must be at least 8 characters."},
      {{{"password_confirmation", "s3cret-pasS"}},
       {"password"},
       "The password field confirmation does not match."},
      {{{"terms", false}}, {"terms"}, "The terms field must be accepted."},
      {{{"terms", "no"}}, {"terms"}, "The terms field must be accepted."},
      {{{"name", ""}}, {"name"}, "The name field is required."},
      {{{"email", "bad@"}}, {"email"}, "The email field must be a valid email address."},
      {{{"name", std::string(256, 'n')}},
       {"name"},
       "The name field must not be greater than 255 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes.dump());
    const auto res = api("/register", registration(c.changes));
    expect_field_errors(res, 422, c.fields);
    EXPECT_EQ(body_of(res)["message"], c.first_message);
  }
  auto without_terms = registration();
  without_terms.erase("terms");
  // A missing confirmation is reported under "password", not under its own name.
  without_terms.erase("password_confirmation");
  expect_field_errors(api("/register", without_terms), 422, {"password", "terms"});

  // None of the refused attempts left an account behind.
  expect_handoff(api("/register", registration()), 201);
}

TEST_F(AccountApiTest, ResetCodeSetsNewPasswordOnce) {
  const auto forgot = api("/forgot-password", {{"email", kDemoEmail}});
  ASSERT_EQ(forgot->status, 200);
  // One member only, so the code itself must come by delivery, as read on the next line.
  EXPECT_EQ(body_of(forgot).size(), 1u);
  const auto code = reset_code_for(kDemoEmail);
  ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;

  const json reset = {{"code", code},
                      {"email", kDemoEmail},
                      {"password", "brand-new-pass"},
                      {"password_confirmation", "brand-new-pass"}};
  // Setting the password also signs in; the two logins after it show that the new password works
  // and the old one no longer does.
  expect_handoff(api("/reset-password", reset), 200);
  expect_handoff(api("/login", {{"email", kDemoEmail}, {"password", "brand-new-pass"}}), 200);
  EXPECT_EQ(api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}})->status, 401);

  // The same body again: the successful reset used up the code.
  const auto reused = api("/reset-password", reset);
  expect_field_errors(reused, 422, {"code"});
  EXPECT_EQ(body_of(reused)["message"], "This password reset code is invalid or has expired.");
}

TEST_F(AccountApiTest, ForgotPasswordAnswersAlikeForUnknownAddresses) {
  const auto known = api("/forgot-password", {{"email", kDemoEmail}});
  const auto unknown = api("/forgot-password", {{"email", "nobody@example.com"}});
  EXPECT_EQ(known->status, 200);
  // Whole bodies are compared, since a difference would reveal which addresses have accounts.
  EXPECT_EQ(known->body, unknown->body);
  EXPECT_EQ(reset_code_for("nobody@example.com"), "");
  expect_field_errors(api("/forgot-password", {{"email", "x"}}), 422, {"email"});
}

TEST_F(AccountApiTest, ResetRefusesWrongOrExpiredCodes) {
  // Expired.
  auto code = fresh_code(kDemoEmail);
  // One minute past the default reset_ttl of 15 minutes.
  advance(std::chrono::minutes(16));
  expect_field_errors(reset(kDemoEmail, code), 422, {"code"});

  // A wrong code, then the right one still works.
  code = fresh_code(kDemoEmail);
  expect_field_errors(reset(kDemoEmail, wrong_code_for(code)), 422, {"code"});
  expect_handoff(reset(kDemoEmail, code), 200);

  // A code of the wrong form is a validation error, not a guess.
  const auto malformed = reset(kDemoEmail, "12a456");
  expect_field_errors(malformed, 422, {"code"});
  EXPECT_EQ(body_of(malformed)["message"], "The code field must be 6 digits.");
  expect_field_errors(api("/reset-password", json::object()), 422, {"code", "email", "password"});
}

TEST_F(AccountApiTest, NewResetCodesDoNotRestartTheCountOfWrongOnes) {
  constexpr const char* kOtherEmail = "other@example.com";
  ASSERT_TRUE(service_->add_account(kOtherEmail, "Other User", kDemoPassword));

  // Ask for a code, guess wrong a few times, ask again: the guessing ends at the limit.
  int judged = 0;
  bool locked = false;
  // With a limit of 5, the first cycle has 4 guesses judged, the second one more, and its second
  // guess meets the lock. If a new code restarted the count, 4 guesses per cycle would never reach
  // the limit, and the loop would end after 10 cycles with locked still false.
  for (int cycle = 0; cycle < 10 && !locked; ++cycle) {
    const auto wrong = wrong_code_for(fresh_code(kDemoEmail));
    for (int guess = 0; guess < kMaxWrongResetCodesPerAccount - 1 && !locked; ++guess) {
      locked = wrong_code_meets_lock(kDemoEmail, wrong);
      if (!locked) ++judged;
    }
  }
  EXPECT_TRUE(locked);
  EXPECT_EQ(judged, kMaxWrongResetCodesPerAccount);

  // The right code of a new request is refused too, and the password stays as it was.
  expect_locked(reset(kDemoEmail, fresh_code(kDemoEmail)));
  expect_handoff(api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}}), 200);

  // Another account is not held up.
  expect_handoff(reset(kOtherEmail, fresh_code(kOtherEmail)), 200);

  // The lock ends with its window.
  advance(kGuessWindow);
  // The code is requested after the clock has moved, so its own lifetime starts afresh.
  expect_handoff(reset(kDemoEmail, fresh_code(kDemoEmail)), 200);
}

TEST_F(AccountApiTest, WrongResetCodesFromOneAddressLockItForEveryAccount) {
  // Spread over many addresses, each below its own limit, as a guesser would.
  int judged = 0;
  bool locked = false;
  // Four guesses per account stay under the account limit of 5; five accounts make the 20 judged
  // guesses, and the first guess for the sixth is locked. The test never registers these accounts,
  // yet their guesses count against the client address. The bound of 40 accounts ends the loop if
  // no lock comes.
  for (int account = 0; account < 2 * kMaxWrongCodesPerAddress && !locked; ++account) {
    const auto email = "guess" + std::to_string(account) + "@example.com";
    for (int guess = 0; guess < kMaxWrongResetCodesPerAccount - 1 && !locked; ++guess) {
      locked = wrong_code_meets_lock(email, "123456");
      if (!locked) ++judged;
    }
  }
  EXPECT_TRUE(locked);
  EXPECT_EQ(judged, kMaxWrongCodesPerAddress);

  const auto code = fresh_code(kDemoEmail);
  expect_locked(reset(kDemoEmail, code));
  auto elsewhere = client_from("127.0.0.2");
  // Same code, other address: the refusal above neither used up the code nor locked the account.
  expect_handoff(reset(kDemoEmail, code, elsewhere.get()), 200);
}

TEST_F(AccountApiTest, UnknownApiPathGivesJson404) {
  // The "/api/" prefix of the path makes the error JSON instead of an HTML page.
  const auto res = api("/logout", json::object());
  ASSERT_EQ(res->status, 404);
  EXPECT_EQ(body_of(res)["message"], "Not Found");
}

}  // namespace
}  // namespace peltovarine::account_service::testing
