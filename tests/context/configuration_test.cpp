/*
 * Checks the values that build_configuration and build_package_info return, each test building its
 * own copy so that no state passes between them. The expected values are written out here, and
 * name and version appear in both the configuration and the package test, so a new version has to
 * be entered in each.
 */
#include "context/configuration.hpp"

#include <gtest/gtest.h>

#include "context/package_info.hpp"

namespace {

TEST(Configuration, IdentityAndTheOneMainWindow) {
  auto config = peltovarine::build_configuration();
  EXPECT_EQ(config.product_name, "PeltoVarine");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "app.peltovarine.desktop");
  EXPECT_TRUE(config.global_page_api);
  // ASSERT ends the test here, since windows[0] below would read past the end of an empty list.
  ASSERT_EQ(config.windows.size(), 1u);

  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "PeltoVarine");
  EXPECT_EQ(main.inner_size.width, 1180);
  EXPECT_EQ(main.inner_size.height, 760);
  // The minimum size is optional and is dereferenced next, so its absence must stop the test
  // first.
  ASSERT_TRUE(main.min_inner_size);
  EXPECT_EQ(main.min_inner_size->width, 960);
  EXPECT_EQ(main.min_inner_size->height, 640);
  EXPECT_FALSE(main.max_inner_size);
  EXPECT_TRUE(main.create && main.visible && main.focus && main.resizable && main.decorations);
  EXPECT_FALSE(main.maximized || main.fullscreen || main.transparent || main.always_on_top);
  EXPECT_FALSE(main.incognito);  // local storage must persist between runs
  EXPECT_FALSE(main.zoom_hotkeys);

  // Comparing whole vectors fixes the order of the icons as well as their names.
  EXPECT_EQ(config.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/64x64.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
}

TEST(Configuration, DevelopmentAddressIsAParsedLoopbackUrl) {
  auto config = peltovarine::build_configuration();
  ASSERT_TRUE(config.dev_url);
  EXPECT_EQ(config.dev_url->scheme(), "http");
  EXPECT_EQ(config.dev_url->host(), std::optional<std::string_view>("localhost"));
  EXPECT_EQ(config.dev_url->port(), std::optional<std::uint16_t>(1420));
  EXPECT_EQ(config.dev_url->path(), "/");
}

TEST(PackageInfo, VersionIsZeroOneZero) {
  auto info = peltovarine::build_package_info();
  EXPECT_EQ(info.name, "PeltoVarine");
  EXPECT_EQ(info.version, *kehys::SemVer::parse("0.1.0"));
  // Equal major and minor numbers leave the patch number to decide, so 0.1.0 sorts below 0.1.1.
  EXPECT_LT(info.version, *kehys::SemVer::parse("0.1.1"));
  EXPECT_TRUE(info.version.pre_release.empty());
  EXPECT_TRUE(info.version.build.empty());
  EXPECT_EQ(info.authors, "brisquell");
  EXPECT_EQ(info.description, "PeltoVarine desktop shell");
  EXPECT_EQ(info.package_name, "pelto-varine-desktop");
}

}  // namespace
