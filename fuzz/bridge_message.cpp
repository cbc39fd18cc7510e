// The bridge's message path: any text from a document, against a view that has committed one of
// a few documents. Every message gets exactly one reply, and a call reaches a handler only from
// the committed document's origin with that document's side of the local line, and never from
// a document that reports no origin of its own.
#include "harness.hpp"
#include "kehys/bridge/bridge.hpp"
#include "support/allow_all.hpp"
#include "support/memory_backend.hpp"

namespace {

using kehys::Json;

struct Committed {
  std::string_view address;
  bool local;
};

constexpr Committed kCommitted[] = {
    {"https://app.peltovarine.example/dashboard", false},
    {"kehys://localhost/index.html", true},
    {"https://evil.example/", false},
    {"data:text/html,x", false},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Committed& committed = kCommitted[data[0] % std::size(kCommitted)];
  const auto text = fuzz::text(data + 1, size - 1);

  static const auto backend = test_support::MemoryBackend::create();
  kehys::BridgeView view("main", "main");
  view.commit(committed.address);
  int handled = 0;
  kehys::BridgeRoutes routes;
  // Every call of every document passes the table: the binding to the document is under test.
  routes.authority = std::make_shared<test_support::AllowAll>();
  routes.application = routes.core = [&](kehys::CommandCall& call) {
    ++handled;
    FUZZ_CHECK(call.local_origin == committed.local);
    if (call.name.size() % 2) call.responder.resolve(nullptr);
    return call.name.size() % 2 == 1;  // the rest are unknown commands
  };
  int replies = 0;
  kehys::dispatch_bridge_message(text, view, routes, kehys::Window(backend, "main"),
                                 kehys::AppHandle(backend),
                                 kehys::Responder([&](bool ok, const Json& value) {
                                   ++replies;
                                   if (!ok) FUZZ_CHECK(value.is_string());
                                 }));
  FUZZ_CHECK(replies == 1);
  if (handled) {
    const auto message = kehys::split_bridge_message(text);
    FUZZ_CHECK(message);
    const auto reported = kehys::Url::parse(message->document);
    const auto shown = kehys::Url::parse(committed.address);
    FUZZ_CHECK(reported && shown && kehys::same_tuple_origin(*reported, *shown));
    FUZZ_CHECK(message->origin != kehys::kOpaqueOrigin);
  }
  return 0;
}
