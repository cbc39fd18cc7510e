// The compiled-in origins as the shell reads them, for its addresses and for its grant alike.
#include "context/origins.hpp"

#include <gtest/gtest.h>

#include "kehys/url/url.hpp"

namespace {

TEST(Origins, ServiceBaseUrlIsTheTrimmedCompiledInOrigin) {
  std::string base = peltovarine::service_base_url();
  EXPECT_FALSE(base.empty());
  EXPECT_FALSE(base.ends_with('/'));
  EXPECT_EQ(base, peltovarine::base_url_from_origin(peltovarine::service_origin()));
  auto parsed = kehys::Url::parse(base);
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->scheme(), "https");
}

TEST(Origins, AreReadWithoutWhiteSpaceAroundThemNorTrailingSlashes) {
  struct Case {
    const char* origin;
    const char* base;
  };
  const Case cases[] = {
      {"https://app.example", "https://app.example"},
      {"  https://app.example//  ", "https://app.example"},
      {"\t\n https://app.example/\r\n", "https://app.example"},
      {"\xC2\xA0https://app.example/\xE3\x80\x80", "https://app.example"},     // U+00A0, U+3000
      {"\xE2\x80\xA8https://app.example\xE2\x80\x8A", "https://app.example"},  // U+2028, U+200A
      {"https://app.example/ /", "https://app.example/ "},  // only "/" at the very end
      {"https://app.example/path/", "https://app.example/path"},
      {"   ", ""},
      {"", ""},
      {"///", ""},
      {" / ", ""},
      {"\xE2\x80\x8Bhttps://app.example", "\xE2\x80\x8Bhttps://app.example"},  // U+200B: not
  };
  for (const auto& c : cases)
    EXPECT_EQ(peltovarine::base_url_from_origin(c.origin), c.base) << c.origin;
}

}  // namespace
