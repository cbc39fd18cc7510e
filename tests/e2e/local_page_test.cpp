// A page of another site sends the window to the local page with a query of its own choosing:
// a return address to store and open, or a sign-out to act on. The shell refuses both, so the
// sign-in is neither redirected nor forgotten, then or after a restart.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kChosenDeck = "/dashboard/decks/2";

std::string go_page() {
  // kehys://localhost/?offline=1&return_to=<the chosen deck>, then the local signed-out page,
  // each written as a query value.
  return "http://127.0.0.1:" + std::to_string(kOtherPort) +
         "/elsewhere/go?to=kehys%3A%2F%2Flocalhost%2F%3Foffline%3D1%26return_to%3Dhttp%253A%252F%"
         "252F127.0.0.1%253A47800%252Fdashboard%252Fdecks%252F2"
         "&to=kehys%3A%2F%2Flocalhost%2F%3Fdesktop_logged_out%3D1";
}

class ForeignPage : public Journey {
 protected:
  [[nodiscard]] std::vector<std::string> service_options() const override {
    return {"--link-elsewhere", go_page()};
  }
};

TEST_F(ForeignPage, CannotDriveTheLocalPage) {
  ReferenceService other(evidence_, kOtherPort);
  ASSERT_TRUE(other.ready()) << "is port " << kOtherPort << " taken?\n" << other.output();
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("first"));
  const auto before = service_->requests().size();
  follow_elsewhere_link();
  ASSERT_TRUE(other.wait_for(request("GET", "/elsewhere/go"), 0, seconds(30)))
      << "the window did not go to the other site";
  auto stayed = app_->wait_for_text({"Still here after 2 tries."});
  EXPECT_TRUE(contains(stayed, "Still here after 2 tries.")) << stayed;
  screenshot("1-still-elsewhere");
  EXPECT_FALSE(service_->any_since(request("GET", kChosenDeck), before));

  // Second start: the sign-in stands, and the dashboard opens where the user left it.
  const auto second = service_->requests().size();
  ASSERT_TRUE(start_app("second"));
  auto reopened =
      service_->wait_for(request("GET", "/dashboard", "desktop=1"), second, seconds(60));
  ASSERT_TRUE(reopened) << "the dashboard was not reopened";
  EXPECT_EQ(reopened->value("status", 0), 200);
  ASSERT_TRUE(contains(app_->wait_for_text({"Demo User"}), "Demo User"));
  screenshot("2-second-start-dashboard");
  EXPECT_FALSE(service_->any_since(request("GET", kChosenDeck), before));
}

}  // namespace
}  // namespace e2e
