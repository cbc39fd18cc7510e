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

// The dashboard links to a deck page that, once loaded, moves itself without a load: to deck 7
// by history, then to a fragment.
class MovingDeck : public Journey {
 protected:
  [[nodiscard]] std::vector<std::string> service_options() const override {
    return {"--link-elsewhere",
            "http://127.0.0.1:" + std::to_string(kServicePort) + "/dashboard/decks/3?move=1"};
  }
};

TEST_F(MovingDeck, LostServiceReopensWhereThePageMovedWithoutALoad) {
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("moving"));
  follow_elsewhere_link();
  ASSERT_TRUE(service_->wait_for(request("GET", "/dashboard/decks/3", "move=1"), 0, seconds(30)));
  auto moved = app_->wait_for_text({"Moved.", "Fragment: #frag"});
  ASSERT_TRUE(contains(moved, "Moved.")) << moved;

  auto lost = service_->requests().size();
  ASSERT_TRUE(service_->set_down(true));
  auto offline = app_->wait_for_text({"No internet found"}, seconds(120));
  ASSERT_TRUE(contains(offline, "No internet found")) << offline;
  screenshot("1-offline");

  ASSERT_TRUE(service_->set_down(false));
  auto back = service_->wait_for(
      [](const nlohmann::ordered_json& logged) {
        return logged.value("method", "") == "GET" &&
               logged.value("path", "").starts_with("/dashboard");
      },
      lost, seconds(120));
  ASSERT_TRUE(back) << "no dashboard page was reopened";
  EXPECT_EQ(back->value("path", ""), "/dashboard/decks/7");
  EXPECT_EQ(back->value("query", ""), "after=push&desktop=1");
  EXPECT_EQ(back->value("status", 0), 200);
  // The fragment never reaches the service; the page shows that it came back.
  auto shown = app_->wait_for_text({"Deck 7", "Fragment: #frag"});
  EXPECT_TRUE(contains(shown, "Deck 7") && contains(shown, "Fragment: #frag")) << shown;
  screenshot("2-back-where-moved");
}

// The dashboard links to a deck page that moves itself to deck 7 at once; the service then
// breaks the connection before the page's end, and the window shows the engine's error page.
class CutDeck : public Journey {
 protected:
  [[nodiscard]] std::vector<std::string> service_options() const override {
    return {"--link-elsewhere",
            "http://127.0.0.1:" + std::to_string(kServicePort) + "/dashboard/decks/3?cut=1"};
  }
};

TEST_F(CutDeck, LostServiceReopensWhereThePageWasBeforeItsConnectionBroke) {
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("cut"));
  follow_elsewhere_link();
  ASSERT_TRUE(service_->wait_for(request("POST", "/dashboard/decks/moved"), 0, seconds(30)));
  auto failed = app_->wait_for_text({"Connection terminated unexpectedly"});
  ASSERT_TRUE(contains(failed, "Connection terminated unexpectedly")) << failed;
  screenshot("1-error-page");

  auto lost = service_->requests().size();
  ASSERT_TRUE(service_->set_down(true));
  auto offline = app_->wait_for_text({"No internet found"}, seconds(120));
  ASSERT_TRUE(contains(offline, "No internet found")) << offline;

  ASSERT_TRUE(service_->set_down(false));
  auto back = service_->wait_for(
      [](const nlohmann::ordered_json& logged) {
        return logged.value("method", "") == "GET" &&
               logged.value("path", "").starts_with("/dashboard");
      },
      lost, seconds(120));
  ASSERT_TRUE(back) << "no dashboard page was reopened";
  EXPECT_EQ(back->value("path", ""), "/dashboard/decks/7");
  EXPECT_EQ(back->value("query", ""), "after=cut&desktop=1");
  EXPECT_TRUE(contains(app_->wait_for_text({"Deck 7"}), "Deck 7"));
  screenshot("2-back-where-it-was");
}

}  // namespace
}  // namespace e2e
