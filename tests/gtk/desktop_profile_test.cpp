// The real program's webview profile: it holds the signed-in session, so other users get no
// access to it, whatever the umask the program was started with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "gtk/process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "app.peltovarine.desktop";

mode_t mode_of(const fs::path& path) {
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Starts the program under umask 022 and waits until its window is up and the cookie store
// exists; gives the program's standard error when either never happens.
std::string start_and_wait(const fs::path& profile) {
  auto previous = umask(022);
  e2e::Child app(DESKTOP_APP, profile);
  umask(previous);
  if (!e2e::find_window(app.pid(), "PeltoVarine", std::chrono::seconds(30)))
    return "no window: " + app.wait(std::chrono::seconds(1)).err;
  auto cookies = profile / "data" / kIdentifier / "cookies.sqlite";
  for (int i = 0; i < 100 && !fs::exists(cookies); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!fs::exists(cookies)) return "no cookie store";
  return {};
}

void expect_private(const fs::path& profile) {
  auto data = profile / "data" / kIdentifier;
  auto cache = profile / "cache" / kIdentifier;
  EXPECT_EQ(mode_of(data), 0700) << std::oct << mode_of(data);
  EXPECT_EQ(mode_of(cache), 0700) << std::oct << mode_of(cache);
  int cookie_files = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (!entry.path().filename().string().starts_with("cookies.sqlite")) continue;
    ++cookie_files;
    EXPECT_EQ(mode_of(entry.path()) & 077, 0u)
        << entry.path() << " " << std::oct << mode_of(entry.path());
  }
  EXPECT_GE(cookie_files, 1);
}

TEST(DesktopProfile, FreshProfileIsPrivateUnderUmask022) {
  e2e::TempDir profile;
  auto failure = start_and_wait(profile.path());
  ASSERT_EQ(failure, "");
  expect_private(profile.path());
}

TEST(DesktopProfile, LooseProfileFromAnEarlierRunIsTightened) {
  e2e::TempDir profile;
  auto data = profile.path() / "data" / kIdentifier;
  auto cache = profile.path() / "cache" / kIdentifier;
  fs::create_directories(data);
  fs::create_directories(cache);
  fs::permissions(data, fs::perms(0755));
  fs::permissions(cache, fs::perms(0755));
  for (const char* name : {"cookies.sqlite", "cookies.sqlite-wal", "cookies.sqlite-shm"}) {
    std::ofstream(data / name).flush();
    fs::permissions(data / name, fs::perms(0644));
  }

  auto failure = start_and_wait(profile.path());
  ASSERT_EQ(failure, "");
  expect_private(profile.path());
  EXPECT_EQ(mode_of(data / "cookies.sqlite"), 0600);
}

}  // namespace
