// A password that a page hands to the sign-in command never shows in the program's standard
// output or error, nor anywhere in its profile folder, whether the service accepts or refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtk/process.hpp"
#include "hostile/hostile_run.hpp"
#include "hostile/hostile_site.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Pelto-Secret-93c1";

// Signs in twice (refused, then accepted), follows the hand-off and reports both outcomes.
constexpr const char* kSignInPage = R"(<!doctype html><html><body>sign in
<script type="module">
const core = window.__KEHYS__.core;
const out = {};
// Put together here, as typing would: the page's own text (which the engine caches) lacks it.
const password = ["Pelto", "Secret", "93c1"].join("-");
for (const attempt of ["refused", "accepted"]) {
  try { out[attempt] = await core.invoke("desktop_login",
    { payload: { email: attempt + "@example.com", password } }); }
  catch (e) { out[attempt] = { rejected: e }; }
}
localStorage.setItem("probe", "stored");
await fetch("/report?from=signin", { method: "POST", body: JSON.stringify(out) });
if (out.accepted && out.accepted.handoff_url)
  await core.invoke("open_handoff", { handoffUrl: out.accepted.handoff_url });
</script></body></html>)";

// Every file under `folder` whose bytes hold `needle`.
std::vector<std::string> files_holding(const std::filesystem::path& folder,
                                       const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    if (bytes.str().find(needle) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

TEST(Secrets, APasswordNeverReachesOutputOrProfile) {
  hostile::Site site;
  site.serve("/dashboard/signin.html", kSignInPage);
  std::atomic<int> logins{0};
  std::atomic<bool> landed{false};
  site.handle("/api/desktop/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_NE(req.body.find(kPassword), std::string::npos);  // the secret did go to the service
    if (logins++ == 0) {
      res.status = 422;
      res.set_content(R"({"message":"These credentials do not match.","errors":{"email":["no"]}})",
                      "application/json");
    } else {
      res.set_content(
          R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"http://app.peltovarine.test/desktop/auth/callback?code=c1","message":"Welcome"})",
          "application/json");
    }
  });
  site.handle("/desktop/auth/callback", [&](const httplib::Request&, httplib::Response& res) {
    landed = true;
    res.set_content("<!doctype html><title>dashboard</title>signed in", "text/html");
  });

  hostile::prepare_app(site.proxy_url(), "http://app.peltovarine.test/dashboard/signin.html");
  e2e::TempDir profile;
  e2e::Child child(HOSTILE_APP, profile.path());
  Json report = site.wait_report("signin", 60s);
  for (int i = 0; i < 100 && !landed; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);  // lets the engine write what it keeps of the visit
  auto finished = child.wait(1s);

  ASSERT_TRUE(report.is_object()) << finished.err;
  EXPECT_EQ(report["refused"]["rejected"]["status"], 422);
  EXPECT_EQ(report["accepted"]["message"], "Welcome");
  EXPECT_TRUE(landed);
  EXPECT_EQ(logins, 2);

  EXPECT_EQ(finished.out.find(kPassword), std::string::npos);
  EXPECT_EQ(finished.err.find(kPassword), std::string::npos);
  // The profile is in use (local storage, cache), and the secret is in none of it.
  EXPECT_FALSE(files_holding(profile.path(), "stored").empty() &&
               files_holding(profile.path(), "signin").empty());
  auto leaks = files_holding(profile.path(), kPassword);
  EXPECT_EQ(leaks, std::vector<std::string>{});
}

}  // namespace
