/*
 * Pins down the access rules that build_authority assembles, from the manifests up to single
 * decisions. The first tests check which permissions exist and which of them the default sets
 * pick, the next one checks the table of allowed commands that results, and the last ones ask for
 * answers by key, window label and origin. They share one authority, which is built on first use
 * and only read afterwards, so the tests can run in any order. Expected origins follow the
 * compiled-in base addresses, while command names and counts are written out here, so a command
 * added to a default set changes several lists.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "context/origins.hpp"
#include "kehys/core/core_catalogue.hpp"

namespace {

using kehys::CallOrigin;

const kehys::Authority& authority() {
  // A function-local static is built on the first call and lives until the program ends, so
  // references and entry addresses taken by a test stay valid throughout it.
  static const auto built = peltovarine::build_authority();
  return *built;
}

// The base address has no trailing slash, so the argument brings its own separator: "/x" gives a
// path, ":8443/" a port and "" the bare origin.
std::string service(std::string_view rest) {
  return peltovarine::service_base_url() + std::string(rest);
}

std::string development(std::string_view rest) {
  return peltovarine::development_base_url() + std::string(rest);
}

TEST(ManifestMap, HoldsElevenManifestsWithTheirCounts) {
  const kehys::ManifestMap& map = authority().manifests();
  // For each manifest key, the number of permissions and then the number of members in its default
  // set. The rows stand in the map's iteration order, because the loop below pairs them by
  // position: '_' sorts before 'c', and "core" before the longer keys that begin with it.
  const std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> expected{
      {"__app-acl__", {8, 8}},   {"core", {0, 9}},           {"core:app", {30, 8}},
      {"core:event", {8, 4}},    {"core:image", {10, 5}},    {"core:menu", {44, 22}},
      {"core:path", {16, 8}},    {"core:resources", {2, 1}}, {"core:tray", {24, 12}},
      {"core:webview", {36, 4}}, {"core:window", {156, 28}},
  };
  // The iterator advances once per expected row without looking for the end, so a smaller map has
  // to stop the test here.
  ASSERT_EQ(map.size(), expected.size());
  std::size_t total = 0;
  auto it = map.begin();
  for (const auto& [key, counts] : expected) {
    EXPECT_EQ(it->first, key);
    const kehys::Manifest& manifest = it->second;
    EXPECT_EQ(manifest.permissions.size(), counts.first) << key;
    ASSERT_TRUE(manifest.default_set) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_EQ(manifest.default_set->members.size(), counts.second) << key;
    EXPECT_TRUE(manifest.sets.empty());
    EXPECT_FALSE(manifest.json);
    total += manifest.permissions.size();
    ++it;
  }
  // The first numbers of the rows added up: 8 + 0 + 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156.
  EXPECT_EQ(total, 334u);
}

// Each identifier can be rebuilt from the single command it covers: open_handoff gives
// allow-open-handoff. The test does that for every permission, then checks that the default sets
// refer only to things that exist.
TEST(ManifestMap, PermissionsFollowTheNamingRule) {
  for (const auto& [key, manifest] : authority().manifests()) {
    std::size_t allows = 0, denies = 0;
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      EXPECT_FALSE(permission.description || permission.allowed_scope || permission.denied_scope ||
                   permission.codes);
      EXPECT_EQ(permission.number, 0u);
      EXPECT_EQ(id.find('_'), std::string::npos) << id;
      // An identifier without "allow-" is treated as a deny. One with neither prefix still fails,
      // because the name rebuilt below would begin with "deny-".
      const bool allow = id.starts_with("allow-");
      const auto& commands = allow ? permission.allowed_commands : permission.denied_commands;
      const auto& others = allow ? permission.denied_commands : permission.allowed_commands;
      // Must hold before commands[0] is read. It also keeps one permission from covering several
      // commands, which a name could not express.
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_TRUE(others.empty()) << id;
      std::string expected_id = (allow ? "allow-" : "deny-") + commands[0];
      // Commands use underscores and identifiers hyphens, so set_title becomes allow-set-title.
      std::ranges::replace(expected_id, '_', '-');
      EXPECT_EQ(id, expected_id);
      (allow ? allows : denies)++;
    }
    // Core plug-ins pair every allow with a deny; the application only allows.
    if (key.starts_with("core:")) {
      // This compares numbers only; that both sides name the same commands is checked against
      // kehys's tables in CoreManifestsAgreeWithKehysTables.
      EXPECT_EQ(allows, denies) << key;
    }
    if (key == "__app-acl__") {
      EXPECT_EQ(denies, 0u);
    }
    // Every set member is an "allow-" permission of the same manifest, or a core default set.
    for (const std::string& member : manifest.default_set->members) {
      if (key == "core") {
        ASSERT_TRUE(member.ends_with(":default"));
        // The cut is at the last colon because the manifest key holds one itself:
        // "core:path:default" gives "core:path".
        const std::string target = member.substr(0, member.rfind(':'));
        EXPECT_TRUE(authority().manifests().contains(target)) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-") && manifest.permissions.contains(member))
            << key << " " << member;
      }
    }
  }
}

TEST(ManifestMap, HoldsTheParticularContent) {
  const kehys::ManifestMap& map = authority().manifests();
  const kehys::Manifest& app = map.at("__app-acl__");
  EXPECT_EQ(app.default_set->members,
            (std::vector<std::string>{
                "allow-desktop-login", "allow-desktop-register", "allow-desktop-forgot-password",
                "allow-desktop-reset-password", "allow-desktop-check-connectivity",
                "allow-open-handoff", "allow-open-dashboard", "allow-open-projection-window"}));
  // The permissions are sorted by identifier, unlike the default set above, which keeps its listed
  // order and starts with allow-desktop-login.
  EXPECT_EQ(app.permissions.begin()->first, "allow-desktop-check-connectivity");
  EXPECT_EQ(app.permissions.at("allow-open-handoff").allowed_commands,
            std::vector<std::string>{"open_handoff"});

  EXPECT_EQ(map.at("core").default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(map.at("core").permissions.empty());

  const kehys::Manifest& resources = map.at("core:resources");
  std::vector<std::string> ids;
  for (const auto& [id, permission] : resources.permissions) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-close", "deny-close"}));
  EXPECT_EQ(resources.default_set->members, std::vector<std::string>{"allow-close"});

  EXPECT_TRUE(map.at("core:menu").permissions.contains("allow-set-as-windows-menu-for-nsapp"));
  EXPECT_TRUE(map.at("core:app").permissions.contains("allow-kehys-version"));
  EXPECT_TRUE(map.at("core:app").permissions.contains("deny-kehys-version"));
  EXPECT_EQ(map.at("core:app").default_set->members[2], "allow-kehys-version");
  // Having a permission is not the same as granting it: this one is outside the default set, so
  // the resolved table has no key for it and the access cases expect set_title to be refused.
  EXPECT_TRUE(map.at("core:window").permissions.contains("allow-set-title"));
}

// Each core manifest says what kehys's table of that plug-in says: an allow and a deny for every
// row and for nothing else, and the set `default` in the table's order.
TEST(ManifestMap, CoreManifestsAgreeWithKehysTables) {
  const kehys::ManifestMap& map = authority().manifests();
  const auto plugins = kehys::core_plugins();
  // The loop below visits only the plug-ins kehys knows, so a surplus core manifest would go
  // unnoticed without this count. The key "core" has no colon and is left out.
  EXPECT_EQ(std::ranges::count_if(
                map, [](const auto& entry) { return entry.first.starts_with("core:"); }),
            std::ssize(plugins));
  for (const kehys::CorePlugin& plugin : plugins) {
    const std::string key = "core:" + std::string(plugin.name);
    SCOPED_TRACE(key);
    ASSERT_TRUE(map.contains(key));
    const kehys::Manifest& manifest = map.at(key);

    std::vector<std::string> rows, allowed, denied;
    for (const kehys::CoreCommand& row : plugin.commands) rows.emplace_back(row.name);
    for (const auto& [id, permission] : manifest.permissions) {
      std::ranges::copy(permission.allowed_commands, std::back_inserter(allowed));
      std::ranges::copy(permission.denied_commands, std::back_inserter(denied));
    }
    // The three lists arrive in different orders, by table row and by identifier, so they are
    // sorted before comparison. Duplicates survive sorting, so a command covered twice would still
    // show up as a difference.
    std::ranges::sort(rows);
    std::ranges::sort(allowed);
    std::ranges::sort(denied);
    EXPECT_EQ(allowed, rows);
    EXPECT_EQ(denied, rows);

    // These are deliberately left unsorted, since the order of the default set must equal the
    // order in the table.
    std::vector<std::string> defaults;
    for (const std::string& member : manifest.default_set->members) {
      auto permission = manifest.permissions.find(member);
      ASSERT_NE(permission, manifest.permissions.end()) << member;
      ASSERT_EQ(permission->second.allowed_commands.size(), 1u) << member;
      defaults.push_back(permission->second.allowed_commands[0]);
    }
    EXPECT_EQ(defaults,
              std::vector<std::string>(plugin.default_set.begin(), plugin.default_set.end()));
  }
}

// The keys are the commands named by the default sets: 8 of the application and 8 + 4 + 5 + 22 + 8
// + 1 + 12 + 4 + 28 = 92 of the core plug-ins, 100 together. Commands that have a permission but
// are in no default set have no key.
TEST(ResolvedTable, HoldsTheHundredKeysWithThreeEntriesEach) {
  const kehys::ResolvedTable& table = authority().table();
  std::vector<std::string> expected{"desktop_check_connectivity",
                                    "desktop_forgot_password",
                                    "desktop_login",
                                    "desktop_register",
                                    "desktop_reset_password",
                                    "open_dashboard",
                                    "open_handoff",
                                    "open_projection_window"};
  // Core commands get keys such as "plugin:app|version", while the application's own commands are
  // listed above under their bare names.
  auto add = [&](std::string_view plugin, std::vector<std::string_view> commands) {
    for (std::string_view command : commands) {
      expected.push_back("plugin:" + std::string(plugin) + "|" + std::string(command));
    }
  };
  add("app", {"bundle_type", "identifier", "kehys_version", "name", "register_listener",
              "remove_listener", "supports_multiple_windows", "version"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append",
               "create_default",
               "get",
               "insert",
               "is_checked",
               "is_enabled",
               "items",
               "new",
               "popup",
               "prepend",
               "remove",
               "remove_at",
               "set_accelerator",
               "set_as_app_menu",
               "set_as_help_menu_for_nsapp",
               "set_as_window_menu",
               "set_as_windows_menu_for_nsapp",
               "set_checked",
               "set_enabled",
               "set_icon",
               "set_text",
               "text"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
               "resolve_directory"});
  add("resources", {"close"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
               "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
               "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  add("webview",
      {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window",
      {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
       "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
       "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
       "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
       "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
       "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
       "scale_factor",       "scene_identifier",   "theme",           "title"});
  ASSERT_EQ(expected.size(), 100u);
  // The table is read in key order and compared element by element, so a name put in the wrong
  // place in the lists above is reported here rather than as a puzzling mismatch later.
  EXPECT_TRUE(std::ranges::is_sorted(expected));

  std::vector<std::string> keys;
  for (const auto& [key, entries] : table.allowed) {
    keys.push_back(key);
    // One entry for each origin, in a fixed order: local, development, service. The indexing below
    // and in ReportsTheMatchingEntry depends on it.
    ASSERT_EQ(entries.size(), 3u) << key;
    EXPECT_TRUE(std::holds_alternative<kehys::LocalOrigin>(entries[0].origin));
    // std::get throws if the entry holds the other kind of origin, which GoogleTest reports as a
    // failure of this test.
    EXPECT_EQ(std::get<kehys::RemoteOrigin>(entries[1].origin).pattern_text, development("/*"));
    EXPECT_EQ(std::get<kehys::RemoteOrigin>(entries[2].origin).pattern_text, service("/*"));
    for (const kehys::CommandEntry& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 2u);
      EXPECT_EQ(entry.windows[0].text(), "main");
      EXPECT_EQ(entry.windows[1].text(), "projection");
      // No entry lists a webview, so the calls allowed in the access cases are allowed through
      // their window label.
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope);
    }
  }
  EXPECT_EQ(keys, expected);
  // The manifests do define deny permissions, but the default sets take only "allow-" ones. A
  // command is therefore refused because its key is absent from the allowed table, not because a
  // deny entry matches.
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_TRUE(table.has_app_manifest);
}

// One question to the authority and its expected answer. The window label serves as the webview
// label too.
struct AccessCase {
  std::string key;
  std::string window;
  CallOrigin origin;
  bool allowed;
};

// The flag, not the address, makes a call local: the same URL passed through remote() is expected
// to be refused.
const CallOrigin kLocal{true, "kehys://localhost/index.html"};

CallOrigin remote(std::string url) {
  return {false, std::move(url)};
}

// A call passes only when key, window label and origin all fit, and most refused cases change just
// one of them. Keys and labels must match whole and in the same case, so "Main" and "main2" fail
// beside "main". For an origin, path, query and fragment do not matter, and the bare address
// without a slash counts too, while another scheme, host or port is refused.
TEST(AccessCheck, DecidesByKeyWindowAndOrigin) {
  // Strips the scheme so that near misses can be built from the real host: the same host over
  // http, and a longer host that merely begins with it, which a plain text prefix check would
  // accept.
  const std::string host = service("").substr(std::string("https://").size());
  const std::vector<AccessCase> cases{
      // The sign-in page and the service's pages.
      {"desktop_login", "main", kLocal, true},
      {"desktop_login", "main", {true, "kehys://localhost/?offline=1"}, true},
      {"open_handoff", "main", remote(service("")), true},
      {"open_handoff", "main", remote(service("/")), true},
      {"open_handoff", "main", remote(service("/dashboard?desktop=1")), true},
      {"open_handoff", "main", remote(service("/a/b#frag")), true},
      {"open_handoff", "main", remote(service("/desktop/auth/callback?x=1&y=2#z")), true},
      {"open_projection_window", "projection", remote(service("/dashboard/projection")), true},
      {"plugin:window|title", "projection", remote(service("/dashboard/projection")), true},
      {"desktop_check_connectivity", "projection", kLocal, true},
      // The development origin, from either window.
      {"desktop_register", "main", remote(development("/")), true},
      {"plugin:path|resolve_directory", "projection", remote(development("/x?y")), true},
      {"plugin:app|kehys_version", "main", remote(development("/")), true},
      // Other schemes, hosts and ports.
      {"open_handoff", "main", remote("http://" + host + "/"), false},
      {"open_handoff", "main", remote(service(":8443/")), false},
      {"open_handoff", "main", remote("https://elsewhere.example/"), false},
      {"open_handoff", "main", remote("https://" + host + ".evil.example/"), false},
      {"open_handoff", "main", remote("kehys://localhost/index.html"), false},
      {"desktop_login", "main", remote("about:blank"), false},
      // Other window labels.
      {"desktop_login", "Main", kLocal, false},
      {"desktop_login", "main2", kLocal, false},
      {"desktop_login", "mainx", kLocal, false},
      {"desktop_login", "Projection", remote(service("/")), false},
      {"desktop_login", "", kLocal, false},
      {"desktop_login", "settings", kLocal, false},
      // Core commands outside the default sets, and case variants of listed keys.
      {"plugin:app|app_hide", "main", kLocal, false},
      {"plugin:window|set_title", "main", remote(service("/")), false},
      {"plugin:webview|create_webview_window", "projection", kLocal, false},
      {"plugin:webview|create_webview", "main", kLocal, false},
      {"plugin:window|close", "main", kLocal, false},
      {"Desktop_login", "main", kLocal, false},
      {"DESKTOP_LOGIN", "main", kLocal, false},
      {"plugin:Window|title", "main", kLocal, false},
      {"plugin:window|Title", "main", kLocal, false},
      {"plugin:resources|close", "main", kLocal, true},
      {"", "main", kLocal, false},
  };
  for (const AccessCase& c : cases) {
    EXPECT_EQ(authority().allows(c.key, c.window, c.window, c.origin), c.allowed)
        << c.key << " from \"" << c.window << "\" on " << (c.origin.local ? "local " : "")
        << c.origin.url;
  }
}

TEST(AccessCheck, GrantsTheLocalTheDevelopmentAndTheServiceOriginOnly) {
  EXPECT_EQ(authority().granted_origins(),
            (std::vector<std::string>{"kehys://localhost", development(""), service("")}));
}

// The result points into the authority's own table, so addresses are compared rather than
// contents. Of the three entries of a key just one fits each call: index 0 for the local page and
// index 2 for the service, index 1 being the development origin.
TEST(AccessCheck, ReportsTheMatchingEntry) {
  auto local = authority().matching_entries("desktop_login", "main", "main", kLocal);
  ASSERT_TRUE(local);
  ASSERT_EQ(local->size(), 1u);
  EXPECT_EQ(local->front(), &authority().table().allowed.at("desktop_login")[0]);

  auto remote_call =
      authority().matching_entries("open_handoff", "main", "main", remote(service("/x")));
  ASSERT_TRUE(remote_call);
  ASSERT_EQ(remote_call->size(), 1u);
  EXPECT_EQ(remote_call->front(), &authority().table().allowed.at("open_handoff")[2]);
}

}  // namespace
