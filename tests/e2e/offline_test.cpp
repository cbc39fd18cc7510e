// Losing the service on a dashboard page and getting back to the same page.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;
using Offline = Journey;

TEST_F(Offline, LostServiceShowsOfflinePageAndReopensTheSameDeckWhenBack) {
  ASSERT_TRUE(start_app("offline"));
  ASSERT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
  submit_login(kDemoEmail, kDemoPassword);
  expect_dashboard_after(0);
  ASSERT_TRUE(contains(app_->wait_for_text({"Deck 3"}), "Deck 3"));

  // Focus order: sign-out, decks 1 to 3; on a deck: sign-out, all decks, the first tab.
  app_->keys({"Tab", "Tab", "Tab", "Tab", "Return"});
  ASSERT_TRUE(service_->wait_for(request("GET", "/dashboard/decks/3", ""), 0, seconds(30)));
  ASSERT_TRUE(contains(app_->wait_for_text({"Slides of deck 3"}), "Slides of deck 3"));
  app_->keys({"Tab", "Tab", "Tab", "Return"});
  ASSERT_TRUE(service_->wait_for(request("GET", "/dashboard/decks/3", "tab=a"), 0, seconds(30)));

  auto lost = service_->requests().size();
  ASSERT_TRUE(service_->set_down(true));
  auto offline = app_->wait_for_text({"No internet found"}, seconds(120));
  ASSERT_TRUE(contains(offline, "No internet found")) << offline;
  EXPECT_TRUE(contains(offline, "Try now")) << offline;
  auto failed = service_->wait_for(request("HEAD", "/"), lost, seconds(1));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value("status", 0), 503);
  screenshot("1-offline");

  ASSERT_TRUE(service_->set_down(false));
  auto back = service_->wait_for(request("GET", "/dashboard/decks/3", "tab=a&desktop=1"), lost,
                                 seconds(120));
  ASSERT_TRUE(back) << "the deck was not reopened";
  EXPECT_EQ(back->value("status", 0), 200);
  EXPECT_TRUE(contains(app_->wait_for_text({"Slides of deck 3"}), "Slides of deck 3"));
  screenshot("2-back-on-deck");
}

}  // namespace
}  // namespace e2e
