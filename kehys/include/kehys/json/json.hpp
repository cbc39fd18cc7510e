// The framework's JSON value. Insertion-ordered so that records come out in the order their
// fields are declared.
#pragma once

#include <nlohmann/json.hpp>

namespace kehys {

using Json = nlohmann::ordered_json;

}  // namespace kehys
