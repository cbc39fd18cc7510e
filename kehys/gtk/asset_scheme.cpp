// The local application origin, kehys://localhost: serves the context's asset source.
#include "asset_scheme.hpp"

#include <gio/gio.h>

#include <string>

#include "gtk_app.hpp"
#include "kehys/app/local_origin.hpp"

namespace kehys::gtk {

namespace {

// Sends one complete response. The body moves to the heap and GBytes wraps it without a copy; the
// free function deletes the vector once the last reference to the bytes is gone, which may be long
// after this call returns.
void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            std::string_view content_type, std::vector<std::uint8_t>&& body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  // A string_view need not end in a NUL, so a temporary string supplies one for the length of the
  // call.
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds the response, which holds the stream, which holds the bytes, so only the
  // local references are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view text = "not found";
  finish(request, 404, "Not Found", "text/plain; charset=utf-8",
         std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An address that does not parse, another origin, a missing asset source and an unknown path all
// end in the same 404.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  auto url = Url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!url || !is_local_origin(*url) || !app.context.assets) {
    not_found(request);
    return;
  }
  std::string path(url->path());
  if (path.empty() || path == "/") path = "/index.html";
  auto content = app.context.assets->get(path);
  if (!content) {
    not_found(request);
    return;
  }
  finish(request, 200, "OK", content_type_for(path), std::move(*content));
}

}  // namespace

void register_asset_scheme(GtkApp& app) {
  // WebKit keeps the bare address of app with no destroy callback, so app must outlive every
  // request for this scheme.
  webkit_web_context_register_uri_scheme(app.web_context, std::string(kLocalScheme).c_str(), serve,
                                         &app, nullptr);
}

}  // namespace kehys::gtk
