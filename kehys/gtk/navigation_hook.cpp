// Top-level navigations for the plug-ins' navigation handlers, decided before the new document
// commits, so that a refused page is never painted and none of its scripts run.
//
// The decision falls at the main frame's response (links, scripts, forms, history, the shell's
// own loads): its request has gone out, but nothing of the page exists yet. Each server redirect
// hop is decided when the main frame reports it, before its response. A load that fails before
// any response gets no response stage, yet WebKit commits its error page under the failing
// address, so the handlers see that address too. The web view reports all three for the main
// frame only: frames never reach the handlers.
#include "gtk_app.hpp"

namespace kehys::gtk {

namespace {

struct NavigationContext {
  GtkApp* app;
  std::string label;
  // The current load's last redirect hop and the handlers' answer for it: the response at that
  // address is not decided twice, and after a refused hop nothing of the load is allowed.
  std::string hop;
  bool hop_allowed = true;
};

bool ask_handlers(NavigationContext& context, const Url& url) {
  Window window(context.app->backend, context.label);
  for (const auto& plugin : context.app->plugins) {
    if (plugin.on_navigation && !plugin.on_navigation(window, url)) return false;
  }
  return true;
}

// The answer for a document about to come from `uri` in the current load.
bool decide(NavigationContext& context, const char* uri) {
  if (!context.hop_allowed) return false;
  if (!context.hop.empty() && context.hop == uri) return true;
  auto url = Url::parse(uri);
  if (!url) return true;
  // A window never shows the machine's own files, whatever the handlers say.
  if (url->scheme() == "file") return false;
  return ask_handlers(context, *url);
}

void forget_hop(NavigationContext& context) {
  context.hop.clear();
  context.hop_allowed = true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  auto* context = static_cast<NavigationContext*>(data);
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
  bool allowed = !uri || decide(*context, uri);
  forget_hop(*context);
  if (allowed) return FALSE;  // WebKit's own default: show, download or drop the response
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto* context = static_cast<NavigationContext*>(data);
  if (event == WEBKIT_LOAD_STARTED) forget_hop(*context);
  if (event != WEBKIT_LOAD_REDIRECTED) return;
  // The view's address is the hop's target here.
  const char* uri = webkit_web_view_get_uri(webview);
  if (!uri || !context->hop_allowed) return;
  bool allowed = decide(*context, uri);
  context->hop = uri;
  context->hop_allowed = allowed;
  if (!allowed) webkit_web_view_stop_loading(webview);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                        gpointer data) {
  // Cancelled loads, refused responses, downloads and content that cannot be shown end here
  // too; none of them commits anything.
  if (event == WEBKIT_LOAD_COMMITTED || !uri ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  // Refused: no error page under that address either.
  return decide(*static_cast<NavigationContext*>(data), uri) ? FALSE : TRUE;
}

}  // namespace

void attach_navigation(GtkApp& app, const std::string& label, WebKitWebView* webview) {
  // A page restored from the page cache skips the response stage.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(webview), FALSE);
  auto* context = new NavigationContext{&app, label};
  g_object_set_data_full(G_OBJECT(webview), "kehys-navigation", context,
                         [](gpointer data) { delete static_cast<NavigationContext*>(data); });
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), context);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), context);
}

}  // namespace kehys::gtk
