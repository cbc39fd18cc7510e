// First start and signing in through the login view, with the right and a wrong password.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;
using SignIn = Journey;

// Each search resumes one character past the last hit, so overlapping matches count too: "aa" in
// "aaa" gives 2.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

TEST_F(SignIn, FirstStartShowsSplashThenLoginAndReachesDashboardWithOneRequest) {
  ASSERT_TRUE(start_app("first"));
  bool splash_seen = false;
  auto deadline = std::chrono::steady_clock::now() + seconds(60);
  std::string text;
  // Polls by hand because the splash is passing: waiting only for the login text could miss it.
  // The splash is tested before the break, so a reading that holds both texts still counts, and
  // only the first sighting takes a screenshot. On a timeout `text` keeps the last reading for the
  // failure messages below.
  while (std::chrono::steady_clock::now() < deadline) {
    text = app_->text();
    if (contains(text, "Opening workspace")) {
      if (!splash_seen) screenshot("1-splash");
      splash_seen = true;
    }
    if (contains(text, "Welcome back")) break;
  }
  EXPECT_TRUE(splash_seen) << "the splash never showed";
  ASSERT_TRUE(contains(text, "Welcome back") && contains(text, "Sign in to continue."))
      << "no login view: " << text;
  EXPECT_FALSE(contains(text, "Remembered")) << text;
  screenshot("2-login");

  submit_login(kDemoEmail, kDemoPassword);
  expect_dashboard_after(0);
  auto dashboard = app_->wait_for_text({"Dashboard", "Demo User (demo@peltovarine.example)"});
  EXPECT_TRUE(contains(dashboard, "Sign out")) << dashboard;
  screenshot("3-dashboard");

  // Goes through the whole log rather than stopping at the first match, so a doubled or retried
  // login request makes the count below fail.
  std::vector<nlohmann::ordered_json> logins;
  for (const auto& logged : service_->requests()) {
    if (request("POST", "/api/desktop/auth/login")(logged)) logins.push_back(logged);
  }
  ASSERT_EQ(logins.size(), 1u);
  const auto& login = logins.front();
  // The default "?" differs from the expected empty string, so a log entry without a query field
  // fails instead of passing as an empty query.
  EXPECT_EQ(login.value("query", "?"), "");
  EXPECT_EQ(header(login, "Accept"), "application/json");
  EXPECT_EQ(header(login, "Content-Type"), "application/json");
  EXPECT_EQ(header(login, "X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(header(login, "User-Agent"), "PeltoVarine Desktop");
  EXPECT_FALSE(header(login, "Cookie"));
  // The log replaces the password; key order shows the body as the program wrote it.
  EXPECT_EQ(login["body"].dump(),
            R"({"email":"demo@peltovarine.example","password":"[redacted]"})");
  EXPECT_EQ(login.value("status", 0), 200);
}

TEST_F(SignIn, WrongPasswordShowsServiceMessageAndLeavesNoPasswordBehind) {
  // A distinctive value, so that finding it in a file points to the password typed here and not to
  // ordinary text.
  const std::string wrong = "wrong-Secret-9431";
  ASSERT_TRUE(start_app("wrong-password"));
  auto login = app_->wait_for_text({"Welcome back"});
  ASSERT_TRUE(contains(login, "Welcome back")) << login;

  submit_login(kDemoEmail, wrong);
  auto refused = service_->wait_for(request("POST", "/api/desktop/auth/login"), 0, seconds(60));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value("status", 0), 401);
  const std::string message = "These credentials do not match our records.";
  auto text = app_->wait_for_text({message}, seconds(30), /*blur=*/true);
  // Once as the form's message, once under the e-mail field.
  EXPECT_EQ(count_of(text, message), 2u) << text;
  EXPECT_TRUE(contains(text, "Welcome back")) << text;
  screenshot("refused");

  // A refused login must not go on to the callback; the one-second wait gives a late request time
  // to show up in the log.
  EXPECT_FALSE(service_->wait_for(request("GET", "/desktop/auth/callback"), 0, seconds(1)));
  // Stopped before the search, so that what the program writes up to its end is searched as well.
  app_->stop();
  std::vector<std::filesystem::path> files;
  // Only the top level of this folder is searched, without the screenshots, while the profile
  // below is searched at every depth.
  for (const auto& entry : std::filesystem::directory_iterator(evidence_)) {
    if (entry.is_regular_file() && entry.path().extension() != ".png")
      files.push_back(entry.path());
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(profile_)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // With no files the loop below would check nothing and the test would pass without proof.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    EXPECT_FALSE(contains(read_file(file), wrong)) << "password in clear in " << file;
  }
}

}  // namespace
}  // namespace e2e
