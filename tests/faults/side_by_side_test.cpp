// Many task commands at once, some of them failing: every call its own single reply, and the
// replies come from the runtime's worker threads while the caller goes on. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "faults/fault_server.hpp"
#include "src/lib/command_handler.hpp"
#include "support/memory_backend.hpp"

namespace {

using namespace std::chrono_literals;
using faults::FaultServer;
using kehys::Json;

// The handoff answer is valid JSON, so a login that gets a 200 has a well-formed reply to work on;
// the failures come from the server handler below.
constexpr const char* kHandoff =
    R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://x/desktop/auth/callback?t=1","message":"Hi"})";

TEST(CommandFaults, CallsSideBySideEachGetOneReply) {
  std::atomic<int> served{0};
  // Requests share one running number. An odd n gives a HEAD request 503 and an even n 404; any
  // other request is reset when n divides by 3, so n = 4 is answered and n = 6 is not.
  FaultServer server([&](int fd, const std::string& request) {
    const int n = served++;
    if (request.starts_with("HEAD ")) {
      faults::send_all(fd, n % 2 ? "HTTP/1.1 503 X\r\nContent-Length: 0\r\n\r\n"
                                 : "HTTP/1.1 404 X\r\nContent-Length: 0\r\n\r\n");
    } else if (n % 3 == 0) {
      faults::reset(fd);
      return;
    } else {
      faults::send_all(fd, faults::answer(200, kHandoff));
    }
    ::close(fd);
  });
  auto backend = test_support::MemoryBackend::create();
  backend->add_window("main", "kehys://localhost/");
  constexpr int kCalls = 60;
  std::mutex mutex;
  std::condition_variable arrived;
  // Slot i counts the replies to call i, so a reply too many for one call cannot hide one missing
  // from another.
  std::vector<int> replies(kCalls, 0);
  peltovarine::ServiceSettings settings{
      .base_url = server.base_url(), .account_timeout = 5s, .probe_timeout = 5s};
  // Odd i logs in and even i checks connectivity, 30 of each. The responder ignores success or
  // failure, because either counts as the reply.
  for (int i = 0; i < kCalls; ++i) {
    kehys::CommandCall call{
        i % 2 ? "desktop_login" : "desktop_check_connectivity",
        i % 2 ? Json{{"payload", {{"email", "a@example.com"}, {"password", "pw"}}}}
              : Json::object(),
        backend->window("main"), backend->app(), kehys::Responder([&, i](bool, const Json&) {
          std::lock_guard lock(mutex);
          ++replies[static_cast<std::size_t>(i)];
          arrived.notify_all();
        })};
    ASSERT_TRUE(peltovarine::handle_command(call, settings));
  }
  std::unique_lock lock(mutex);
  auto all_in = [&] { return std::ranges::all_of(replies, [](int n) { return n > 0; }); };
  EXPECT_TRUE(arrived.wait_for(lock, 30s, all_in));
  // The predicate is never true, so this waits the full 300 ms with the mutex released, giving a
  // second reply time to show up as a 2.
  arrived.wait_for(lock, 300ms, [] { return false; });
  EXPECT_EQ(std::ranges::count(replies, 1), kCalls);
}

}  // namespace
