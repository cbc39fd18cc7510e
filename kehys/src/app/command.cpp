// The responder's one-shot guarantee and the argument readers' texts.
#include "kehys/app/command.hpp"

#include <mutex>

#include "kehys/json/json_text.hpp"

namespace kehys {

// The state sits behind a shared pointer and has its own mutex, so resolve, reject, replied and
// the destructor can meet on different threads and still agree on who answers.
struct Responder::State {
  std::mutex mutex;
  ReplySink sink;
  bool replied = false;

  // Takes the sink out under the lock so that exactly one caller ever sends.
  ReplySink claim() {
    std::lock_guard lock(mutex);
    if (replied) return nullptr;
    replied = true;
    // After this the sink belongs to the caller, which runs it once the lock is released. A sink
    // that asks replied() therefore does not deadlock.
    return std::move(sink);
  }
};

Responder::Responder(ReplySink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

// Dropping an unanswered responder rejects the call, so the page is not left waiting. After a
// reply, claim() gives an empty sink and nothing is sent.
Responder::~Responder() {
  if (!state_) return;  // moved from
  if (auto sink = state_->claim()) {
    sink(false, Json("the command ended without sending a reply"));
  }
}

void Responder::resolve(const Json& value) {
  if (!state_) return;
  if (auto sink = state_->claim()) sink(true, value);
}

void Responder::reject(const Json& value) {
  if (!state_) return;
  if (auto sink = state_->claim()) sink(false, value);
}

// A moved-from responder counts as replied, because the duty to answer went with the state.
// dispatch_bridge_message relies on this to send no "not found" after a handler has moved the
// responder away.
bool Responder::replied() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->replied;
}

bool InFlightBudget::take(std::size_t bytes) {
  auto held = held_.load(std::memory_order_relaxed);
  do {
    // Subtracting from the limit avoids the overflow that held + bytes could have. With a limit of
    // 100 and 70 held, 40 is refused because only 30 are left, while 30 still fits.
    if (bytes > limit_ - held) return false;  // held never passes the limit
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void InFlightBudget::give_back(std::size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
}

// Returns null when the budget has no room. Otherwise the share keeps the budget alive and gives
// its bytes back when the last owner lets go.
std::shared_ptr<CallShare> CallShare::take(std::shared_ptr<InFlightBudget> budget,
                                           std::size_t bytes) {
  if (!budget->take(bytes)) return nullptr;
  return std::make_shared<CallShare>(std::move(budget), bytes);
}

CallShare::~CallShare() {
  budget_->give_back(held_.load(std::memory_order_relaxed));
}

// The budget is charged first and the share's own count raised only on success, so the destructor
// returns exactly what was taken.
bool CallShare::grow(std::size_t bytes) {
  if (!budget_->take(bytes)) return false;
  held_.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

std::string too_much_in_flight(std::size_t limit) {
  return "too many invoke messages awaiting an answer: more than " + std::to_string(limit) +
         " bytes";
}

namespace args {
namespace {

Error missing_key(const CommandCall& call, std::string_view key) {
  return invalid_argument(call, key, "the key is missing");
}

// The key's value, or nothing when it is absent; errors for a raw body or a non-object body.
Result<const Json*> lookup(const CommandCall& call, std::string_view key) {
  if (std::holds_alternative<RawBody>(call.body)) {
    return std::unexpected(invalid_argument(
        call, key, "the call carried a raw byte body where JSON arguments were expected"));
  }
  const Json& body = std::get<Json>(call.body);
  // A null body means a call without arguments, so the key counts as absent and not as an error.
  if (body.is_null()) return nullptr;
  if (!body.is_object()) {
    return std::unexpected(invalid_argument(
        call, key,
        invalid_type_message(describe_json_value(body), "an object of named arguments")));
  }
  auto found = body.find(key);
  if (found == body.end()) return nullptr;
  // The pointer leads into the call's own body and is valid only while that body is neither
  // changed nor moved.
  return &*found;
}

}  // namespace

Error invalid_argument(const CommandCall& call, std::string_view key, std::string_view reason) {
  return Error("invalid argument `" + std::string(key) + "` for command `" + call.name +
               "`: " + std::string(reason));
}

Result<std::string> required_text(const CommandCall& call, std::string_view key) {
  auto value = lookup(call, key);
  if (!value) return std::unexpected(value.error());
  // A null pointer means the key is absent. A key that holds JSON null gets past this line and
  // fails the string check with a type message instead.
  if (*value == nullptr) return std::unexpected(missing_key(call, key));
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_argument(
        call, key, invalid_type_message(describe_json_value(**value), "a string")));
  }
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key) {
  auto value = lookup(call, key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_argument(
        call, key, invalid_type_message(describe_json_value(**value), "a string")));
  }
  return std::optional<std::string>((*value)->get<std::string>());
}

// Accepts a JSON null as a value; only an absent key is an error here.
Result<const Json*> required_value(const CommandCall& call, std::string_view key) {
  auto value = lookup(call, key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::unexpected(missing_key(call, key));
  return *value;
}

}  // namespace args

}  // namespace kehys
