// The record of the document each webview shows, which the bridge checks callers against and
// Window::url() reads: taken from the document that commits, and moved with that document's
// same-document navigations (history push and replace, fragments, history steps between them).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "kehys/bridge/bridge.hpp"

namespace kehys::gtk {

struct GtkApp;

void attach_document_record(GtkApp& app, const std::shared_ptr<BridgeView>& view,
                            WebKitWebView* webview);

// Says, before the load is asked for, that the application starts a load of its own: the view's
// address now runs ahead to its target, and is no document's until it commits.
void expect_own_load(WebKitWebView* webview);
// Says that the engine is about to show its error page for `address`: a load that failed before
// any answer, or the document at that address, which failed before its end. The page commits as
// "about:blank", but it stands for that address.
void expect_error_page(WebKitWebView* webview, const char* address);

}  // namespace kehys::gtk
