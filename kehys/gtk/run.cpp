// Builder::run on WebKitGTK: builds the application, opens the configured windows at the loop's
// first turn, runs the setup hook once, and exits with 0 when the last window has closed.
#include <glib/gstdio.h>

#include <cstdlib>

#include "asset_scheme.hpp"
#include "core_gtk.hpp"
#include "gtk_backend.hpp"
#include "kehys/app/profile.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

namespace {

WindowOptions options_from(const WindowConfig& config) {
  WindowOptions options;
  options.label = config.label;
  options.url = config.url;
  options.title = config.title;
  options.inner_size = config.inner_size;
  options.min_inner_size = config.min_inner_size;
  options.resizable = config.resizable;
  options.decorations = config.decorations;
  options.visible = config.visible;
  options.focused = config.focus;
  options.maximized = config.maximized;
  options.fullscreen = config.fullscreen;
  return options;
}

// The profile persists between runs, in the user's data and cache folders, named by the
// application's identifier.
WebKitWebContext* make_web_context(const AppConfig& config) {
  static constexpr const char* kCookieStore = "cookies.sqlite";
  gchar* data = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
  // Before WebKit makes them with the umask's modes. A profile that stays readable to others is
  // no reason not to start.
  if (auto made = make_private_profile(data, cache, kCookieStore); !made)
    g_printerr("the profile is not private: %s\n", made.error().display().c_str());
  auto* manager = webkit_website_data_manager_new("base-data-directory", data,
                                                  "base-cache-directory", cache, nullptr);
  // Cookies stay in memory unless given a file; the service's sign-in session must outlive a run.
  gchar* cookies = g_build_filename(data, kCookieStore, nullptr);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies,
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(data);
  g_free(cache);
  auto* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

}  // namespace kehys::gtk

namespace kehys {

Result<void> Builder::run(Context context) && {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(Error("failed to initialise GTK: cannot open display"));
  gtk::mark_ui_thread();

  // Lives as long as the process: windows, signal handlers and tasks refer to it.
  auto* app = new gtk::GtkApp();
  app->context = std::move(context);
  app->plugins = std::move(plugins_);
  app->handler = std::move(handler_);
  for (auto script : app->context.page_api_scripts) app->page_script += script;
  app->core = std::make_unique<gtk::CoreState>(*app);
  app->bridge_routes = {app->context.authority, app->handler,
                        [app](CommandCall& call) { return gtk::handle_core_call(*app, call); }};
  if (app->context.assets) app->context.assets->prepare();
  app->web_context = gtk::make_web_context(app->context.config);
  gtk::register_asset_scheme(*app);
  app->backend = std::make_shared<gtk::GtkBackend>(*app);

  struct FirstTurn {
    gtk::GtkApp* app;
    SetupHook setup;
  };
  // Ahead of whatever GTK queued while starting up: the window, and with it the web process,
  // starts a few milliseconds sooner.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        std::unique_ptr<FirstTurn> first(static_cast<FirstTurn*>(data));
        for (const auto& window : first->app->context.config.windows) {
          if (!window.create) continue;
          if (auto made = first->app->backend->create(gtk::options_from(window), &window); !made)
            g_printerr("failed to create window `%s`: %s\n", window.label.c_str(),
                       made.error().display().c_str());
        }
        if (first->setup) {
          AppHandle handle(first->app->backend);
          first->setup(handle);
        }
        if (first->app->windows.empty()) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      new FirstTurn{app, std::move(setup_)}, nullptr);

  gtk_main();
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the program's one way out, once its UI loop is over.
  std::exit(0);
}

}  // namespace kehys
