/*
 * Reads a JSON body into an object and checks its fields, gathering texts per field in FieldErrors
 * instead of stopping at the first problem. A caller takes the object from parse_input(), runs its
 * checks against one FieldErrors, and answers with body() when that is not empty. A body that
 * cannot be used becomes an empty object, so required fields are then reported as missing.
 */
#include "validation.h"

#include <algorithm>

namespace peltovarine::account_service {

namespace {

std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

void FieldErrors::add(const std::string& field, std::string message) {
  // The projection compares field names. New names go to the end, so fields stay in the order they
  // first failed, and body() takes its message from the first.
  auto it = std::ranges::find(fields_, field, &decltype(fields_)::value_type::first);
  if (it == fields_.end()) {
    fields_.emplace_back(field, std::vector<std::string>{std::move(message)});
  } else {
    it->second.push_back(std::move(message));
  }
}

bool FieldErrors::has(const std::string& field) const {
  return std::ranges::find(fields_, field, &decltype(fields_)::value_type::first) != fields_.end();
}

nlohmann::ordered_json FieldErrors::body() const {
  nlohmann::ordered_json errors = nlohmann::ordered_json::object();
  std::size_t total = 0;
  for (const auto& [field, messages] : fields_) {
    errors[field] = messages;
    total += messages.size();
  }
  // add() creates each entry with a text, so second[0] exists. total counts texts, not fields: two
  // on one field also give "(and 1 more error)".
  std::string message = fields_.empty() ? "The given data was invalid." : fields_[0].second[0];
  if (total > 1) {
    const auto more = total - 1;
    message += " (and " + std::to_string(more) + (more == 1 ? " more error)" : " more errors)");
  }
  return {{"message", message}, {"errors", errors}};
}

nlohmann::json parse_input(const std::string& body) {
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  return value.is_object() ? value : nlohmann::json::object();
}

std::optional<std::string> required_string(const nlohmann::json& input, const std::string& field,
                                           FieldErrors& errors, bool trim) {
  auto it = input.find(field);
  if (it == input.end() || it->is_null()) {
    errors.add(field, "The " + field + " field is required.");
    return std::nullopt;
  }
  if (!it->is_string()) {
    errors.add(field, "The " + field + " field must be a string.");
    return std::nullopt;
  }
  const auto& raw = it->get_ref<const std::string&>();
  // Blank text fails even when trim is false; that flag only decides whether the spaces around
  // usable text survive.
  if (trimmed(raw).empty()) {
    errors.add(field, "The " + field + " field is required.");
    return std::nullopt;
  }
  return trim ? trimmed(raw) : raw;
}

bool is_valid_email(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  const auto domain = text.substr(at + 1);
  // "a@.b", "a@b." and "a@b..c" fail here, while a domain without a dot, as in "a@localhost",
  // passes.
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return false;
  }
  // unsigned char keeps UTF-8 bytes above 0x7f from comparing as negative, so they pass.
  return std::ranges::none_of(text, [](unsigned char c) {
    return c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' ||
           c == ';' || c == ':' || c == '\\' || c == '"' || c == '[' || c == ']';
  });
}

bool is_accepted(const nlohmann::json& input, const std::string& field) {
  auto it = input.find(field);
  if (it == input.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // A float such as 1.0 is not an integer here and falls through to false.
  if (it->is_number_integer()) return it->get<long long>() == 1;
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    return s == "1" || s == "yes" || s == "on" || s == "true";
  }
  return false;
}

}  // namespace peltovarine::account_service
