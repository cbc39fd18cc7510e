// The core plug-ins' argument readers, reply helpers and JSON shapes of positions, sizes and
// monitors.
#include "core_arguments.hpp"

#include <cmath>

#include "kehys/json/json_text.hpp"

namespace kehys::core {

namespace {

Error wrong_type(const CommandCall& call, std::string_view key, const Json& value,
                 std::string_view expected) {
  return args::invalid_argument(call, key,
                                invalid_type_message(describe_json_value(value), expected));
}

// Turns the optional reader into a required one. Because optional_value treats null as absent, a
// null argument is reported as a missing key, unlike in args::required_text.
Result<Json> present(const CommandCall& call, std::string_view key) {
  auto value = optional_value(call, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(args::invalid_argument(call, key, "the key is missing"));
  return std::move(**value);
}

}  // namespace

Result<std::optional<Json>> optional_value(const CommandCall& call, std::string_view key) {
  // Only null and object bodies are handled here. They are the two kinds that args::required_value
  // would accept as carriers of named arguments.
  if (const auto* body = std::get_if<Json>(&call.body);
      body && (body->is_null() || body->is_object())) {
    if (body->is_null()) return std::optional<Json>();
    auto found = body->find(key);
    if (found == body->end() || found->is_null()) return std::optional<Json>();
    // This copies the value, which is costly for long byte arrays; take_bytes exists to avoid it.
    return std::optional<Json>(*found);
  }
  // A raw body or a body that is no object: the shared reader words the complaint.
  auto value = args::required_value(call, key);
  // For a raw body or a non-object body the shared reader returns an error, and it is passed on
  // unchanged.
  if (!value) return std::unexpected(value.error());
  return std::optional<Json>(**value);
}

Result<std::uint64_t> required_unsigned(const CommandCall& call, std::string_view key) {
  auto value = present(call, key);
  if (!value) return std::unexpected(value.error());
  // The library keeps signed and unsigned integers apart, so a signed value is accepted when it is
  // not negative. A fraction type such as 5.0 is refused even though its value is whole, and so is
  // -1.
  if (!value->is_number_unsigned() &&
      !(value->is_number_integer() && value->get<std::int64_t>() >= 0))
    return std::unexpected(wrong_type(call, key, *value, "a non-negative integer"));
  return value->get<std::uint64_t>();
}

Result<double> required_number(const CommandCall& call, std::string_view key) {
  auto value = present(call, key);
  if (!value) return std::unexpected(value.error());
  // Integers pass too and are converted to double. The finite check keeps infinities and NaN away
  // from callers that calculate with the result.
  if (!value->is_number() || !std::isfinite(value->get<double>()))
    return std::unexpected(wrong_type(call, key, *value, "a number"));
  return value->get<double>();
}

// Works on the copy made by present, so moving the bytes out of it leaves the call as it was.
Result<std::vector<std::uint8_t>> required_bytes(const CommandCall& call, std::string_view key) {
  auto value = present(call, key);
  if (!value) return std::unexpected(value.error());
  // Long byte arrays arrive as binary values: theirs is already the list of bytes.
  if (value->is_binary())
    return std::move(static_cast<std::vector<std::uint8_t>&>(value->get_binary()));
  if (!value->is_array()) return std::unexpected(wrong_type(call, key, *value, "a byte array"));
  // An ordinary JSON array is converted item by item, and the complaint about a bad item is
  // wrapped with the command and key.
  auto bytes = read_bytes(*value);
  if (!bytes) return std::unexpected(args::invalid_argument(call, key, bytes.error().message));
  return std::move(*bytes);
}

// Moves the bytes out of the call's body, so read each key this way only once and do not read it
// again afterwards. Anything but a binary value goes through required_bytes, which copies or words
// the error.
Result<std::vector<std::uint8_t>> take_bytes(CommandCall& call, std::string_view key) {
  if (auto* body = std::get_if<Json>(&call.body); body && body->is_object()) {
    auto found = body->find(key);
    if (found != body->end() && found->is_binary())
      return std::move(static_cast<std::vector<std::uint8_t>&>(found->get_binary()));
  }
  return required_bytes(call, key);
}

Result<std::vector<std::string>> required_text_list(const CommandCall& call, std::string_view key) {
  auto value = present(call, key);
  if (!value) return std::unexpected(value.error());
  // Long byte arrays arrive as binary values: their first byte is the first item that is no
  // string, as it was when they were arrays.
  if (value->is_binary()) {
    const auto& bytes = value->get_binary();
    // An empty binary value stands for an empty array, which is a valid list of no strings.
    if (bytes.empty()) return std::vector<std::string>();
    return std::unexpected(args::invalid_argument(
        call, key,
        "item 0: " + invalid_type_message(describe_integer(std::to_string(bytes[0])), "a string")));
  }
  if (!value->is_array())
    return std::unexpected(wrong_type(call, key, *value, "a sequence of strings"));
  std::vector<std::string> texts;
  // Stops at the first item that is not a string and names its index, counted from zero: ["a", 7]
  // fails with "item 1". No partial list is returned.
  for (std::size_t i = 0; i < value->size(); ++i) {
    const auto& item = (*value)[i];
    if (!item.is_string())
      return std::unexpected(
          args::invalid_argument(call, key,
                                 "item " + std::to_string(i) + ": " +
                                     invalid_type_message(describe_json_value(item), "a string")));
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// An absent or null label means the calling window. A given label is returned as it stands,
// without checking that a window has it.
Result<std::string> target_label(const CommandCall& call) {
  auto value = optional_value(call, "label");
  if (!value) return std::unexpected(value.error());
  if (!*value) return call.window.label();
  if (!(*value)->is_string())
    return std::unexpected(wrong_type(call, "label", **value, "a string"));
  return (*value)->get<std::string>();
}

// Goes through the call's responder, so a second reply to the same call is dropped.
void reply(CommandCall& call, const Result<Json>& result) {
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject_text(result.error().display());
  }
}

std::string unsupported(const CommandCall& call, std::string_view what) {
  return "command `" + call.name + "` is not supported on this platform: " + std::string(what);
}

Json to_json(PhysicalPosition position) {
  return Json{{"x", position.x}, {"y", position.y}};
}

Json to_json(PhysicalSize size) {
  return Json{{"width", size.width}, {"height", size.height}};
}

Json to_json(const Monitor& monitor) {
  // A monitor without a name keeps the key with a null value, so the object has the same keys each
  // time.
  return Json{{"name", monitor.name ? Json(*monitor.name) : Json()},
              {"position", to_json(monitor.position)},
              {"size", to_json(monitor.size)},
              {"scaleFactor", monitor.scale_factor}};
}

// No monitor becomes JSON null.
Json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : Json();
}

}  // namespace kehys::core
