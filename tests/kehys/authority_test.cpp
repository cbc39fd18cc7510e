/*
 * Checks how manifests and grants resolve into a table of allowed and denied entries, and how an
 * authority answers calls from such a table. The helpers build small manifests in memory, and
 * main_grant is shared by both halves. The resolution tests read the table directly: its keys, the
 * order of entries and the grants it refuses. The authority tests move a table into an Authority
 * and ask about key, window, webview and origin. A resolved table is dereferenced only after an
 * ASSERT has shown that resolving succeeded.
 */
#include "kehys/access/authority.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kehys/access/resolution.hpp"

namespace {

using kehys::CallOrigin;

// The identifier carries no plug-in prefix; that comes from the manifest's key. "allow-look" under
// "core:thing" is granted as "core:thing:allow-look" and ends up in the table as
// "plugin:thing|look".
kehys::Permission allow(std::string id, std::string command) {
  return {.identifier = std::move(id), .allowed_commands = {std::move(command)}};
}

kehys::Permission deny(std::string id, std::string command) {
  return {.identifier = std::move(id), .denied_commands = {std::move(command)}};
}

kehys::Manifest manifest(std::vector<kehys::Permission> permissions,
                         std::vector<std::string> default_members) {
  kehys::Manifest m;
  for (auto& p : permissions) {
    // The map key needs its own copy, since the same call moves p, identifier included, into the
    // map.
    std::string key = p.identifier;
    m.permissions.emplace(std::move(key), std::move(p));
  }
  m.default_set = kehys::PermissionSet{"default", "", std::move(default_members)};
  return m;
}

// An application manifest with two commands, a plug-in "core:thing" with two commands, and a
// plug-in "extra" that denies one of the thing commands.
kehys::ManifestMap sample_manifests() {
  kehys::ManifestMap map;
  map.emplace(std::string(kehys::kAppManifestKey),
              manifest({allow("allow-ping", "ping"), allow("allow-pong", "pong")},
                       {"allow-pong", "allow-ping"}));
  // Holds no permission itself, only a reference to another manifest's default set: "core:default"
  // leads to "core:thing:default", which leads to allow-look and allow-poke.
  map.emplace("core", manifest({}, {"core:thing:default"}));
  // No default set names deny-poke, so it takes effect only where a grant lists it.
  map.emplace("core:thing", manifest({allow("allow-look", "look"), allow("allow-poke", "poke"),
                                      deny("deny-poke", "poke")},
                                     {"allow-look", "allow-poke"}));
  return map;
}

const CallOrigin kLocal{true, "kehys://localhost/index.html"};

CallOrigin remote(std::string url) {
  return {false, std::move(url)};
}

kehys::Grant main_grant() {
  return {.permissions = {"default", "core:default"},
          .windows = {"main"},
          .local = true,
          .remote_urls = {"https://app.example/*"}};
}

TEST(Resolution, FormsKeysAndOneEntryPerOriginInGrantOrder) {
  const kehys::Grant grant = main_grant();
  auto table = kehys::resolve(sample_manifests(), std::span(&grant, 1));
  ASSERT_TRUE(table) << table.error().display();
  std::vector<std::string> keys;
  for (const auto& [key, entries] : table->allowed) {
    keys.push_back(key);
    // One entry comes from local = true and one from the single remote pattern, in that order. The
    // check is an ASSERT because the lines below index both.
    ASSERT_EQ(entries.size(), 2u) << key;
    EXPECT_TRUE(std::holds_alternative<kehys::LocalOrigin>(entries[0].origin));
    EXPECT_EQ(std::get<kehys::RemoteOrigin>(entries[1].origin).pattern_text,
              "https://app.example/*");
  }
  // The keys come out sorted, so ping leads although the default set names allow-pong first.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ping", "plugin:thing|look", "plugin:thing|poke", "pong"}));
  EXPECT_TRUE(table->denied.empty());
  EXPECT_TRUE(table->has_app_manifest);
}

TEST(Resolution, RefusesBrokenReferencesAndPatterns) {
  auto map = sample_manifests();
  // A set whose only member is itself must end in an error rather than endless expansion.
  map["core:thing"].sets.emplace("loop", kehys::PermissionSet{"loop", "", {"loop"}});
  // The scope is present though empty, and that alone makes a grant of this permission fail.
  map["core:thing"].permissions["allow-look"].allowed_scope = std::vector<kehys::Json>{};

  auto fails = [&](kehys::Grant grant) {
    return !kehys::resolve(map, std::span(&grant, 1)).has_value();
  };
  EXPECT_TRUE(fails({.permissions = {"allow-missing"}, .windows = {"main"}}));
  EXPECT_TRUE(fails({.permissions = {"core:nothing:default"}, .windows = {"main"}}));
  EXPECT_TRUE(fails({.permissions = {"core:thing:loop"}, .windows = {"main"}}));
  EXPECT_TRUE(fails({.permissions = {"core:thing:allow-look"}, .windows = {"main"}}));
  EXPECT_TRUE(fails({.permissions = {"default"}, .windows = {"[main"}}));
  EXPECT_TRUE(fails({.permissions = {"default"},
                     .windows = {"main"},
                     .remote_urls = {"https://app.example/:id"}}));
  // The same edited map resolves when a grant reaches none of its broken parts: "default" here
  // leads only to the application's ping and pong.
  EXPECT_FALSE(fails({.permissions = {"default"}, .windows = {"main"}}));
}

struct AccessCase {
  std::string key;
  std::string window;
  std::string webview;
  CallOrigin origin;
  bool allowed;
};

TEST(Authority, ChecksDeniedFirstThenOriginAndLabels) {
  const std::vector<kehys::Grant> grants{
      main_grant(),
      {.permissions = {"core:thing:deny-poke"}, .windows = {"main"}, .local = true},
      {.permissions = {"allow-ping"}, .windows = {}, .webviews = {"side*"}, .local = true},
  };
  auto table = kehys::resolve(sample_manifests(), grants);
  ASSERT_TRUE(table) << table.error().display();
  const kehys::Authority authority(sample_manifests(), std::move(*table));

  const std::vector<AccessCase> cases{
      {"ping", "main", "main", kLocal, true},
      {"plugin:thing|look", "main", "main", remote("https://app.example/x?y#z"), true},
      {"plugin:thing|look", "main", "main", remote("http://app.example/"), false},
      {"plugin:thing|look", "main", "main", remote("not a url"), false},
      {"plugin:thing|look", "main", "main", {true, "https://app.example/"}, true},
      {"plugin:thing|look", "other", "main", kLocal, false},
      {"plugin:thing|look", "Main", "main", kLocal, false},
      {"Plugin:thing|look", "main", "main", kLocal, false},
      {"plugin:thing|unknown", "main", "main", kLocal, false},
      // Denied for local pages in "main", though the first grant allows it.
      {"plugin:thing|poke", "main", "main", kLocal, false},
      {"plugin:thing|poke", "main", "main", remote("https://app.example/"), true},
      // A webview pattern grants regardless of the window.
      {"ping", "elsewhere", "sidebar", kLocal, true},
      {"ping", "elsewhere", "sidebar", remote("https://app.example/"), false},
      {"pong", "elsewhere", "sidebar", kLocal, false},
  };
  for (const AccessCase& c : cases) {
    EXPECT_EQ(authority.allows(c.key, c.window, c.webview, c.origin), c.allowed)
        << c.key << " from " << c.window << "/" << c.webview << " on " << c.origin.url;
    // The bridge keeps a page's address parsed across its calls: the answer must not change.
    CallOrigin kept = c.origin;
    // An address that does not parse has no kept form, so such a case is checked only once.
    if (auto url = kehys::Url::parse(kept.url)) {
      kept.parsed = std::move(*url);
      EXPECT_EQ(authority.allows(c.key, c.window, c.webview, kept), c.allowed)
          << c.key << " from " << c.window << "/" << c.webview << " on " << c.origin.url
          << ", parsed once";
    }
  }
  // Window "main" and webview "sidebar" satisfy two grants at once. The main grant's remote entry
  // for ping is left out because the origin is local.
  auto entries = authority.matching_entries("ping", "main", "sidebar", kLocal);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);  // the main grant's local entry and the webview grant's
}

TEST(Authority, WithoutAnApplicationManifestLocalPagesCallOwnCommandsUnchecked) {
  kehys::ResolvedTable table;  // no entries at all
  table.has_app_manifest = false;
  // With the flag down and no entries, only a local page calling an unprefixed command passes.
  // Remote origins and "plugin:" keys still need an entry, and there is none.
  const kehys::Authority authority({}, std::move(table));
  EXPECT_TRUE(authority.allows("ping", "any", "any", kLocal));
  EXPECT_FALSE(authority.allows("ping", "any", "any", remote("https://app.example/")));
  EXPECT_FALSE(authority.allows("plugin:thing|look", "any", "any", kLocal));
}

}  // namespace
