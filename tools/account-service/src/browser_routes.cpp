#include "browser_routes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pages.h"

namespace peltovarine::account_service {

namespace {

constexpr const char* kSignedOutPath = "/desktop/auth/logged-out";

void send_html(httplib::Response& res, int status, const std::string& page) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(page, "text/html; charset=utf-8");
}

std::string session_cookie_header(const std::string& token, Clock::duration ttl) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ttl).count();
  return std::string(kSessionCookie) + "=" + token +
         "; Path=/; Max-Age=" + std::to_string(seconds) + "; HttpOnly; SameSite=Lax";
}

void callback(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  auto& guesses = state.handoff_guesses_by_address;
  if (const auto left = guesses.take(req.remote_addr, state.now())) {
    res.set_header("Retry-After", std::to_string(seconds_to_wait(*left)));
    return send_html(res, 429, too_many_attempts_page());
  }
  const auto email = state.handoffs.redeem(req.get_param_value("code"), state.now());
  if (!email) return send_html(res, 403, handoff_refused_page());
  guesses.give_back(req.remote_addr);
  const auto session = state.sessions.issue(*email, state.options.session_ttl, state.now());
  res.set_header("Set-Cookie", session_cookie_header(session.token, state.options.session_ttl));
  res.set_redirect("/dashboard?desktop=1", 302);
}

// Sign-out is a request of its own, as a real service has it; the signed-out page it leads to
// only shows, so the desktop shell may skip it without keeping anyone signed in.
void sign_out(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  if (const auto token = session_cookie(req); !token.empty()) state.sessions.revoke(token);
  res.set_header("Set-Cookie", session_cookie_header("", Clock::duration::zero()));
  res.set_redirect(kSignedOutPath, 303);
}

// Runs `page` with the signed-in account's e-mail; without a session the browser goes to
// the signed-out page, which the desktop shell turns into its own sign-in view.
template <typename Page>
void with_session(ServiceState& state, const httplib::Request& req, httplib::Response& res,
                  Page page) {
  const auto email = state.session_email(req);
  if (!email) return res.set_redirect(kSignedOutPath, 302);
  page(*email);
}

// The deck pages with cut=1 that have moved themselves: a count, and the moment it grows.
struct MovedDecks {
  std::mutex mutex;
  std::condition_variable grew;
  std::uint64_t count = 0;
};

// Sends the page, then, once it has moved itself, breaks the connection short of the length it
// announced, as a network that fails mid-page would: the browser has shown and run the page, then
// its load fails.
void send_cut_short(httplib::Response& res, const std::shared_ptr<MovedDecks>& moved,
                    std::string page) {
  res.set_header("Cache-Control", "no-store");
  auto sent = std::make_shared<std::string>(std::move(page));
  std::unique_lock lock(moved->mutex);
  const auto before = moved->count;
  lock.unlock();
  // Spelled so that the server does not compress it: the page goes out as it is written.
  res.set_content_provider(
      sent->size() + 1, "Text/html; charset=utf-8",
      [sent, moved, before](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write(sent->data(), sent->size());
        std::unique_lock lock(moved->mutex);
        moved->grew.wait_for(lock, std::chrono::seconds(60), [&] { return moved->count > before; });
        return false;
      });
}

void dashboard(ServiceState& state, const httplib::Request& req, httplib::Response& res,
               std::optional<unsigned> deck, const std::shared_ptr<MovedDecks>& moved) {
  with_session(state, req, res, [&](const std::string& email) {
    auto page = dashboard_page(state.accounts.name_of(email).value_or(""), email, deck,
                               state.options.links_elsewhere);
    if (deck && req.get_param_value("cut") == "1")
      return send_cut_short(res, moved, std::move(page));
    send_html(res, 200, page);
  });
}

}  // namespace

void install_browser_routes(httplib::Server& server, ServiceState& state) {
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, 200, landing_page());
  });
  server.Get(
      "/desktop/auth/callback",
      [&state](const httplib::Request& req, httplib::Response& res) { callback(state, req, res); });
  server.Post("/logout", [&state](const httplib::Request& req, httplib::Response& res) {
    sign_out(state, req, res);
  });
  server.Get(kSignedOutPath, [](const httplib::Request&, httplib::Response& res) {
    send_html(res, 200, signed_out_page());
  });
  // What the signed-out page's script reports: the request log shows whether it ran.
  server.Post(std::string(kSignedOutPath) + "/ran",
              [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto moved = std::make_shared<MovedDecks>();
  server.Get("/dashboard/?", [&state, moved](const httplib::Request& req, httplib::Response& res) {
    dashboard(state, req, res, std::nullopt, moved);
  });
  server.Get(R"(/dashboard/decks/(\d{1,9}))",
             [&state, moved](const httplib::Request& req, httplib::Response& res) {
               dashboard(state, req, res, static_cast<unsigned>(std::stoul(req.matches[1])), moved);
             });
  server.Post("/dashboard/decks/moved", [moved](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(moved->mutex);
      ++moved->count;
    }
    moved->grew.notify_all();
    res.status = 204;
  });
  server.Get("/page-api/invoke", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, 200, invoke_page());
  });
  server.Get("/elsewhere/go", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, 200, go_page());
  });
  server.Get(
      "/dashboard/projection", [&state](const httplib::Request& req, httplib::Response& res) {
        with_session(state, req, res, [&](const std::string&) {
          send_html(res, 200,
                    projection_page(req.get_param_value("deck"), req.get_param_value("mode")));
        });
      });
}

}  // namespace peltovarine::account_service
