// Laravel-style input validation: field errors collected in rule order, and the 422 body
// {"message": ..., "errors": {field: [texts]}} built from them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peltovarine::account_service {

class FieldErrors {
 public:
  void add(const std::string& field, std::string message);
  bool has(const std::string& field) const;
  bool empty() const { return fields_.empty(); }
  // The message is the first error, with "(and N more errors)" as Laravel words it.
  nlohmann::ordered_json body() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> fields_;
};

// The request body as an object; anything else (no JSON, an array) reads as no fields at all.
nlohmann::json parse_input(const std::string& body);

// A required text field, trimmed unless `trim` is false. Records "is required" for a missing,
// null or blank value and "must be a string" for another type; gives the text only when usable.
std::optional<std::string> required_string(const nlohmann::json& input, const std::string& field,
                                           FieldErrors& errors, bool trim = true);
bool is_valid_email(std::string_view text);
// Laravel's "accepted": true, 1, "1", "yes", "on", "true".
bool is_accepted(const nlohmann::json& input, const std::string& field);

}  // namespace peltovarine::account_service
