// A sign-in that outlives the program, and signing out of it.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;
using Session = Journey;

TEST_F(Session, SecondStartOpensDashboardAndSignOutLeadsBackToLogin) {
  ASSERT_TRUE(start_app("first"));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  submit_login(kDemoEmail, kDemoPassword);
  expect_dashboard_after(0);
  ASSERT_TRUE(contains(app_->wait_for_text({"Demo User"}), "Demo User"));

  // Second start, same profile: no typing, the dashboard opens after the splash.
  auto second = service_->requests().size();
  ASSERT_TRUE(start_app("second"));
  auto dashboard = app_->wait_for_text({"Dashboard", "Demo User (demo@peltovarine.example)"});
  ASSERT_TRUE(contains(dashboard, "Demo User")) << dashboard;
  auto reopened = service_->wait_for(request("GET", "/dashboard", "desktop=1"), second, seconds(5));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->value("status", 0), 200);
  EXPECT_FALSE(service_->any_since(request("POST", "/api/desktop/auth/login"), second));
  screenshot("1-second-start-dashboard");

  // Sign-out is the dashboard's first focusable element. Its own request ends the session;
  // the service's signed-out page that it leads to must never run.
  app_->keys({"Tab", "Return"});
  auto sign_out = service_->wait_for(request("POST", "/logout"), second, seconds(30));
  ASSERT_TRUE(sign_out);
  EXPECT_EQ(sign_out->value("status", 0), 303);
  EXPECT_EQ(sign_out->value("location", ""), "/desktop/auth/logged-out");
  auto signed_out = app_->wait_for_text({"You have been signed out.", "Welcome back"});
  ASSERT_TRUE(contains(signed_out, "Welcome back")) << signed_out;
  EXPECT_TRUE(contains(signed_out, "You have been signed out.")) << signed_out;
  screenshot("2-signed-out");

  // Third start: the login view, and the dashboard is not asked for.
  auto third = service_->requests().size();
  ASSERT_TRUE(start_app("third"));
  auto login = app_->wait_for_text({"Welcome back"});
  ASSERT_TRUE(contains(login, "Welcome back")) << login;
  EXPECT_FALSE(contains(login, "You have been signed out.")) << login;
  EXPECT_FALSE(service_->any_since(request("GET", "/dashboard"), third));
  screenshot("3-third-start-login");

  // Checked last, when the program that showed the page has long been stopped, so that a late
  // report could not slip past.
  EXPECT_FALSE(service_->any_since(request("POST", "/desktop/auth/logged-out/ran"), second))
      << "the service's signed-out page ran in the window";
}

}  // namespace
}  // namespace e2e
