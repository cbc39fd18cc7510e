// Content types served for asset paths.
#include <gtest/gtest.h>

#include "kehys/app/assets.hpp"

namespace {

// Runs a table of asset paths through content_type_for and compares each answer with the MIME type
// expected. The rows also pin the edges: `/PREVIEW.PNG` shows that case is ignored,
// `/assets.js/README` that a dot in a directory name does not count, and a trailing dot, an empty
// path or an unlisted extension gives application/octet-stream.
TEST(ContentType, ByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-AbCd1234.js", "text/javascript"},
      {"/assets/worker.mjs", "text/javascript"},
      {"/assets/index-AbCd1234.css", "text/css"},
      {"/brand-mark.svg", "image/svg+xml"},
      {"/desktop-preview.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/PREVIEW.PNG", "image/png"},
      {"index.html", "text/html"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/data.bin", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/assets.js/README", "application/octet-stream"},
      {"/file.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(kehys::content_type_for(path), type) << path;
}

}  // namespace
