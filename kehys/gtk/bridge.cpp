// The page-to-native bridge: the page API script in top-level frames, script messages with
// replies, the invoke key, the access check and the hand-over to the command handler.
#include <jsc/jsc.h>

#include "core_gtk.hpp"
#include "kehys/json_text.hpp"
#include "gtk_app.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

namespace {

constexpr const char* kHandlerName = "kehys";
// Far beyond any real call's arguments, far below what parsing and copying can survive.
constexpr std::size_t kMaxMessageNesting = 128;

struct BridgeContext {
  GtkApp* app;
  std::string label;
  // The origin of the page last seen calling: parsed again only when the page's address changes.
  CallOrigin last_origin;
};

// Holds the engine's reply objects until the reply goes out on the UI thread.
ReplySink make_sink(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  return [reply, js](bool ok, const Json& value) {
    // Text from the service may hold invalid UTF-8: replace it rather than fail the reply.
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '}';
    post_to_ui([reply, js, text = std::move(text)] {
      // JSON text both ways: the engine's own conversions do not keep key order.
      JSCValue* result = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
}

const CallOrigin& origin_of(BridgeContext& context, WebKitWebView* webview) {
  const char* uri = webkit_web_view_get_uri(webview);
  std::string_view shown = uri ? uri : "about:blank";
  if (shown != context.last_origin.url) {  // never empty, so the first call parses too
    CallOrigin origin{false, std::string(shown)};
    if (auto url = Url::parse(origin.url)) {
      origin.local = url->scheme() == kScheme && url->host() == std::optional<std::string_view>(kLocalHost);
      origin.parsed = std::move(*url);
    }
    context.last_origin = std::move(origin);
  }
  return context.last_origin;
}

// What the page API sends: three lines, the invoke key, the command name and the arguments as
// JSON text (which never holds a line break).
struct InvokeMessage {
  std::string_view key;
  std::string_view cmd;
  std::string_view args;
};

std::optional<InvokeMessage> split_message(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos || text.find('\n', second + 1) != std::string_view::npos)
    return std::nullopt;
  return InvokeMessage{text.substr(0, first), text.substr(first + 1, second - first - 1),
                       text.substr(second + 1)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* context = static_cast<BridgeContext*>(data);
  GtkApp& app = *context->app;
  Responder responder(make_sink(reply, jsc_value_get_context(value)));

  const std::unique_ptr<char, decltype(&g_free)> text(
      jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr, &g_free);
  auto message = split_message(text ? text.get() : "");
  if (!message) {
    responder.reject_text("invalid invoke message");
    return TRUE;
  }
  // Only our own script in a top-level frame knows the key; an iframe's page does not. Checked
  // before anything of the message is parsed.
  if (message->key != app.invoke_key) {
    responder.reject_text("invoke key mismatch");
    return TRUE;
  }
  if (!json_nesting_within(message->args, kMaxMessageNesting)) {
    responder.reject_text("invoke message nested too deeply");
    return TRUE;
  }
  Json args = Json::parse(message->args, nullptr, false);
  if (args.is_discarded()) {
    responder.reject_text("invalid invoke message");
    return TRUE;
  }
  auto entry = app.windows.find(context->label);
  if (entry == app.windows.end()) {
    responder.reject_text("window not found");
    return TRUE;
  }
  std::string name(message->cmd);
  // Read only before the handler runs: a call the handler lets in may replace the cached origin.
  const CallOrigin& origin = origin_of(*context, entry->second.webview);
  if (app.context.authority &&
      !app.context.authority->allows(name, context->label, context->label, origin)) {
    responder.reject_text(name + " not allowed on window \"" + context->label + "\", webview \"" +
                          context->label + "\", URL: " + origin.url);
    return TRUE;
  }

  std::variant<Json, RawBody> body;
  const auto raw = args.find("__kehysRaw");  // end() for arguments that are not an object
  if (raw != args.end() && raw->is_array()) {
    RawBody bytes;
    bytes.reserve(raw->size());
    for (const auto& b : *raw)
      bytes.push_back(b.is_number_unsigned() ? static_cast<std::uint8_t>(b.get<unsigned>()) : 0);
    body = std::move(bytes);
  } else {
    body = std::move(args);
  }
  CommandCall call{std::move(name), std::move(body), Window(app.backend, context->label),
                   AppHandle(app.backend), std::move(responder), origin.local};
  bool handled = call.name.starts_with("plugin:") ? handle_core_call(app, call)
                                                  : app.handler && app.handler(call);
  if (!handled) {
    if (!call.responder.replied()) call.responder.reject_text("command " + call.name + " not found");
  }
  return TRUE;
}

}  // namespace

void attach_bridge(GtkApp& app, const std::string& label, WebKitWebView* webview) {
  auto* manager = webkit_web_view_get_user_content_manager(webview);
  g_signal_connect_data(manager, "script-message-with-reply-received::kehys",
                        G_CALLBACK(on_message), new BridgeContext{&app, label},
                        [](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); },
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                          nullptr);
  if (app.context.config.global_page_api) {
    auto text = page_script_for(app, label);
    auto* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                          nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

}  // namespace kehys::gtk
