// libcurl, opened on first use instead of at program load. With the TLS, LDAP, SSH and RTMP
// libraries it pulls in, loading it costs about 17 ms before main; no request is made until
// well after the window is up, so the loading can happen beside start-up (see http::preload).
#pragma once

#include <curl/curl.h>

namespace kehys::http::detail {

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// Opened and globally initialised once, whichever thread asks first; nullptr when the library
// or one of its functions cannot be found.
const CurlLibrary* curl_library();

}  // namespace kehys::http::detail
