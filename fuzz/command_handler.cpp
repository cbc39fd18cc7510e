// The command handler's whole argument path: any command name and any argument object (or raw
// bytes) from a page. Every call it takes gets exactly one reply of the right form, and an
// accepted projection lands on the base's origin at the projection path in extend mode.
#include "src/lib/command_handler.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "harness.hpp"
#include "support/memory_backend.hpp"

namespace {

using namespace std::chrono_literals;
using kehys::Json;

// Eight commands, then four near misses: a wrong capital, a trailing space, the empty name and a
// plug-in call.
constexpr std::string_view kNames[] = {
    "open_handoff",
    "open_dashboard",
    "open_projection_window",
    "desktop_login",
    "desktop_register",
    "desktop_forgot_password",
    "desktop_reset_password",
    "desktop_check_connectivity",
    "Open_handoff",
    "desktop_login ",
    "",
    "plugin:x|y",
};

constexpr std::string_view kMainPages[] = {
    "https://app.peltovarine.example/dashboard/decks/5?x=1",
    "kehys://localhost/index.html",
    "https://dev.peltovarine.example/dashboard",
};

// Shared with the responder, which may run on another thread and outlive the call. The mutex
// guards the count, the flag and the value.
struct Replies {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  bool ok = false;
  Json value;
};

// Accepts a plain string or an object of exactly three members, met in the order errors, message,
// status. The checks advance one iterator from left to right, so they cannot be reordered. The
// status must be null or unsigned; -1 fails.
bool is_call_error(const Json& value) {
  if (value.is_string()) return true;
  if (!value.is_object() || value.size() != 3) return false;
  auto it = value.begin();
  return it.key() == "errors" && (it->is_null() || it->is_object()) && (++it).key() == "message" &&
         it->is_string() && (++it).key() == "status" && (it->is_null() || it->is_number_unsigned());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // One byte picks the whole scene. 0x92 is 146: 146 % 12 = 2 gives "open_projection_window", 146
  // / 16 = 9 and 9 % 3 = 0 give the first page, and the set top bit adds an existing projection
  // window.
  const std::uint8_t selector = data[0];
  std::string_view name = kNames[selector % std::size(kNames)];
  std::string_view main_page = kMainPages[(selector / 16) % std::size(kMainPages)];
  const bool projection_exists = selector & 0x80;
  auto rest = fuzz::text(data + 1, size - 1);

  auto backend = test_support::MemoryBackend::create();
  backend->add_window("main", std::string(main_page));
  if (projection_exists) backend->add_window("projection", "about:blank");
  backend->set_monitors({kehys::Monitor{"left", {0, 0}, {1920, 1080}, 1.0},
                         kehys::Monitor{"right", {1920, 0}, {3840, 2160}, 2.0}});

  std::variant<Json, kehys::RawBody> body;
  // With exceptions off, malformed text yields a discarded value and travels as raw bytes instead.
  // Valid JSON that is no object, such as 5, still goes in as JSON.
  auto parsed = Json::parse(rest, nullptr, false);
  if (parsed.is_discarded()) {
    body = kehys::RawBody(rest.begin(), rest.end());
  } else {
    body = std::move(parsed);
  }

  auto replies = std::make_shared<Replies>();
  {
    kehys::CommandCall call{std::string(name), std::move(body), backend->window("main"),
                            backend->app(), kehys::Responder([replies](bool ok, const Json& v) {
                              std::lock_guard lock(replies->mutex);
                              ++replies->count;
                              replies->ok = ok;
                              replies->value = v;
                              replies->arrived.notify_all();
                            })};
    const bool immediate = name.starts_with("open_");
    // An unreachable service with short limits: the task commands fail fast but still reply.
    peltovarine::ServiceSettings settings{
        .base_url = "http://127.0.0.1:1", .account_timeout = 500ms, .probe_timeout = 500ms};
    const bool taken = peltovarine::handle_command(call, settings);
    // Restates the expected names by prefix, so a name added to kNames with either prefix must be
    // one the handler takes.
    const bool known =
        (name.starts_with("open_") || name.starts_with("desktop_")) && !name.ends_with(' ');
    FUZZ_CHECK(taken == known);
    // An "open_" command must have replied by the time the handler returns; a "desktop_" one may
    // reply later. An untaken call must still be unanswered here.
    if (!taken || immediate) FUZZ_CHECK(call.responder.replied() == taken);
  }
  // The call has gone out of scope by now, and even an untaken one must produce a reply. The
  // predicate catches a reply that came before the wait, and the lock stays held for the reads
  // below.
  std::unique_lock lock(replies->mutex);
  FUZZ_CHECK(replies->arrived.wait_for(lock, 5s, [&] { return replies->count > 0; }));
  FUZZ_CHECK(replies->count == 1);
  if (!replies->ok) FUZZ_CHECK(is_call_error(replies->value));

  if (name == "open_projection_window" && replies->ok) {
    FUZZ_CHECK(replies->value.is_null());
    auto shown = kehys::Url::parse(backend->url_of("projection"));
    FUZZ_CHECK(shown.has_value());
    FUZZ_CHECK(shown->path() == "/dashboard/projection");
    // Only the development page leads to the development base; the service page and the local page
    // both lead to the service.
    auto base = kehys::Url::parse(main_page.starts_with("https://dev.")
                                      ? "https://dev.peltovarine.example"
                                      : "https://app.peltovarine.example");
    FUZZ_CHECK(shown->scheme() == base->scheme() && shown->host() == base->host() &&
               shown->port_or_default() == base->port_or_default());
    auto pairs = shown->query_pairs();
    // Exactly one "mode" may remain: "mode=a&mode=extend" would pass the next check but fails this
    // one.
    FUZZ_CHECK(std::ranges::count_if(pairs, [](const auto& p) { return p.first == "mode"; }) == 1);
    FUZZ_CHECK(std::ranges::any_of(
        pairs, [](const auto& p) { return p.first == "mode" && p.second == "extend"; }));
    FUZZ_CHECK(std::ranges::any_of(
        pairs, [](const auto& p) { return p.first == "desktop" && p.second == "1"; }));
  }
  // These two end on the service host whichever page the main window showed, the development page
  // included.
  if ((name == "open_handoff" || name == "open_dashboard") && replies->ok) {
    auto shown = kehys::Url::parse(backend->url_of("main"));
    FUZZ_CHECK(shown &&
               shown->host() == std::optional<std::string_view>("app.peltovarine.example"));
  }
  return 0;
}
