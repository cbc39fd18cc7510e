/*
 * Sets the stage for one scenario and carries out the steps that scenarios share. Setup brings up
 * the display and then the service, while the program starts later through start_app, so a
 * scenario can restart it on the same profile. The steps drive the window by keyboard and judge
 * the outcome by its copied text and the service's request log.
 */
#include "e2e/journey.hpp"

#include <thread>

namespace e2e {

void Journey::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  evidence_ = std::filesystem::path(BINARY_DIR) / "e2e-evidence" /
              (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(evidence_);
  std::filesystem::create_directories(evidence_);
  profile_ = temp_.path() / "profile";

  display_ = std::make_unique<VirtualDisplay>(temp_.path(), monitors());
  ASSERT_TRUE(display_->ready()) << read_file(temp_.path() / "display.err");
  service_ = std::make_unique<ReferenceService>(evidence_, kServicePort, service_options());
  ASSERT_TRUE(service_->ready()) << "is port " << kServicePort << " taken?\n" << service_->output();
}

// Also runs after a failed SetUp, when app_ is still null. The display lasts until the fixture's
// members are destroyed.
void Journey::TearDown() {
  if (app_) app_->stop();
  service_.reset();
}

bool Journey::start_app(const std::string& run) {
  // The assignment below destroys the old object only after the new one is built; without this
  // stop two runs would share the profile.
  if (app_) app_->stop();
  app_ = std::make_unique<DesktopApp>(profile_, evidence_, run);
  if (app_->wait_for_window()) return true;
  ADD_FAILURE() << "no window\n" << app_->output();
  return false;
}

void Journey::submit_login(const std::string& email, const std::string& password) {
  // The login view's first two focusable fields are the e-mail and the password.
  app_->keys({"Tab"});
  app_->type(email);
  app_->keys({"Tab"});
  app_->type(password);
  app_->keys({"Return"});
}

void Journey::expect_dashboard_after(std::size_t from) {
  auto callback =
      service_->wait_for(request("GET", "/desktop/auth/callback"), from, std::chrono::seconds(60));
  ASSERT_TRUE(callback) << "no hand-off callback";
  EXPECT_EQ(callback->value("status", 0), 302);
  EXPECT_EQ(callback->value("location", ""), "/dashboard?desktop=1");
  auto dashboard =
      service_->wait_for(request("GET", "/dashboard", "desktop=1"), from, std::chrono::seconds(60));
  ASSERT_TRUE(dashboard) << "the window did not reach the dashboard";
  EXPECT_EQ(dashboard->value("status", 0), 200);
}

// A fatal failure here ends this function but not its caller, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void Journey::sign_in_until_elsewhere_link(const std::string& run) {
  ASSERT_TRUE(start_app(run));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  submit_login(kDemoEmail, kDemoPassword);
  expect_dashboard_after(0);
  ASSERT_TRUE(contains(app_->wait_for_text({"Elsewhere"}), "Elsewhere"));
}

// `nth` counts from 1: five Tabs pass the stops before the links, and the sixth lands on the first
// link.
void Journey::follow_elsewhere_link(int nth) {
  // Focus order: sign-out, decks 1 to 3, "Present", then the links to other sites.
  for (int i = 0; i < 5 + nth; ++i) app_->keys({"Tab"});
  app_->keys({"Return"});
}

void Journey::screenshot(const std::string& name) {
  // Evidence only: the text that a scenario waited for is in the page a frame or so before
  // it is painted.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  if (app_) app_->screenshot(evidence_ / (name + ".png"));
}

}  // namespace e2e
