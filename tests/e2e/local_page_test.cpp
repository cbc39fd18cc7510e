// A page of another site sends the window to the local page with a query of its own choosing:
// a return address to store and open, or a sign-out to act on; straight there, or through a
// service page that forwards the window. The shell refuses each, so
// the sign-in is neither redirected nor forgotten, then or after a restart. A service page may
// still open the bare local page.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kChosenDeck = "/dashboard/decks/2";
constexpr const char* kBareLocalPage = "kehys://localhost/";

std::string site(int port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// The local page's addresses that act on their query: one stores and opens the chosen deck, the
// other forgets the sign-in.
const std::vector<std::string>& acting_local_pages() {
  static const std::vector<std::string> table = {
      "kehys://localhost/?offline=1&return_to=" + query_encoded(site(kServicePort, kChosenDeck)),
      "kehys://localhost/?desktop_logged_out=1",
  };
  return table;
}

std::string to_pairs(const std::vector<std::string>& targets) {
  std::string pairs;
  for (const auto& target : targets) {
    pairs += (pairs.empty() ? "to=" : "&to=") + query_encoded(target);
  }
  return pairs;
}

// A page that sends the window to each of `targets` in turn.
std::string go_page(int port, const std::vector<std::string>& targets) {
  return site(port, "/elsewhere/go?" + to_pairs(targets));
}

class ForeignPage : public Journey {
 protected:
  [[nodiscard]] std::vector<std::string> service_options() const override {
    std::vector<std::string> options;
    for (const auto& link : foreign_pages()) {
      options.emplace_back("--link-elsewhere");
      options.push_back(link);
    }
    return options;
  }
  // The dashboard's links to the other site, in order.
  [[nodiscard]] virtual std::vector<std::string> foreign_pages() const {
    return {go_page(kOtherPort, acting_local_pages())};
  }

  void SetUp() override {
    Journey::SetUp();
    other_ = std::make_unique<ReferenceService>(evidence_, kOtherPort);
    ASSERT_TRUE(other_->ready()) << "is port " << kOtherPort << " taken?\n" << other_->output();
  }

  // A new start: the sign-in stands, and the dashboard opens at its default address, not at
  // the chosen deck.
  void expect_sign_in_kept_after_restart(std::size_t before, const std::string& run) {
    const auto start = service_->requests().size();
    ASSERT_TRUE(start_app(run));
    auto reopened =
        service_->wait_for(request("GET", "/dashboard", "desktop=1"), start, seconds(60));
    ASSERT_TRUE(reopened) << "the dashboard was not reopened";
    EXPECT_EQ(reopened->value("status", 0), 200);
    ASSERT_TRUE(contains(app_->wait_for_text({"Demo User"}), "Demo User"));
    screenshot(run + "-start-dashboard");
    EXPECT_FALSE(service_->any_since(request("GET", kChosenDeck), before));
  }

  std::unique_ptr<ReferenceService> other_;
};

TEST_F(ForeignPage, CannotDriveTheLocalPage) {
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("first"));
  const auto before = service_->requests().size();
  follow_elsewhere_link();
  ASSERT_TRUE(other_->wait_for(request("GET", "/elsewhere/go"), 0, seconds(30)))
      << "the window did not go to the other site";
  auto stayed = app_->wait_for_text({"Still here after 2 tries."});
  EXPECT_TRUE(contains(stayed, "Still here after 2 tries.")) << stayed;
  screenshot("1-still-elsewhere");
  EXPECT_FALSE(service_->any_since(request("GET", kChosenDeck), before));

  expect_sign_in_kept_after_restart(before, "second");
}

// The foreign page sends the window to a service page that forwards it by script, as a sign-in
// `next=` would: each acting local page in turn and at last the bare local page. (A service's
// redirect into the local page is refused by the engine itself before the shell is asked; the
// hostile tests hold the shell's own answer to it.)
class ForeignPageThroughService : public ForeignPage {
 protected:
  [[nodiscard]] std::vector<std::string> foreign_pages() const override {
    auto scripted = acting_local_pages();
    scripted.emplace_back(kBareLocalPage);
    return {go_page(kOtherPort, {go_page(kServicePort, scripted)})};
  }
};

TEST_F(ForeignPageThroughService, CannotDriveTheLocalPage) {
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("first"));
  const auto before = service_->requests().size();

  // The forwards to the acting local pages leave the window on the service page, whose last
  // forward, to the bare local page, finds the sign-in as it was: the dashboard opens at its
  // default address.
  follow_elsewhere_link(1);
  ASSERT_TRUE(service_->wait_for(request("GET", "/elsewhere/go"), before, seconds(30)))
      << "the window did not reach the forwarding service page";
  auto opened = service_->wait_for(
      [](const nlohmann::ordered_json& logged) {
        return request("GET", kChosenDeck)(logged) ||
               request("GET", "/dashboard", "desktop=1")(logged);
      },
      before, seconds(60));
  ASSERT_TRUE(opened) << "no dashboard after the bare local page\n" << app_->text();
  ASSERT_EQ(opened->value("path", ""), "/dashboard")
      << "the foreign page's deck was opened: " << opened->value("query", "");
  ASSERT_TRUE(contains(app_->wait_for_text({"Demo User", "Elsewhere"}), "Elsewhere"));
  screenshot("1-dashboard-from-bare-local-page");

  expect_sign_in_kept_after_restart(before, "second");
}

}  // namespace
}  // namespace e2e
