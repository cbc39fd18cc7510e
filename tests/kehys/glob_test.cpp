/*
 * Compiles glob patterns and checks which labels they match. Each GlobCase row reaches the
 * parameterized test as its parameter, is compiled there and then compared with its label.
 * Malformed patterns have a test of their own, since they stop at compile and give nothing to
 * match with.
 */
#include "kehys/access/glob.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct GlobCase {
  std::string_view pattern;
  std::string_view label;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesTheWholeLabelCaseSensitively) {
  const GlobCase& c = GetParam();
  auto glob = kehys::Glob::compile(c.pattern);
  // Stops here on a refused pattern, as the next line needs a compiled glob.
  ASSERT_TRUE(glob) << glob.error().display();
  EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// A star may match nothing, so `main*` takes `main`. `?` takes ä, two bytes in UTF-8, as one
// character. Inside brackets a leading `]` and a star stand for themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"main", "xmain", false},
                    GlobCase{"main", "", false}, GlobCase{"main*", "main", true},
                    GlobCase{"main*", "main-2/x", true}, GlobCase{"*", "", true},
                    GlobCase{"*", "any label", true}, GlobCase{"*a", "bbba", true},
                    GlobCase{"*a", "ab", false}, GlobCase{"a*b*c", "aXbYc", true},
                    GlobCase{"a*b*c", "abc", true}, GlobCase{"a*b*c", "acb", false},
                    GlobCase{"a**b", "ab", true}, GlobCase{"?ain", "main", true},
                    GlobCase{"?ain", "ain", false}, GlobCase{"?", "ä", true},
                    GlobCase{"[mn]ain", "nain", true}, GlobCase{"[mn]ain", "pain", false},
                    GlobCase{"[!m]ain", "pain", true}, GlobCase{"[!m]ain", "main", false},
                    GlobCase{"[a-c]x", "bx", true}, GlobCase{"[a-c]x", "dx", false},
                    GlobCase{"[]]", "]", true}, GlobCase{"[*]", "*", true},
                    GlobCase{"[*]", "a", false}));

TEST(GlobCompile, RefusesMalformedClasses) {
  // Three classes never close; `[z-a]` closes, but its range runs backwards.
  for (std::string_view pattern : {"[abc", "win[", "[z-a]", "[!"}) {
    EXPECT_FALSE(kehys::Glob::compile(pattern)) << pattern;
  }
}

}  // namespace
