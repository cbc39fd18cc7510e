// Path text operations and the standard directories from the XDG variables.
#include "kehys/core/core_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core_harness.hpp"

namespace kehys {
namespace {

// One input with the text each of the four path functions should return for it; rows fill the
// fields by position, so the order here is the order of the columns below.
struct TextCase {
  std::string input;
  std::string normalized, dirname, basename, extname;
};

TEST(CorePaths, TextOperationsFollowPosixRules) {
  // Normalizing cancels a name against the `..` after it: in `../x/../../y` the x goes and
  // `../../y` stays, while the absolute `/a/b/../../..` stops at the root. A trailing slash
  // survives normalizing but is ignored by the other three functions. The dirname is cut from the
  // text as given, so `a//b/./c/..` keeps its double slash. A leading dot starts no extension,
  // whereas a final dot is one by itself.
  const TextCase cases[] = {
      {"", ".", ".", "", ""},
      {"/", "/", "/", "", ""},
      {"a//b/./c/..", "a/b", "a//b/./c", "..", ""},
      {"/a/b/../../..", "/", "/a/b/../..", "..", ""},
      {"../x/../../y", "../../y", "../x/../..", "y", ""},
      {"dir/file.tar.gz/", "dir/file.tar.gz/", "dir", "file.tar.gz", ".gz"},
      {"/home/u/.bashrc", "/home/u/.bashrc", "/home/u", ".bashrc", ""},
      {"name.", "name.", ".", "name.", "."},
      {"./", "./", ".", ".", ""},
  };
  for (const auto& c : cases) {
    // All rows share the same four checks, so the trace is what tells which input failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_path(c.input), c.normalized);
    EXPECT_EQ(path_dirname(c.input), c.dirname);
    EXPECT_EQ(path_basename(c.input), c.basename);
    EXPECT_EQ(path_extname(c.input), c.extname);
  }
  EXPECT_EQ(path_basename("/a/report.txt", ".txt"), "report");
  EXPECT_EQ(path_basename("/a/.txt", ".txt"), ".txt");  // never strips the whole name
}

TEST(CorePaths, JoinAndResolve) {
  // The empty part adds nothing, and `..` removes the b before it: /a, b, .., c, ., d comes out as
  // /a/c/d.
  std::vector<std::string> parts{"/a", "", "b/", "../c", "./d"};
  EXPECT_EQ(join_paths(parts), "/a/c/d");
  EXPECT_EQ(join_paths(std::vector<std::string>{}), ".");
  // The last absolute part wins: /root discards both x and the working directory, then `z/..`
  // cancels itself and leaves /root/y.
  EXPECT_EQ(resolve_paths(std::vector<std::string>{"x", "/root", "y/", "z/.."}, "/cwd"), "/root/y");
  // With no absolute part, the working directory goes in front of them all.
  EXPECT_EQ(resolve_paths(std::vector<std::string>{"x", "y"}, "/cwd"), "/cwd/x/y");
  EXPECT_EQ(resolve_paths(std::vector<std::string>{}, "/cwd"), "/cwd");
}

// Resolves directory names against a map that stands in for the process environment, so the
// results don't depend on the machine's own variables.
class CoreDirectories : public ::testing::Test {
 protected:
  std::map<std::string, std::string> variables{{"HOME", "/home/u"}};
  // Reads the map anew at each call, so a test may change `variables` between two resolves. An
  // absent name gives nullopt, which keeps an unset variable apart from an empty one.
  VariableLookup lookup = [this](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  // The last argument is the folder name that the `app...` directories add to their base
  // directory.
  kehys::Result<std::string> resolve(std::string_view name) {
    return resolve_directory(name, lookup, "app.example.test");
  }
};

TEST_F(CoreDirectories, BaseDirectoriesTakeAbsoluteVariablesElseTheDefaults) {
  EXPECT_EQ(resolve("home"), "/home/u");
  EXPECT_EQ(resolve("config"), "/home/u/.config");
  EXPECT_EQ(resolve("data"), "/home/u/.local/share");
  EXPECT_EQ(resolve("cache"), "/home/u/.cache");
  EXPECT_EQ(resolve("temp"), "/tmp");
  EXPECT_EQ(resolve("appData"), "/home/u/.local/share/app.example.test");
  // The trailing slash must not end up doubled when the application's folder is appended.
  variables["XDG_CONFIG_HOME"] = "/etc/user/";
  variables["XDG_CACHE_HOME"] = "relative/cache";  // relative values do not count
  variables["TMPDIR"] = "/var/tmp";
  EXPECT_EQ(resolve("appConfig"), "/etc/user/app.example.test");
  EXPECT_EQ(resolve("appCache"), "/home/u/.cache/app.example.test");
  EXPECT_EQ(resolve("temp"), "/var/tmp");
}

TEST_F(CoreDirectories, MissingSourcesAndUnknownNamesAreErrors) {
  // Unlike config or data, this directory has no default under HOME, so the error has to name the
  // variable that would supply it.
  auto runtime = resolve("runtime");
  ASSERT_FALSE(runtime);
  EXPECT_NE(runtime.error().message.find("XDG_RUNTIME_DIR"), std::string::npos);
  // Names are case-sensitive: `home` resolves in the test above, `Home` does not.
  auto unknown = resolve("Home");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("unknown directory `Home`"), std::string::npos);
  // The config default is built from HOME, so with XDG_CONFIG_HOME unset too there is nothing left
  // to build on.
  variables.erase("HOME");
  auto home = resolve("config");
  ASSERT_FALSE(home);
  EXPECT_NE(home.error().message.find("HOME is not set"), std::string::npos);
}

TEST_F(CoreDirectories, UserDirectoriesComeFromUserDirsFile) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  auto config =
      std::filesystem::temp_directory_path() / ("kehys-dirs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config);
  {
    // The enclosing block closes the stream, which flushes the text to disk before the first
    // resolve reads it.
    std::ofstream out(config / "user-dirs.dirs");
    // Covers a value under $HOME, an absolute one with a trailing slash, and `$HOMEbogus`, which
    // must not be read as $HOME plus more text: that would give /home/ubogus.
    out << "# written by xdg-user-dirs-update\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/Lataukset\"\n"
           "XDG_MUSIC_DIR=\"/srv/music/\"\n"
           "XDG_VIDEOS_DIR=\"$HOMEbogus\"\n";
  }
  // The user-dirs.dirs file is looked up in the config directory, so this variable leads the
  // resolver to the one just written.
  variables["XDG_CONFIG_HOME"] = config.string();
  EXPECT_EQ(resolve("download"), "/home/u/Lataukset");
  EXPECT_EQ(resolve("music"), "/srv/music");
  EXPECT_EQ(resolve("desktop"), "/home/u/Desktop");  // the one default the convention gives
  auto video = resolve("video");
  ASSERT_FALSE(video);
  EXPECT_NE(video.error().message.find("XDG_VIDEOS_DIR"), std::string::npos);
  std::filesystem::remove_all(config);
}

TEST(CorePathCommands, AnswerThroughTheDispatcher) {
  core_test::Harness h;
  h.variables["HOME"] = "/home/u";
  // The optional `path` argument is appended to the directory that was found.
  EXPECT_EQ(
      h.call("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "db/x.sqlite"}})
          .value,
      "/home/u/.local/share/app.example.test/db/x.sqlite");
  EXPECT_EQ(h.call("plugin:path|join", {{"paths", {"a", "../b"}}}).value, "b");
  EXPECT_EQ(h.call("plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}).value, "b");
  EXPECT_EQ(h.call("plugin:path|is_absolute", {{"path", "/a"}}).value, true);
  EXPECT_EQ(h.call("plugin:path|resolve", {{"paths", {"/a", "b"}}}).value, "/a/b");

  // `expected` is a fragment searched for in the reply, so a row pins only the words that matter
  // to it.
  struct ErrorCase {
    std::string command;
    Json args;
    std::string expected;
  };
  // Items are counted from zero, so the number 1 in second place is reported as item 1.
  const ErrorCase errors[] = {
      {"plugin:path|join",
       {{"paths", "a"}},
       "invalid argument `paths` for command `plugin:path|join`"},
      {"plugin:path|resolve", {{"paths", {"a", 1}}}, "item 1"},
      // A long byte array read as a binary value is worded as the array was.
      {"plugin:path|join",
       {{"paths", Json::binary({7, 8})}},
       "`paths` for command `plugin:path|join`: item 0: invalid type: integer `7`, expected a "
       "string"},
      {"plugin:path|dirname", Json::object(),
       "`path` for command `plugin:path|dirname`: the key is missing"},
      {"plugin:path|resolve_directory", {{"directory", "nowhere"}}, "unknown directory `nowhere`"},
  };
  for (const auto& e : errors) {
    auto reply = h.call(e.command, e.args);
    EXPECT_FALSE(reply.ok) << e.command;
    EXPECT_NE(reply.text().find(e.expected), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace kehys
