#include "kehys/app/semver.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SemVer, ParsesTheStandardsForms) {
  auto v = kehys::SemVer::parse("1.2.3-alpha.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "alpha.1");
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(v->to_string(), "1.2.3-alpha.1+build.5");
  EXPECT_EQ(kehys::SemVer::parse("18446744073709551615.0.0")->major, 18446744073709551615u);
}

TEST(SemVer, RejectsMalformedVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c",
                           "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "-1.2.3",
                           " 1.2.3", "1.2.3 ", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(kehys::SemVer::parse(text)) << '"' << text << '"';
  }
}

TEST(SemVer, PrecedenceFollowsTheStandard) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(*kehys::SemVer::parse(ascending[i]), *kehys::SemVer::parse(ascending[i + 1]))
        << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*kehys::SemVer::parse("1.0.0+a"), *kehys::SemVer::parse("1.0.0+b"));
}

}  // namespace
