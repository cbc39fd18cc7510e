// The bridge without a display: message shape, the document binding, the access check's inputs,
// raw byte bodies and the hand-over to the handlers.
#include "kehys/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_backend.hpp"

namespace {

using kehys::Json;

TEST(BridgeMessage, HasExactlyFourLines) {
  auto message =
      kehys::split_bridge_message("https://a.test\nhttps://a.test/x\ndesktop_login\n{\"a\":1}");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->origin, "https://a.test");
  EXPECT_EQ(message->document, "https://a.test/x");
  EXPECT_EQ(message->command, "desktop_login");
  EXPECT_EQ(message->arguments, "{\"a\":1}");
  for (const char* text :
       {"", "one line", "two\nlines", "three\nli\nnes", "fi\nv\ne\nli\nnes", "\n\n\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(kehys::split_bridge_message(text));
  }
}

TEST(BridgeOrigin, SameOriginIsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://app.test/a?x#y", "https://app.test/b", true},
      {"https://app.test/", "https://app.test:443/", true},
      {"kehys://localhost/index.html", "kehys://localhost/?offline=1", true},
      {"https://app.test/", "http://app.test/", false},
      {"https://app.test/", "https://app.test:8443/", false},
      {"https://app.test/", "https://app.test.evil.test/", false},
      {"https://app.test/", "https://evil.test/?https://app.test/", false},
      {"kehys://localhost/", "kehys://localhost.evil/", false},
      // Opaque origins equal nothing, not even themselves.
      {"data:text/html,x", "data:text/html,x", false},
      {"about:blank", "about:blank", false},
      {"blob:https://app.test/0a1b", "https://app.test/", false},
      {"blob:https://app.test/0a1b", "blob:https://app.test/0a1b", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = kehys::Url::parse(c.a);
    auto b = kehys::Url::parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(kehys::same_tuple_origin(*a, *b), c.same);
    EXPECT_EQ(kehys::same_tuple_origin(*b, *a), c.same);
  }
}

// Allows the calls of one origin (by its address prefix) and the local pages; records what the
// check was given.
class PrefixAuthority final : public kehys::PermissionAuthority {
 public:
  explicit PrefixAuthority(std::string prefix) : prefix_(std::move(prefix)) {}
  bool allows(std::string_view key, std::string_view window, std::string_view,
              const kehys::CallOrigin& origin) const override {
    seen.push_back(std::string(key) + " " + std::string(window) + " " + origin.url +
                   (origin.local ? " local" : ""));
    return origin.local || origin.url.starts_with(prefix_);
  }
  mutable std::vector<std::string> seen;

 private:
  std::string prefix_;
};

struct Reply {
  int count = 0;
  bool ok = false;
  Json value;
};

class BridgeDispatch : public ::testing::Test {
 protected:
  BridgeDispatch() {
    routes_.authority = authority_;
    routes_.application = [this](kehys::CommandCall& call) {
      if (call.name == "unknown") return false;
      handled_.push_back(call.name + (call.local_origin ? " local" : ""));
      body_ = call.body;
      call.responder.resolve("done");
      return true;
    };
    routes_.core = [this](kehys::CommandCall& call) {
      handled_.push_back(call.name);
      call.responder.resolve("core");
      return true;
    };
  }

  Reply send(const std::string& text) {
    Reply reply;
    kehys::Responder responder([&reply](bool ok, const Json& value) {
      ++reply.count;
      reply.ok = ok;
      reply.value = value;
    });
    kehys::dispatch_bridge_message(text, view_, routes_, kehys::Window(backend_, "main"),
                                   kehys::AppHandle(backend_), std::move(responder));
    return reply;
  }
  // A call as the bridge's world posts it, with the origin that a document at that address
  // reports unless it is given.
  static std::string call(const std::string& document, const std::string& command = "desktop_login",
                          const std::string& args = "{}", std::optional<std::string> origin = {}) {
    if (!origin) {
      auto url = kehys::Url::parse(document);
      const bool tuple = url && url->host() && !url->host()->empty() && url->scheme() != "blob";
      origin = tuple ? std::string(url->scheme()) + "://" + std::string(*url->host()) : "null";
    }
    return *origin + "\n" + document + "\n" + command + "\n" + args;
  }

