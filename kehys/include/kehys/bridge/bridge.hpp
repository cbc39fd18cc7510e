// The page-to-native bridge without a backend: reading a call message, binding the call to the
// document that sent it, the access check, raw byte bodies and the hand-over to a handler. A
// backend only carries messages and says which document each view has committed.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kehys/access/access.hpp"
#include "kehys/app/command.hpp"
#include "kehys/url/url.hpp"

namespace kehys {

// One call as the bridge's own script sends it: four lines, the sending document's origin and
// address (both read in that script's world, where the page cannot reach), the command key, and
// the arguments as JSON text, which holds no line break.
struct BridgeMessage {
  std::string_view origin;
  std::string_view document;
  std::string_view command;
  std::string_view arguments;
};

// The message's four lines; none for any other shape.
[[nodiscard]] std::optional<BridgeMessage> split_bridge_message(std::string_view text);

// The longest message a call may make, in the engine's characters (UTF-16 code units), origin
// and address included. The largest legitimate calls carry byte arrays (image pixels, PNG
// files), which the page API writes as JSON numbers of up to four characters a byte: this is
// room for 4,000,000 bytes, a 1000 x 1000 RGBA image.
inline constexpr std::size_t kMaxCallLength = std::size_t{16} << 20;
// The refusal of a longer call, in the bridge's own world and on the native side alike.
[[nodiscard]] const std::string& call_too_long();

// The most text one document's calls may hold while they await their answers, which the
// bridge's own world counts before it posts. Each call costs the UI process several copies
// before it can be refused (the engine's, then the text and its parse here; one of the largest
// calls holds about 130 MiB at its peak), so this bounds what a page can make the shell hold:
// room for two of the largest calls at once (two 1000 x 1000 images), or many ordinary ones.
inline constexpr std::size_t kMaxTextInFlight = 2 * kMaxCallLength;
// The refusal of a call that would pass it, until earlier calls are answered.
[[nodiscard]] const std::string& too_much_in_flight();

// The refusal of a call that the access check does not allow.
[[nodiscard]] std::string not_allowed(std::string_view command, std::string_view window,
                                      std::string_view webview, std::string_view document);

// How a document without an origin of its own (a sandbox policy, data:, blob:) reports it.
inline constexpr std::string_view kOpaqueOrigin = "null";

// Whether two addresses share one origin that carries rights: the same scheme, host and port,
// both with a host. Addresses without one (data:, about:, javascript:), blob: and file: have
// opaque origins, which equal nothing, not even themselves.
[[nodiscard]] bool same_tuple_origin(const Url& a, const Url& b);

// What the bridge knows of one webview. UI thread only.
class BridgeView {
 public:
  BridgeView(std::string window, std::string webview)
      : window_(std::move(window)), webview_(std::move(webview)) {}

  // A new document has committed in the view: from now on only it may call.
  void commit(std::string_view address);
  // The committed document moved without a new load (history push or replace, a fragment): its
  // address follows. Its origin cannot change so; an address of another origin is no such move.
  void move(std::string_view address);
  // The address of the document the view shows; none before the first commits.
  [[nodiscard]] const std::optional<Url>& committed() const { return committed_; }

  [[nodiscard]] const std::string& window() const { return window_; }
  [[nodiscard]] const std::string& webview() const { return webview_; }

  enum class Refusal {
    replaced,  // not the committed document's origin: it is being replaced, or nothing committed
    opaque,    // of the committed document's address, but without an origin of its own
  };
  // The caller's origin for the access check, from the origin and the address that the calling
  // document reported.
  [[nodiscard]] std::expected<const CallOrigin*, Refusal> caller(std::string_view origin,
                                                                 std::string_view reported);

 private:
  std::string window_;
  std::string webview_;
  std::optional<Url> committed_;
  bool committed_local_ = false;
  // The last reporting address, kept parsed: a parse costs more than the rest of a check.
  CallOrigin last_;
};

struct BridgeRoutes {
  // None refuses every call.
  std::shared_ptr<const PermissionAuthority> authority;
  CommandHandler application;  // bare command keys
  CommandHandler core;         // "plugin:" keys
};

// Checks one message from a view and hands the call to its handler; the call is answered
// through `responder` exactly once, with the framework's plain text when it goes no further.
void dispatch_bridge_message(std::string_view text, BridgeView& view, const BridgeRoutes& routes,
                             Window window, AppHandle app, Responder responder);

}  // namespace kehys
