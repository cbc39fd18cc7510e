// The page-to-native bridge without a backend: reading a call message, binding the call to the
// document that sent it, the access check, raw byte bodies and the hand-over to a handler. A
// backend only carries messages and says which document each view has committed.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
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

// The longest message a call may make, in bytes of UTF-8, origin and address included. The
// largest legitimate calls carry byte arrays (image pixels, PNG files), which the page API writes
// as JSON numbers of up to four characters a byte: this is room for 4,000,000 bytes, a
// 1000 x 1000 RGBA image.
inline constexpr std::size_t kMaxCallBytes = std::size_t{16} << 20;
// The refusal of a longer call, in the bridge's own world and on the native side alike.
[[nodiscard]] const std::string& call_too_long();

// The most one webview's calls awaiting their answers may hold together, in bytes: their text,
// and the replies being written for them. The native side counts it per view, across the view's
// documents (a reload starts no new count), and refuses a call over it before reading it; the
// bridge's own world counts its document's calls the same way and refuses them before they cross.
// Room for two of the largest calls at once (two 1000 x 1000 images), the largest reply (the
// pixels of the largest image), or many ordinary calls.
inline constexpr std::size_t kMaxBytesInFlight = 2 * kMaxCallBytes;
// A call at least this long is announced before it is sent: the native side sets its share of
// the budget aside first, so that a call without room never crosses (a page that loads itself
// again and again starts a new count in the bridge's world each time, not in the view).
inline constexpr std::size_t kReserveFrom = std::size_t{1} << 20;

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
  // What the view's calls awaiting their answers hold, whichever document made them.
  [[nodiscard]] const std::shared_ptr<InFlightBudget>& in_flight() const { return in_flight_; }
  // A share of the budget for a call of `bytes` that the view's document is about to send, set
  // aside before the call crosses; false when the budget has no room. Kept until a message of
  // that size arrives, or until the next document commits.
  [[nodiscard]] bool reserve(std::size_t bytes);
  // The share for a message of `bytes` that has arrived: the one set aside for it, or a new one;
  // none when the budget has no room.
  [[nodiscard]] std::shared_ptr<CallShare> share_for(std::size_t bytes);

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
  std::shared_ptr<InFlightBudget> in_flight_ = std::make_shared<InFlightBudget>(kMaxBytesInFlight);
  std::multimap<std::size_t, std::shared_ptr<CallShare>> reserved_;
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
// `share` is the call's part of the view's budget of bytes in flight, none where none is kept.
void dispatch_bridge_message(std::string_view text, BridgeView& view, const BridgeRoutes& routes,
                             Window window, AppHandle app, Responder responder,
                             std::shared_ptr<CallShare> share = nullptr);

}  // namespace kehys
