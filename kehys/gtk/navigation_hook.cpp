// Top-level navigations for the plug-ins' navigation handlers: every address of a top-level load
// is decided before anything of its answer is used, so that a refused page is never painted
// and none of its scripts run.
//
// A load that answers at once is decided at the main frame's response (links, scripts, forms,
// history, the shell's own loads): its request has gone out, but nothing of the page exists
// yet. A load that the server redirects is decided at each redirect, before the answer at the
// next address is read: at the first, the load's first address (which only the view's main
// resource still names) and then each target. A load that fails before any response gets no
// response stage, yet WebKit commits its error page under the failing address, so the handlers
// see that address too. Only the view's main resource is followed: frames never reach the
// handlers.
#include "navigation_hook.hpp"

#include <cstdio>
#include <utility>

#include "document_record.hpp"
#include "gtk_backend.hpp"

namespace kehys::gtk {

namespace {

constexpr const char* kContextKey = "kehys-navigation";

// The one load the application asked for itself, from the moment it is asked until the
// handlers decide it, or it ends, or another load takes its place: a page that cancels it and
// later goes to the same address is making a navigation of its own.
struct OwnLoad {
  Url address;
  bool started = false;  // its main resource has started loading
};

struct NavigationContext {
  GtkApp* app;
  std::shared_ptr<BridgeView> view;  // the document the view shows
  std::optional<OwnLoad> own;

  // The current load: its first address, the last address decided (where the next one comes
  // from), and whether one was refused, after which nothing more of the load is allowed.
  std::string first;
  std::optional<Url> decided;
  bool refused = false;
};

NavigationContext& context_of(WebKitWebView* webview) {
  return *static_cast<NavigationContext*>(g_object_get_data(G_OBJECT(webview), kContextKey));
}

void forget_load(NavigationContext& context) {
  context.first.clear();
  context.decided.reset();
  context.refused = false;
}

bool ask_handlers(NavigationContext& context, const Navigation& navigation) {
  Window window(context.app->backend, context.view->window());
  for (const auto& plugin : context.app->plugins) {
    if (plugin.on_navigation && !plugin.on_navigation(window, navigation)) return false;
  }
  return true;
}

// The answer for the load's next address, `uri`; an address already decided is not asked again.
bool decide(NavigationContext& context, const char* uri) {
  if (context.refused) return false;
  auto url = Url::parse(uri ? uri : "");
  if (!url) {
    // No handler could tell where it leads. The address itself may carry a secret.
    std::fprintf(stderr, "kehys: refused a top-level navigation whose address does not parse: %s\n",
                 url.error().display().c_str());
    context.refused = true;
    return false;
  }
  if (context.decided == *url) return true;
  Navigation navigation{*url, context.decided, false};
  if (!context.decided) {
    // The load's first address comes from the document the view shows. Once the application's
    // own load has started, it is the load under way: its first decision uses the mark up.
    navigation.source = context.view->committed();
    if (context.own && context.own->started) {
      navigation.by_application = context.own->address == *url;
      context.own.reset();
    }
  }
  // A window never shows the machine's own files, whatever the handlers say.
  const bool allowed = url->scheme() != "file" && ask_handlers(context, navigation);
  context.decided = std::move(*url);
  context.refused = !allowed;
  return allowed;
}

bool is_address(const char* uri, const Url& address) {
  auto url = Url::parse(uri ? uri : "");
  return url && *url == address;
}

void on_resource_load_started(WebKitWebView* webview, WebKitWebResource* resource,
                              WebKitURIRequest*, gpointer data) {
  if (webkit_web_view_get_main_resource(webview) != resource) return;
  // A new main resource is a new load: the application's own, or one that took its place.
  auto* context = static_cast<NavigationContext*>(data);
  forget_load(*context);
  const char* uri = webkit_web_resource_get_uri(resource);
  if (uri) context->first = uri;
  if (auto& own = context->own) {
    if (own->started || !is_address(uri, own->address))
      own.reset();
    else
      own->started = true;
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  auto* context = static_cast<NavigationContext*>(data);
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
  const bool allowed = decide(*context, uri);
  forget_load(*context);
  if (allowed) return FALSE;  // WebKit's own default: show, download or drop the response
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto* context = static_cast<NavigationContext*>(data);
  if (event == WEBKIT_LOAD_STARTED) forget_load(*context);
  if (event != WEBKIT_LOAD_REDIRECTED) return;
  // The view's address is the redirect's target here; the address that answered with the
  // first redirect is the load's first, which no later stage sees.
  const char* target = webkit_web_view_get_uri(webview);
  const std::string first = std::exchange(context->first, std::string());
  const bool allowed =
      (first.empty() || decide(*context, first.c_str())) && decide(*context, target);
  if (!allowed) webkit_web_view_stop_loading(webview);
}

gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent event, gchar* uri, GError* error,
                        gpointer data) {
  auto& context = *static_cast<NavigationContext*>(data);
  // Cancelled loads, refused responses, downloads and content that cannot be shown end here
  // too; none of them commits anything. The application's own load, once started, is the one
  // under way: if it ends so, its mark goes with it.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    if (context.own && context.own->started && is_address(uri, context.own->address))
      context.own.reset();
    return FALSE;
  }
  if (!uri) return FALSE;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Decided at its answer, the document failed before its end: the engine's error page
    // replaces it and stands for where that document was, moves included.
    const auto& shown = context.view->committed();
    expect_error_page(webview, shown ? shown->href().c_str() : uri);
    return FALSE;
  }
  // Refused: no error page under that address either.
  if (!decide(context, uri)) return TRUE;
  expect_error_page(webview, uri);
  return FALSE;
}

}  // namespace

void attach_navigation(GtkApp& app, const std::shared_ptr<BridgeView>& view,
                       WebKitWebView* webview) {
  // A page restored from the page cache skips the response stage.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(webview), FALSE);
  auto* context = new NavigationContext{&app, view};
  g_object_set_data_full(G_OBJECT(webview), kContextKey, context,
                         [](gpointer data) { delete static_cast<NavigationContext*>(data); });
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), context);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), context);
  g_signal_connect(webview, "resource-load-started", G_CALLBACK(on_resource_load_started), context);
}

void load_own_page(WebKitWebView* webview, const std::string& url) {
  auto parsed = Url::parse(url);
  context_of(webview).own =
      parsed ? std::optional<OwnLoad>(OwnLoad{std::move(*parsed)}) : std::nullopt;
  expect_own_load(webview);
  webkit_web_view_load_uri(webview, url.c_str());
}

}  // namespace kehys::gtk
