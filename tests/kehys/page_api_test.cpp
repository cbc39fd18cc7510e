#include "kehys/app/page_api.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kehys::with_window_label;

TEST(PageApi, WindowLabelFillsEveryPlaceholderAsJsonStringText) {
  const std::string script = std::string("a=\"") + std::string(kehys::kWindowLabelPlaceholder) +
                             "\";b=\"" + std::string(kehys::kWindowLabelPlaceholder) + "\"";
  struct Case {
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {"main", "main"},
      {"a\"b\\c\n", "a\\\"b\\\\c\\n"},  // cannot end the string or the script line
      {"\xc3\xa4", "\\u00e4"},          // non-ASCII as escapes
      {"bad \xff", "bad \\ufffd"},      // invalid UTF-8 replaced, not thrown
      {"__KEHYS_WINDOW_LABEL__", "__KEHYS_WINDOW_LABEL__"},  // a label naming the placeholder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(with_window_label(script, c.label),
              std::string("a=\"") + c.text + "\";b=\"" + c.text + "\"");
  }
}

}  // namespace
