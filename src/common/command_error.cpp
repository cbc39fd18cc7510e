/*
 * Takes the message of a framework error into a CommandError, and turns a CommandError into the
 * JSON object for the page. That object always has all three keys, with null for absent errors or
 * status.
 */
#include "src/common/command_error.hpp"

namespace peltovarine {

CommandError command_error_from_framework_error(kehys::Error error) {
  return CommandError::from_message(std::move(error.message));
}

kehys::Json to_call_error(const CommandError& error) {
  kehys::Json value = kehys::Json::object();
  if (error.errors) {
    kehys::Json errors = kehys::Json::object();  // stays {} when the map is empty
    for (const auto& [name, texts] : *error.errors) errors[name] = texts;
    value["errors"] = std::move(errors);
  } else {
    value["errors"] = nullptr;
  }
  value["message"] = error.message;
  value["status"] = error.status ? kehys::Json(*error.status) : kehys::Json(nullptr);
  return value;
}

}  // namespace peltovarine
