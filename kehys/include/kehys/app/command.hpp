// One page call of a command as the framework hands it to the application's command handler,
// the one-shot responder that answers it, and the argument readers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kehys/app/window.hpp"
#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"

namespace kehys {

// Where a reply goes: ok with the success value, or not ok with the call-error value
// (an object from a command, a plain string from the framework).
using ReplySink = std::function<void(bool ok, const Json& value)>;

// Exactly one reply per call. Thread-safe; a second reply is ignored, and a responder dropped
// without replying answers with an error so that the page's promise never hangs.
class Responder {
 public:
  explicit Responder(ReplySink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(const Json& value);
  void reject(const Json& value);
  // A framework error: sent as a JSON string.
  void reject_text(const std::string& text) { reject(Json(text)); }
  [[nodiscard]] bool replied() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using RawBody = std::vector<std::uint8_t>;

// What one webview's calls may hold while they await their answers, in bytes: their text, and the
// replies being written for them. Shared by those calls; any thread.
class InFlightBudget {
 public:
  explicit InFlightBudget(std::size_t limit) : limit_(limit) {}
  // Takes `bytes` if the total stays within the limit.
  [[nodiscard]] bool take(std::size_t bytes);
  void give_back(std::size_t bytes);
  [[nodiscard]] std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::size_t limit() const { return limit_; }

 private:
  std::atomic<std::size_t> held_{0};
  const std::size_t limit_;
};

// One call's part of its webview's budget, given back when the last holder lets go: the call,
// and its reply until the reply has been handed over to the page.
class CallShare {
 public:
  // Takes `bytes` from `budget`; nothing when that would pass its limit.
  [[nodiscard]] static std::shared_ptr<CallShare> take(std::shared_ptr<InFlightBudget> budget,
                                                       std::size_t bytes);
  CallShare(std::shared_ptr<InFlightBudget> budget, std::size_t bytes)
      : budget_(std::move(budget)), held_(bytes) {}
  ~CallShare();
  CallShare(const CallShare&) = delete;
  CallShare& operator=(const CallShare&) = delete;
  // Takes `bytes` more for this call (a reply it is about to write), if the budget allows.
  [[nodiscard]] bool grow(std::size_t bytes);
  [[nodiscard]] std::size_t limit() const { return budget_->limit(); }

 private:
  std::shared_ptr<InFlightBudget> budget_;
  std::atomic<std::size_t> held_;
};

struct CommandCall {
  std::string name;
  std::variant<Json, RawBody> body;  // the argument object, or raw bytes
  Window window;                     // the calling window with its single webview
  AppHandle app;
  Responder responder;
  // Whether the calling page is served from the local application origin, as the engine reports
  // it; commands that reach the local disk refuse remote pages.
  bool local_origin = false;
  // The call's part of its webview's budget of bytes in flight; none where nothing is counted.
  std::shared_ptr<CallShare> share = nullptr;
};

// The refusal of a call, or of a reply, that would make its webview's calls hold more than their
// budget, until earlier calls are answered.
[[nodiscard]] std::string too_much_in_flight(std::size_t limit);

// Takes the call (and then replies exactly once) and answers true, or answers false without
// touching the responder, and the framework replies "not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

// Argument readers. Errors are the framework's plain texts naming the command and the key.
namespace args {

[[nodiscard]] Result<std::string> required_text(const CommandCall& call, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> optional_text(const CommandCall& call,
                                                               std::string_view key);
// The key's raw JSON value inside the call, for record readers; fails on a missing key or a raw
// body. Not a copy: copying a page's value recurses once per level of nesting.
[[nodiscard]] Result<const Json*> required_value(const CommandCall& call, std::string_view key);
// Wraps a record reader's complaint into the framework's argument text.
[[nodiscard]] Error invalid_argument(const CommandCall& call, std::string_view key,
                                     std::string_view reason);

// The reader answers a Result<Record> whose error is the bare complaint.
template <class Record, class Reader>
[[nodiscard]] Result<Record> record(const CommandCall& call, std::string_view key,
                                    Reader&& reader) {
  auto value = required_value(call, key);
  if (!value) return std::unexpected(value.error());
  auto decoded = reader(**value);
  if (!decoded) return std::unexpected(invalid_argument(call, key, decoded.error().message));
  return std::move(*decoded);
}

}  // namespace args

}  // namespace kehys
