// The JSON form of CommandError as the page receives it.
#include "src/common/command_error.hpp"

#include <gtest/gtest.h>

namespace peltovarine {
namespace {

// The comparison is on the dumped text, so a missing key, an extra one or another order would each
// change the string. An absent map or status comes out as null, while an empty map stays {} and an
// empty message "". In the second case Zed precedes email and password because std::map sorts by
// byte value, upper case first.
TEST(CommandError, CallErrorValueHasExactlyThreeKeysInOrder) {
  struct Case {
    CommandError error;
    const char* json;
  };
  const std::vector<Case> cases = {
      {CommandError::from_message("The desktop login handoff URL is not trusted."),
       R"({"errors":null,"message":"The desktop login handoff URL is not trusted.","status":null})"},
      {CommandError{std::map<std::string, std::vector<std::string>>{
                        {"password", {"short"}}, {"email", {"taken", "invalid"}}, {"Zed", {}}},
                    "Invalid.", 422},
       R"({"errors":{"Zed":[],"email":["taken","invalid"],"password":["short"]},"message":"Invalid.","status":422})"},
      {CommandError{std::map<std::string, std::vector<std::string>>{}, "", 65535},
       R"({"errors":{},"message":"","status":65535})"},
      {command_error_from_framework_error(kehys::Error("window `main` not found")),
       R"({"errors":null,"message":"window `main` not found","status":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_call_error(c.error).dump(), c.json);
}

}  // namespace
}  // namespace peltovarine
