// The webview profile's folders and cookie store: private to the user whatever the umask, an
// earlier run's looser modes tightened, and nothing reached through a symbolic link touched.
#include "kehys/app/profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStore = "cookies.sqlite";

mode_t mode_of(const fs::path& path) {
  struct stat status{};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

void write(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms(mode));
}

std::string read(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

class Profile : public testing::Test {
 protected:
  Profile() { fs::create_directories(root_); }
  ~Profile() override {
    umask(previous_umask_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void set_umask(mode_t mask) { umask(mask); }

  fs::path root_ =
      fs::temp_directory_path() / ("kehys-profile-" + std::to_string(std::random_device{}()));
  fs::path data_ = root_ / "share" / "app.example";
  fs::path cache_ = root_ / "cache" / "app.example";

 private:
  mode_t previous_umask_ = umask(022);
};

TEST_F(Profile, FreshProfileIsCreatedPrivateWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    fs::remove_all(root_ / "share");
    fs::remove_all(root_ / "cache");
    set_umask(mask);
    auto made = kehys::make_private_profile(data_, cache_, kStore);
    set_umask(022);
    ASSERT_TRUE(made) << made.error().display();
    // Missing parents are made as the base directory conventions ask: 0700.
    for (const auto& folder : {data_, cache_, data_.parent_path(), cache_.parent_path()})
      EXPECT_EQ(mode_of(folder), 0700) << folder << " " << std::oct << mode_of(folder);
    // SQLite gives its journal files the mode of an existing store; an empty file is a valid
    // empty database.
    EXPECT_EQ(mode_of(data_ / kStore), 0600) << std::oct << mode_of(data_ / kStore);
    std::error_code missing;
    EXPECT_EQ(fs::file_size(data_ / kStore, missing), 0u) << missing.message();
  }
}

TEST_F(Profile, LooseProfileIsTightenedAndKeepsItsContent) {
  fs::create_directories(data_);
  fs::create_directories(cache_);
  fs::permissions(data_, fs::perms(0755));
  fs::permissions(cache_, fs::perms(0777));
  struct Case {
    std::string name;
    mode_t before, after;
  };
  const Case cases[] = {
      {"cookies.sqlite", 0644, 0600},       {"cookies.sqlite-wal", 0666, 0600},
      {"cookies.sqlite-shm", 0640, 0600},   {"cookies.sqlite-journal", 0604, 0600},
      {"cookies.sqlite-other", 0644, 0644},  // not part of the store; the folder guards it
  };
  for (const auto& c : cases) write(data_ / c.name, "content of " + c.name, c.before);

  auto made = kehys::make_private_profile(data_, cache_, kStore);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(mode_of(data_), 0700);
  EXPECT_EQ(mode_of(cache_), 0700);
  for (const auto& c : cases) {
    EXPECT_EQ(mode_of(data_ / c.name), c.after)
        << c.name << " " << std::oct << mode_of(data_ / c.name);
    EXPECT_EQ(read(data_ / c.name), "content of " + c.name) << c.name;
  }
}

TEST_F(Profile, SymbolicLinksAreNotFollowed) {
  // The user's own folder elsewhere, and a store and a journal that lead out of the profile.
  auto elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0755));
  write(elsewhere / "cookies.sqlite", "theirs", 0644);
  write(elsewhere / "outside", "outside", 0644);
  fs::create_directories(data_);
  fs::create_directories(cache_.parent_path());
  fs::create_directory_symlink(elsewhere, cache_);
  fs::create_symlink(elsewhere / "outside", data_ / "cookies.sqlite");
  fs::create_symlink(elsewhere / "outside", data_ / "cookies.sqlite-wal");

  auto made = kehys::make_private_profile(data_, cache_, kStore);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(mode_of(data_), 0700);
  EXPECT_EQ(mode_of(elsewhere), 0755);
  EXPECT_EQ(mode_of(elsewhere / "outside"), 0644);
  EXPECT_TRUE(fs::is_symlink(data_ / "cookies.sqlite"));

  // A linked data folder: neither the folder nor the store inside it is touched.
  fs::remove_all(data_);
  fs::create_directory_symlink(elsewhere, data_);
  made = kehys::make_private_profile(data_, cache_, kStore);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(mode_of(elsewhere), 0755);
  EXPECT_EQ(mode_of(elsewhere / "cookies.sqlite"), 0644);
  EXPECT_EQ(read(elsewhere / "cookies.sqlite"), "theirs");
}

TEST_F(Profile, FolderThatCannotBeMadeIsReported) {
  write(root_ / "share", "a file where a folder belongs", 0644);
  auto made = kehys::make_private_profile(data_, cache_, kStore);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().display().find((root_ / "share").string()), std::string::npos)
      << made.error().display();
  // The cache folder is still made private.
  EXPECT_EQ(mode_of(cache_), 0700);
}

}  // namespace
