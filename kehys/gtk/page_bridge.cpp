// The page-to-native bridge on WebKitGTK: carries each call from the bridge's own script world
// to the platform-neutral bridge, saying which document the view has committed, and carries the
// reply back. The message channel exists in that world only, and its script runs in top-level
// frames only: the page's own scripts and every frame reach the native side through the
// document's events or not at all.

#include "page_bridge.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "core_gtk.hpp"
#include "gtk_backend.hpp"
#include "kehys/json/json_bytes.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

namespace {

constexpr const char* kHandlerName = "kehys";
constexpr const char* kBridgeWorld = "kehys-bridge";

struct BridgeContext {
  GtkApp* app;
  std::shared_ptr<BridgeView> view;
};

// The world's script with its blanks filled in for one view.
std::string world_script(const GtkApp& app, const BridgeView& view) {
  std::string text(bridge_world_script());
  const auto fill = [&text](std::string_view blank, const std::string& value) {
    text.replace(text.find(blank), blank.size(), value);
  };
  // Without an authority every call is refused, so no origin is granted.
  Json granted = Json::array();
  if (const auto& authority = app.bridge_routes.authority) {
    auto origins = authority->granted_origins();
    granted = origins ? Json(*origins) : Json();
  }
  fill("__KEHYS_GRANTED_ORIGINS__", granted.dump());
  fill("__KEHYS_NOT_ALLOWED__", Json(not_allowed("", view.window(), view.webview(), "")).dump());
  fill("__KEHYS_MAX_CALL_BYTES__", std::to_string(kMaxCallBytes));
  fill("__KEHYS_CALL_TOO_LONG__", Json(call_too_long()).dump());
  fill("__KEHYS_MAX_BYTES_IN_FLIGHT__", std::to_string(kMaxBytesInFlight));
  fill("__KEHYS_TOO_MUCH_IN_FLIGHT__", Json(too_much_in_flight(kMaxBytesInFlight)).dump());
  fill("__KEHYS_RESERVE_FROM__", std::to_string(kReserveFrom));
  return text;
}

// Holds the engine's reply objects, and the call's part of its view's budget, until the reply
// has gone out on the UI thread.
ReplySink make_sink(WebKitScriptMessageReply* reply, JSCContext* js,
                    std::shared_ptr<CallShare> share) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  return [reply, js, share = std::move(share)](bool ok, const Json& value) mutable {
    // Text from the service may hold invalid UTF-8: replaced rather than fail the reply. Bytes
    // (an image's pixels) are written straight into the text.
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    write_json(text, value);
    text += '}';
    post_to_ui([reply, js, text = std::move(text), share = std::move(share)] {
      // JSON text both ways: the engine's own conversions do not keep key order.
      JSCValue* result = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
}

// The message's length in the engine's characters, read without copying its text out.
std::size_t message_length(JSCValue* value) {
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double characters = jsc_value_to_double(length);
  g_object_unref(length);
  return characters >= 0 ? static_cast<std::size_t>(characters) : 0;
}

// Copies the call's text out of the engine and hands it to the bridge.
void dispatch(GtkApp& app, BridgeView& view, JSCValue* value, std::size_t size, Responder responder,
              std::shared_ptr<CallShare> share) {
  gsize length = 0;
  const std::unique_ptr<char, decltype(&g_free)> text(
      static_cast<char*>(g_bytes_unref_to_data(jsc_value_to_string_as_bytes(value), &length)),
      &g_free);
  // Anything but ASCII would have taken more bytes than were counted.
  if (length != size) return responder.reject_text("invalid invoke message");
  dispatch_bridge_message(std::string_view(text.get(), length), view, app.bridge_routes,
                          Window(app.backend, view.window()), AppHandle(app.backend),
                          std::move(responder), std::move(share));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& context = **static_cast<std::shared_ptr<BridgeContext>*>(data);
  BridgeView& view = *context.view;
  JSCContext* js = jsc_value_get_context(value);
  // The bridge's world announces a long call by its size before it sends it.
  if (jsc_value_is_number(value)) {
    Responder responder(make_sink(reply, js, nullptr));
    const double bytes = jsc_value_to_double(value);
    if (!(bytes >= 0 && bytes <= static_cast<double>(kMaxCallBytes))) {
      responder.reject_text(call_too_long());
    } else if (!view.reserve(static_cast<std::size_t>(bytes))) {
      responder.reject_text(too_much_in_flight(kMaxBytesInFlight));
    } else {
      responder.resolve(nullptr);
    }
    return TRUE;
  }
  // The bridge's world posts each call as ASCII text, so its length in the engine's characters
  // is its length in bytes: known, and counted, before a byte of it is copied out. Nothing else
  // can post at all.
  const bool text_message = jsc_value_is_string(value);
  const std::size_t size = text_message ? message_length(value) : 0;
  std::shared_ptr<CallShare> share;
  if (text_message && size <= kMaxCallBytes) share = view.share_for(size);
  Responder responder(make_sink(reply, js, share));
  if (!text_message) {
    responder.reject_text("invalid invoke message");
  } else if (size > kMaxCallBytes) {
    responder.reject_text(call_too_long());
  } else if (!share) {
    responder.reject_text(too_much_in_flight(kMaxBytesInFlight));
  } else {
    dispatch(*context.app, view, value, size, std::move(responder), std::move(share));
  }
  return TRUE;
}

}  // namespace

void attach_bridge(GtkApp& app, const std::shared_ptr<BridgeView>& view, WebKitWebView* webview) {
  auto* manager = webkit_web_view_get_user_content_manager(webview);
  // The manager may outlive the view, or the view the manager.
  auto context = std::make_shared<BridgeContext>(&app, view);
  const auto release = [](gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<BridgeContext>*>(data);
  };
  g_signal_connect_data(manager, "script-message-with-reply-received::kehys",
                        G_CALLBACK(on_message), new std::shared_ptr<BridgeContext>(context),
                        release, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kBridgeWorld);
  auto* bridge = webkit_user_script_new_for_world(
      world_script(app, *view).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  if (app.context.config.global_page_api) {
    auto text = page_script_for(app, view->window());
    auto* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace kehys::gtk
