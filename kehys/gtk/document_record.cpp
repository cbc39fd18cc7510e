// The view's address (webkit_web_view_get_uri) is the committed document's only while no other
// load is under way: it runs ahead to a load the application asked for the moment it is asked,
// to a redirect's target, and to the engine's own error page. So the address at a commit comes
// from the document's main resource, and a move is taken from the view's address only while
// nothing else is loading; otherwise the move waits for the load to end.
#include "document_record.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core_gtk.hpp"
#include "gtk_app.hpp"

namespace kehys::gtk {

namespace {

constexpr const char* kRecordKey = "kehys-document-record";

struct DocumentRecord {
  GtkApp* app;
  std::shared_ptr<BridgeView> view;
  // A load the view's address may already name: asked for, not yet started.
  bool load_asked = false;
  // A load has started and nothing has committed since.
  bool provisional = false;
  std::optional<std::string> error_page_for;
  // The engine's error page is shown: it stands for an address and never moves, whatever the
  // view's address says (the failed load's first address).
  bool shows_error_page = false;
};

DocumentRecord* record_of(WebKitWebView* webview) {
  return static_cast<DocumentRecord*>(g_object_get_data(G_OBJECT(webview), kRecordKey));
}

// The address the committing document was loaded from.
std::string committed_address(WebKitWebView* webview, DocumentRecord& record) {
  const auto error_page = std::exchange(record.error_page_for, std::nullopt);
  WebKitWebResource* main = webkit_web_view_get_main_resource(webview);
  const char* uri = main ? webkit_web_resource_get_uri(main) : nullptr;
  record.shows_error_page = error_page && uri && std::string_view(uri) == "about:blank";
  if (record.shows_error_page) return *error_page;
  // No main resource: the empty document a new view or "about:blank" makes.
  return uri ? uri : "about:blank";
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto& record = *static_cast<DocumentRecord*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    record.load_asked = false;
    record.provisional = true;
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  record.provisional = false;
  record.view->commit(committed_address(webview, record));
  // Nor does the new document get the events the last one listened for (local paths of a drop),
  // nor keep the images the last one made: nothing can name them any more.
  auto& core = core_environment(*record.app);
  core.events.forget(record.view->window());
  core.images->forget(record.view->window());
}

// The view's address is the committed document's: no load is under way, or the one that was
// has committed and no other has been asked for.
bool address_is_committed_documents(WebKitWebView* webview, const DocumentRecord& record) {
  return !webkit_web_view_is_loading(webview) || (!record.provisional && !record.load_asked);
}

void follow_move(WebKitWebView* webview, DocumentRecord& record) {
  if (record.shows_error_page || !address_is_committed_documents(webview, record)) return;
  if (const char* uri = webkit_web_view_get_uri(webview)) record.view->move(uri);
}

void on_uri_changed(WebKitWebView* webview, GParamSpec*, gpointer data) {
  follow_move(webview, *static_cast<DocumentRecord*>(data));
}

void on_loading_changed(WebKitWebView* webview, GParamSpec*, gpointer data) {
  auto& record = *static_cast<DocumentRecord*>(data);
  if (webkit_web_view_is_loading(webview)) return;
  // Every load has ended, committed or not: a move made meanwhile shows now.
  record.load_asked = false;
  record.provisional = false;
  follow_move(webview, record);
}

}  // namespace

void attach_document_record(GtkApp& app, const std::shared_ptr<BridgeView>& view,
                            WebKitWebView* webview) {
  auto* record = new DocumentRecord{&app, view};
  g_object_set_data_full(G_OBJECT(webview), kRecordKey, record,
                         [](gpointer data) { delete static_cast<DocumentRecord*>(data); });
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), record);
  g_signal_connect(webview, "notify::uri", G_CALLBACK(on_uri_changed), record);
  g_signal_connect(webview, "notify::is-loading", G_CALLBACK(on_loading_changed), record);
}

void expect_own_load(WebKitWebView* webview) {
  if (auto* record = record_of(webview)) record->load_asked = true;
}

void expect_error_page(WebKitWebView* webview, const char* address) {
  auto* record = record_of(webview);
  if (!record) return;
  record->error_page_for = address;
  // The engine asks for its error page itself.
  record->load_asked = true;
}

}  // namespace kehys::gtk
