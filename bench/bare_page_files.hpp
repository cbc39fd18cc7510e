// The page's built files as the bare webview serves them, generated at build time.
#pragma once

struct BareFile {
  const char* path;
  const unsigned char* begin;
  const unsigned char* end;
};

extern const BareFile kBareFiles[];
extern const unsigned kBareFileCount;