  std::shared_ptr<test_support::MemoryBackend> backend_ = test_support::MemoryBackend::create();
  std::shared_ptr<PrefixAuthority> authority_ =
      std::make_shared<PrefixAuthority>("https://app.test/");
  kehys::BridgeRoutes routes_;
  kehys::BridgeView view_{"main", "main"};
  std::vector<std::string> handled_;
  std::variant<Json, kehys::RawBody> body_;
};

TEST_F(BridgeDispatch, OnlyTheCommittedDocumentsOriginMayCall) {
  const std::string replaced = "the calling document is being replaced";
  // Nothing has committed yet: no document has rights.
  EXPECT_EQ(send(call("https://app.test/dashboard")).value, replaced);

  view_.commit("https://app.test/dashboard");
  auto own = send(call("https://app.test/dashboard/decks?x=1#y"));  // same document, moved on
  EXPECT_TRUE(own.ok);
  EXPECT_EQ(own.value, "done");

  // A foreign document still running while the service page loads: refused as itself...
  view_.commit("https://evil.test/race.html");
  auto foreign = send(call("https://evil.test/race.html"));
  EXPECT_FALSE(foreign.ok);
  EXPECT_NE(foreign.value.get<std::string>().find("not allowed"), std::string::npos);
  // ...and once the next document has committed, the old one's calls name a document the view
  // no longer shows.
  view_.commit("https://app.test/dashboard");
  EXPECT_EQ(send(call("https://evil.test/race.html")).value, replaced);

  // The local page's rights end with it too.
  view_.commit("kehys://localhost/index.html");
  EXPECT_EQ(send(call("https://app.test/dashboard")).value, replaced);
  EXPECT_TRUE(send(call("kehys://localhost/index.html?desktop_logged_out=1")).ok);
  // The local origin has no port: a page under another one is remote, whatever it holds.
  view_.commit("kehys://localhost:80/index.html");
  EXPECT_FALSE(send(call("kehys://localhost:80/index.html")).ok);

  // A document served at a service address under a sandbox policy has no origin of its own.
  view_.commit("https://app.test/uploads/1");
  EXPECT_EQ(send(call("https://app.test/uploads/1", "desktop_login", "{}", "null")).value,
            "desktop_login not allowed on window \"main\", webview \"main\", URL: "
            "https://app.test/uploads/1");

  // Documents without an origin of their own never call, whatever the authority says.
  for (const char* opaque :
       {"data:text/html,<script>1</script>", "about:blank", "blob:https://app.test/0a1b"}) {
    view_.commit(opaque);
    auto reply = send(call(opaque));
    EXPECT_EQ(reply.value, std::string("desktop_login not allowed on window \"main\", webview "
                                       "\"main\", URL: ") +
                               opaque);
    EXPECT_EQ(send(call("https://app.test/")).value, replaced);
  }
  EXPECT_EQ(handled_, (std::vector<std::string>{"desktop_login", "desktop_login local"}));
  // The check sees the reporting document's address and its side of the local line.
  EXPECT_EQ(authority_->seen,
            (std::vector<std::string>{
                "desktop_login main https://app.test/dashboard/decks?x=1#y",
                "desktop_login main https://evil.test/race.html",
                "desktop_login main kehys://localhost/index.html?desktop_logged_out=1 local",
                "desktop_login main kehys://localhost:80/index.html"}));
}

TEST_F(BridgeDispatch, TheRecordFollowsItsDocumentWithinItsOrigin) {
  const auto committed = [this] { return view_.committed() ? view_.committed()->href() : ""; };
  view_.move("https://app.test/dashboard");  // nothing has committed: nothing to move
  EXPECT_EQ(committed(), "");

  view_.commit("https://app.test/dashboard");
  view_.move("https://app.test/dashboard/decks/7?after=push");
  view_.move("https://app.test/dashboard/decks/7?after=push#frag");
  EXPECT_EQ(committed(), "https://app.test/dashboard/decks/7?after=push#frag");
  // No move changes the origin, however the view's address came to name another.
  for (const char* elsewhere :
       {"https://evil.test/dashboard", "http://app.test/dashboard",
        "https://app.test:8443/dashboard", "about:blank", "not an address"}) {
    SCOPED_TRACE(elsewhere);
    view_.move(elsewhere);
    EXPECT_EQ(committed(), "https://app.test/dashboard/decks/7?after=push#frag");
  }

  // The local page that drops its query stays the local page.
  view_.commit("kehys://localhost/?desktop_logged_out=1");
  view_.move("kehys://localhost/");
  EXPECT_EQ(committed(), "kehys://localhost/");
  EXPECT_TRUE(send(call("kehys://localhost/")).ok);
  EXPECT_EQ(handled_, std::vector<std::string>{"desktop_login local"});
}

TEST_F(BridgeDispatch, MalformedMessagesAreRefusedWithPlainTextAndExactlyOneReply) {
  view_.commit("https://app.test/");
  struct Case {
    std::string text;
    std::string refusal;
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::vector<Case> cases = {
      {"https://app.test\nhttps://app.test/\ndesktop_login", "invalid invoke message"},
      {call("https://app.test/") + "\nextra line", "invalid invoke message"},
      {call("https://app.test/", "desktop_login", "{"), "invalid invoke message"},
      {call("https://app.test/", "desktop_login", deep), "invoke message nested too deeply"},
      {call("https://app.test/", "desktop_login", R"({"__kehysRaw":[1,256]})"),
       "invalid invoke message: item 1: invalid type: integer `256`, expected a byte from 0 to "
       "255"},
      {call("https://app.test/", "desktop_login", R"({"__kehysRaw":[-1]})"),
       "invalid invoke message: item 0: invalid type: integer `-1`, expected a byte from 0 to 255"},
      {call("https://app.test/", "desktop_login", R"({"__kehysRaw":["7"]})"),
       "invalid invoke message: item 0: invalid type: string \"7\", expected a byte from 0 to 255"},
      {call("https://app.test/", "unknown"), "command unknown not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto reply = send(c.text);
    EXPECT_EQ(reply.count, 1);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.refusal);
  }
  EXPECT_TRUE(handled_.empty());
}

TEST_F(BridgeDispatch, RawBytesAndCoreKeysReachTheirHandlers) {
  view_.commit("https://app.test/");
  EXPECT_TRUE(send(call("https://app.test/", "desktop_login", R"({"__kehysRaw":[0,7,255]})")).ok);
  ASSERT_TRUE(std::holds_alternative<kehys::RawBody>(body_));
  EXPECT_EQ(std::get<kehys::RawBody>(body_), (kehys::RawBody{0, 7, 255}));
  // Not an array: an ordinary argument named like the raw body.
  EXPECT_TRUE(send(call("https://app.test/", "desktop_login", R"({"__kehysRaw":"x"})")).ok);
  EXPECT_EQ(std::get<Json>(body_), (Json{{"__kehysRaw", "x"}}));
  EXPECT_EQ(send(call("https://app.test/", "plugin:window|title")).value, "core");
  EXPECT_EQ(handled_.back(), "plugin:window|title");
}

TEST_F(BridgeDispatch, WithoutAnAuthorityEveryCallIsRefused) {
  routes_.authority = nullptr;
  view_.commit("kehys://localhost/index.html");
  auto reply = send(call("kehys://localhost/index.html"));
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.value.get<std::string>().find("not allowed"), std::string::npos);
  EXPECT_TRUE(handled_.empty());
}

}  // namespace
