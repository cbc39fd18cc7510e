/*
 * Loads libcurl at run time and fills a table of function pointers through which the rest of the
 * HTTP code calls it. The first call to curl_library opens the library, binds each function and
 * runs the global initialisation; later calls return the same table.
 */
#include "curl_library.hpp"

#include <dlfcn.h>

#include <cstdio>

namespace kehys::http::detail {
namespace {

// The runtime name of the library the headers describe: its soname has been libcurl.so.4
// since 2006.
constexpr const char* kSoname = "libcurl.so.4";

// The slot's own type decides the cast, so it must match the function called name.
template <typename Function>
bool bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

const CurlLibrary* open_library() {
  // Never closed: the process keeps using it until it exits.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", kSoname, dlerror());
    return nullptr;
  }
  static CurlLibrary library;
  // The chain stops at the first missing function, so the dlerror text printed below is about that
  // one.
  bool complete = bind(handle, "curl_global_init", library.global_init) &&
                  bind(handle, "curl_easy_init", library.easy_init) &&
                  bind(handle, "curl_easy_setopt", library.easy_setopt) &&
                  bind(handle, "curl_easy_perform", library.easy_perform) &&
                  bind(handle, "curl_easy_cleanup", library.easy_cleanup) &&
                  bind(handle, "curl_slist_append", library.slist_append) &&
                  bind(handle, "curl_slist_free_all", library.slist_free_all) &&
                  bind(handle, "curl_url", library.url) &&
                  bind(handle, "curl_url_set", library.url_set) &&
                  bind(handle, "curl_url_get", library.url_get) &&
                  bind(handle, "curl_url_cleanup", library.url_cleanup) &&
                  bind(handle, "curl_free", library.free);
  if (!complete) {
    std::fprintf(stderr, "%s lacks a function this program needs: %s\n", kSoname, dlerror());
    return nullptr;
  }
  // Runs before the table is handed out, so no caller can reach another function ahead of it.
  if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "cannot initialise %s\n", kSoname);
    return nullptr;
  }
  return &library;
}

}  // namespace

const CurlLibrary* curl_library() {
  // Initialised once even when threads race; a failure is remembered too, and loading is not tried
  // again.
  static const CurlLibrary* const library = open_library();
  return library;
}

}  // namespace kehys::http::detail
