// The baseline: a bare WebKitGTK window serving the page's built files from a custom scheme,
// with one script-message handler that answers at once, and nothing else.
//   bare_webview startup   the built page; prints "first <ns>" when its first script message
//                          arrives (CLOCK_MONOTONIC), then keeps running
//   bare_webview bridge    the round-trip page; prints "report <json>" and exits
//   bare_webview images    the image page: its calls are posted as the shell's bridge posts them
//                          and answered with the text the shell would send; "report <json>"
// Like our program, it leaves WebKit's GL compositing off where there is no GPU render node,
// unless PV_BENCH_WEBKIT_DEFAULT is set.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

#include "bare_page_files.hpp"
#include "bench_pages.hpp"

namespace {

bool first_seen = false;
std::string bridge_page;
std::string images_page;
// What the shell answers to a read-back of the image page's pixels, by the image's side, made
// once: the figure is the reply's way into the page, not its making. An image's id is its side.
std::map<long, std::string> rgba_replies;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

const char* content_type(std::string_view path) {
  auto ends = [&](std::string_view tail) { return path.ends_with(tail); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void respond(WebKitURISchemeRequest* request, const void* data, gsize size, const char* type) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  if (path == "/bench/bridge.html" || path == "/bench/images.html") {
    const std::string& page = path == "/bench/bridge.html" ? bridge_page : images_page;
    respond(request, page.data(), page.size(), "text/html; charset=utf-8");
    return;
  }
  for (unsigned i = 0; i < kBareFileCount; ++i) {
    if (path == kBareFiles[i].path) {
      respond(request, kBareFiles[i].begin,
              static_cast<gsize>(kBareFiles[i].end - kBareFiles[i].begin), content_type(path));
      return;
    }
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool any = false;
  while (const char* name = g_dir_read_name(dir)) any = any || g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return any;
}

// A call as the shell's bridge posts it: origin, address, command, then the arguments.
std::string_view command_of(std::string_view message) {
  std::size_t start = 0;
  for (int line = 0; line < 2; ++line) {
    start = message.find('\n', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  return message.substr(start, message.find('\n', start) - start);
}

// The number after the last `key` in a call's arguments: they end with the image's size.
long number_after(std::string_view text, std::string_view key) {
  const auto at = text.rfind(key);
  return at == std::string_view::npos ? -1
                                      : std::strtol(text.data() + at + key.size(), nullptr, 10);
}

// The page's first call asks for connectivity: answer offline, as the shell does here.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (!first_seen) {
    first_seen = true;
    std::printf("first %lld\n", now_ns());
    std::fflush(stdout);
  }
  char* text = jsc_value_to_string(value);
  std::string_view message = text ? text : "";
  JSCValue* answer = nullptr;
  if (message.starts_with("report ")) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    std::_Exit(0);
  } else if (message.starts_with("cmd ")) {
    answer = jsc_value_new_string(jsc_value_get_context(value), "{\"online\":false}");
  } else if (auto command = command_of(message); command == "plugin:image|rgba") {
    auto found = rgba_replies.find(number_after(message, "\"rid\":"));
    answer =
        jsc_value_new_string(jsc_value_get_context(value),
                             found == rgba_replies.end() ? "{\"ok\":false,\"value\":\"no image\"}"
                                                         : found->second.c_str());
  } else if (command == "plugin:image|new") {
    const std::string reply =
        "{\"ok\":true,\"value\":" + std::to_string(number_after(message, "\"width\":")) + "}";
    answer = jsc_value_new_string(jsc_value_get_context(value), reply.c_str());
  } else if (command.starts_with("plugin:")) {
    answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
  } else {
    answer = jsc_value_new_string(jsc_value_get_context(value), text);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

// What the page expects of the native side, reduced to the bare message.
constexpr const char* kShim =
    "window.__KEHYS__={core:{invoke:(c)=>window.webkit.messageHandlers.bare.postMessage('cmd '+c)"
    ".then(JSON.parse)}};";

constexpr std::string_view kBridgePrelude =
    "const call = (i) => window.webkit.messageHandlers.bare.postMessage(String(i)).then(Number);"
    "const report = (r) => window.webkit.messageHandlers.bare.postMessage('report ' + "
    "JSON.stringify(r));";

// The shell's page API and bridge script reduced to building the same call text and posting it:
// the number line the page API adds is cut again before posting, and the reply is parsed as the
// page API parses it.
constexpr std::string_view kImagesPrelude = R"(
const report = (r) => window.webkit.messageHandlers.bare.postMessage("report " + JSON.stringify(r));
let nextCall = 1;
const send = (cmd, args) => {
  const detail = String(nextCall++) + "\n" + cmd + "\n" + JSON.stringify(args);
  const message = self.origin + "\n" + location.href + detail.slice(detail.indexOf("\n"));
  return window.webkit.messageHandlers.bare.postMessage(message).then((text) => JSON.parse(text).value);
};
const bytesOf = (b) => Array.from(new Uint8Array(b.buffer, b.byteOffset, b.byteLength));
const makeImage = (pixels, width, height) =>
  send("plugin:image|new", { rgba: bytesOf(pixels), width, height });
const readBack = (rid) => send("plugin:image|rgba", { rid }).then((v) => new Uint8Array(v));
const closeImage = (rid) => send("plugin:resources|close", { rid });
)";

std::string make_rgba_reply(long side) {
  const long bytes = side * side * 4;
  std::string text = R"({"ok":true,"value":[)";
  text.reserve(text.size() + bytes * 4 + 2);
  for (long i = 0; i < bytes; ++i) {
    if (i) text += ',';
    text += std::to_string((i * 7) & 255);
  }
  text += "]}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("PV_BENCH_TRACE")) std::fprintf(stderr, "phase main %lld\n", now_ns());
  std::string_view mode = argc > 1 ? argv[1] : "startup";
  gtk_init(&argc, &argv);
  bridge_page = bench::page_with(kBridgePrelude, bench::kBridgeBody);
  images_page = bench::page_with(kImagesPrelude, bench::kImagesBody);
  if (mode == "images")
    for (long side : {64L, 1000L}) rgba_replies[side] = make_rgba_reply(side);

  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  auto* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  auto* shim =
      webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, shim);
  webkit_user_script_unref(shim);

  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                               "user-content-manager", manager, nullptr));
  if (!std::getenv("PV_BENCH_WEBKIT_DEFAULT") && !has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(webview),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string page = mode == "bridge" || mode == "images"
                               ? "bare://localhost/bench/" + std::string(mode) + ".html"
                               : "bare://localhost/index.html";
  webkit_web_view_load_uri(webview, page.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
