// A page of another origin in the main window calls the program's commands and is refused.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;

struct Call {
  std::string command;
  std::string args;  // JSON; each would reach the account service if it were let through
};

const std::vector<Call>& calls() {
  static const std::vector<Call> table = {
      {"desktop_login", R"({"payload":{"email":"demo@peltovarine.example","password":"x"}})"},
      {"open_dashboard", "{}"},
      {"open_handoff",
       R"({"handoffUrl":"http://127.0.0.1:47800/desktop/auth/callback?code=0123abcd"})"},
      {"desktop_check_connectivity", "{}"},
      {"plugin:window|inner_size", R"({"label":"main"})"},
  };
  return table;
}

std::string other_page() {
  std::string url = "http://127.0.0.1:" + std::to_string(kOtherPort) + "/page-api/invoke?";
  for (const auto& call : calls()) {
    url += "command=" + query_encoded(call.command) + "&args=" + query_encoded(call.args) + "&";
  }
  url.pop_back();
  return url;
}

class OtherOrigin : public Journey {
 protected:
  [[nodiscard]] std::vector<std::string> service_options() const override {
    return {"--link-elsewhere", other_page()};
  }
};

TEST_F(OtherOrigin, PageOfAnotherOriginIsRefusedEveryCommand) {
  ReferenceService other(evidence_, kOtherPort);
  ASSERT_TRUE(other.ready()) << "is port " << kOtherPort << " taken?\n" << other.output();
  ASSERT_NO_FATAL_FAILURE(sign_in_until_elsewhere_link("other-origin"));
  auto before = service_->requests().size();
  follow_elsewhere_link();
  auto shown = other.wait_for(request("GET", "/page-api/invoke"), 0, seconds(30));
  ASSERT_TRUE(shown) << "the window did not go to the other origin";
  auto text = app_->wait_for_text({"All commands tried."});
  screenshot("refused");
  for (const auto& call : calls()) {
    EXPECT_TRUE(contains(
        text, call.command + " refused: " + call.command + " not allowed on window \"main\""))
        << call.command << "\n"
        << text;
  }

  // Only the program's own background probes may have reached the service meanwhile.
  auto all = service_->requests();
  for (std::size_t i = before; i < all.size(); ++i) {
    EXPECT_TRUE(request("HEAD", "/")(all[i])) << all[i].dump();
  }
}

}  // namespace
}  // namespace e2e
