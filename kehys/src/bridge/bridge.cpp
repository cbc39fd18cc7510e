#include "kehys/bridge/bridge.hpp"

#include <cstddef>
#include <string>
#include <variant>

#include "kehys/app/local_origin.hpp"
#include "kehys/json/json_bytes.hpp"
#include "kehys/json/json_text.hpp"

namespace kehys {

std::optional<BridgeMessage> split_bridge_message(std::string_view text) {
  std::string_view lines[4];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines[i] = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  lines[3] = text;
  return BridgeMessage{lines[0], lines[1], lines[2], lines[3]};
}

const std::string& call_too_long() {
  static const std::string text =
      "invoke message too long: more than " + std::to_string(kMaxCallBytes) + " bytes";
  return text;
}

std::string not_allowed(std::string_view command, std::string_view window, std::string_view webview,
                        std::string_view document) {
  std::string text(command);
  text += " not allowed on window \"";
  text += window;
  text += "\", webview \"";
  text += webview;
  text += "\", URL: ";
  text += document;
  return text;
}

namespace {

bool has_tuple_origin(const Url& url) {
  const auto host = url.host();
  return host && !host->empty() && url.scheme() != "blob" && url.scheme() != "file";
}

}  // namespace

bool same_tuple_origin(const Url& a, const Url& b) {
  return has_tuple_origin(a) && has_tuple_origin(b) && same_scheme_host_and_port(a, b);
}

bool BridgeView::reserve(std::size_t bytes) {
  auto share = CallShare::take(in_flight_, bytes);
  if (!share) return false;
  reserved_.emplace(bytes, std::move(share));
  return true;
}

std::shared_ptr<CallShare> BridgeView::share_for(std::size_t bytes) {
  if (auto found = reserved_.find(bytes); found != reserved_.end()) {
    auto share = std::move(found->second);
    reserved_.erase(found);
    return share;
  }
  return CallShare::take(in_flight_, bytes);
}

void BridgeView::commit(std::string_view address) {
  // What the last document set aside for calls it had not sent yet: it sends nothing now.
  reserved_.clear();
  auto parsed = Url::parse(address);
  committed_ = parsed ? std::optional<Url>(std::move(*parsed)) : std::nullopt;
  committed_local_ = committed_ && is_local_origin(*committed_);
}

void BridgeView::move(std::string_view address) {
  if (!committed_) return;
  auto parsed = Url::parse(address);
  if (parsed && same_scheme_host_and_port(*parsed, *committed_)) committed_ = std::move(*parsed);
}

std::expected<const CallOrigin*, BridgeView::Refusal> BridgeView::caller(
    std::string_view origin, std::string_view reported) {
  if (!committed_) return std::unexpected(Refusal::replaced);
  if (reported != last_.url || last_.url.empty()) {
    CallOrigin parsed{false, std::string(reported)};
    if (auto url = Url::parse(parsed.url)) parsed.parsed = std::move(*url);
    last_ = std::move(parsed);
  }
  if (!last_.parsed || !same_tuple_origin(*last_.parsed, *committed_)) {
    return std::unexpected(last_.parsed && *last_.parsed == *committed_ ? Refusal::opaque
                                                                        : Refusal::replaced);
  }
  // A sandboxed document keeps the address it was served from, but none of its origin's rights.
  if (origin == kOpaqueOrigin) return std::unexpected(Refusal::opaque);
  // Same origin as the committed document, so the same side of the local/remote line.
  last_.local = committed_local_;
  return &last_;
}

namespace {

// The raw byte body the page API sends for an ArrayBuffer or a typed array.
constexpr std::string_view kRawKey = "__kehysRaw";

// Far beyond any real call's arguments, far below what parsing and copying can survive.
constexpr std::size_t kMaxArgumentNesting = 128;

}  // namespace

void dispatch_bridge_message(std::string_view text, BridgeView& view, const BridgeRoutes& routes,
                             Window window, AppHandle app, Responder responder,
                             std::shared_ptr<CallShare> share) {
  auto message = split_bridge_message(text);
  if (!message) return responder.reject_text("invalid invoke message");
  // Before anything else of the message is read: a document that is no longer the view's own
  // gets nothing, not even a parse.
  const auto caller = view.caller(message->origin, message->document);
  if (!caller && caller.error() == BridgeView::Refusal::replaced)
    return responder.reject_text("the calling document is being replaced");
  std::string name(message->command);
  if (!caller || !routes.authority ||
      !routes.authority->allows(name, view.window(), view.webview(), **caller)) {
    return responder.reject_text(
        not_allowed(name, view.window(), view.webview(), message->document));
  }
  const CallOrigin* origin = *caller;
  if (!json_nesting_within(message->arguments, kMaxArgumentNesting))
    return responder.reject_text("invoke message nested too deeply");
  // Long byte arrays (pixels, files) are read as one binary value each, not a value per byte.
  auto parsed = parse_arguments(message->arguments);
  if (!parsed) return responder.reject_text("invalid invoke message");
  Json& args = *parsed;

  std::variant<Json, RawBody> body;
  const auto raw = args.find(kRawKey);  // end() for arguments that are not an object
  if (raw != args.end() && raw->is_binary()) {
    body = std::move(raw->get_ref<Json::binary_t&>());
  } else if (raw != args.end() && raw->is_array()) {
    auto bytes = read_bytes(*raw);
    if (!bytes) return responder.reject_text("invalid invoke message: " + bytes.error().message);
    body = std::move(*bytes);
  } else {
    body = std::move(args);
  }
  const bool local = origin->local;  // the view may be asked again while the handler runs
  CommandCall call{std::move(name),      std::move(body), std::move(window), std::move(app),
                   std::move(responder), local,           std::move(share)};
  const CommandHandler& handler =
      call.name.starts_with("plugin:") ? routes.core : routes.application;
  if (!(handler && handler(call)) && !call.responder.replied())
    call.responder.reject_text("command " + call.name + " not found");
}

}  // namespace kehys
