// Creating an account and resetting a forgotten password through the program's own forms.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;

std::vector<nlohmann::ordered_json> all_of(const ReferenceService& service,
                                           const ReferenceService::Match& match) {
  std::vector<nlohmann::ordered_json> found;
  for (const auto& logged : service.requests()) {
    if (match(logged)) found.push_back(logged);
  }
  return found;
}

class AccountForms : public Journey {
 protected:
  void tabs(int n) {
    for (int i = 0; i < n; ++i) app_->keys({"Tab"});
  }
  // A view change drops the focused button; a click on the empty left panel makes the next
  // Tab start from the top of the form again.
  void from_top(int n) {
    app_->click(4, 740);
    tabs(n);
  }
};

TEST_F(AccountForms, RegistrationReachesTheDashboardOfTheNewAccount) {
  const std::string password = "fresh-Pass-2260";
  ASSERT_TRUE(start_app("register"));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  // Login view: e-mail, password, its eye button, "Login", "Forgot password?", "Create account".
  tabs(6);
  app_->keys({"Return"});
  auto view = app_->wait_for_text({"Start a new PeltoVarine workspace."});
  ASSERT_TRUE(contains(view, "I agree to the PeltoVarine terms.")) << view;

  // Back, name, e-mail, password and eye, confirmation and eye, terms, submit.
  from_top(2);
  app_->type("Aino Tester");
  tabs(1);
  app_->type("aino@peltovarine.example");
  tabs(1);
  app_->type(password);
  tabs(2);
  app_->type(password);
  tabs(2);
  app_->keys({"space"});
  screenshot("1-register-filled");
  tabs(1);
  app_->keys({"Return"});

  expect_dashboard_after(0);
  auto dashboard = app_->wait_for_text({"Aino Tester (aino@peltovarine.example)"});
  ASSERT_TRUE(contains(dashboard, "Aino Tester (aino@peltovarine.example)")) << dashboard;
  screenshot("2-dashboard");

  auto registers = all_of(*service_, request("POST", "/api/desktop/auth/register"));
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].value("status", 0), 201);
  EXPECT_EQ(registers[0]["body"].dump(),
            R"({"email":"aino@peltovarine.example","name":"Aino Tester",)"
            R"("password":"[redacted]","password_confirmation":"[redacted]","terms":true})");
  EXPECT_FALSE(contains(read_file(service_->log_path()), password));
}

TEST_F(AccountForms, PasswordResetWithTheMailedCodeSignsInAndTheNewPasswordWorksLater) {
  const std::string password = "renewed-Pass-8813";
  ASSERT_TRUE(start_app("reset"));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  tabs(5);  // "Forgot password?"
  app_->keys({"Return"});
  ASSERT_TRUE(contains(app_->wait_for_text({"Request a secure reset code."}),
                       "Request a secure reset code."));

  from_top(2);  // Back, e-mail
  app_->type(kDemoEmail);
  app_->keys({"Return"});
  auto asked =
      service_->wait_for(request("POST", "/api/desktop/auth/forgot-password"), 0, seconds(60));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->value("status", 0), 200);
  auto view = app_->wait_for_text(
      {"Enter reset code", "If an account exists for that address, we have sent it a reset code."});
  ASSERT_TRUE(contains(view, "Choose a new password.")) << view;
  auto mailed = service_->events("password_reset_code");
  ASSERT_EQ(mailed.size(), 1u);
  const auto code = mailed[0].value("code", "");
  ASSERT_EQ(code.size(), 6u);

  // Back, e-mail (filled in from the previous view), code, new password, confirmation.
  from_top(3);
  app_->type(code);
  tabs(1);
  app_->type(password);
  tabs(1);
  app_->type(password);
  screenshot("1-reset-filled");
  app_->keys({"Return"});
  expect_dashboard_after(0);
  ASSERT_TRUE(contains(app_->wait_for_text({"Demo User"}), "Demo User"));
  auto resets = all_of(*service_, request("POST", "/api/desktop/auth/reset-password"));
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].value("status", 0), 200);
  EXPECT_EQ(resets[0]["body"].dump(),
            R"({"code":")" + code + R"(","email":"demo@peltovarine.example",)" +
                R"("password":"[redacted]","password_confirmation":"[redacted]"})");
  screenshot("2-dashboard");

  // A fresh profile knows nothing of the reset; the new password signs in.
  auto later = service_->requests().size();
  profile_ = temp_.path() / "later-profile";
  ASSERT_TRUE(start_app("later"));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  submit_login(kDemoEmail, password);
  auto login = service_->wait_for(request("POST", "/api/desktop/auth/login"), later, seconds(60));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->value("status", 0), 200);
  expect_dashboard_after(later);
  EXPECT_FALSE(contains(read_file(service_->log_path()), password));
}

}  // namespace
}  // namespace e2e
