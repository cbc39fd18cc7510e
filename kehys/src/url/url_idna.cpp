// Domain to ASCII for the URL parser: UTS #46 ToASCII through libidn2, label by label.
//
// libidn2's lookup applies its checks to the whole domain: hyphens in every label (the URL
// Standard sets CheckHyphens to false, so "-x" and "ab--c" are valid labels), label and domain
// lengths (VerifyDnsLength is false). The URL Standard notes that for an ASCII label that does
// not begin with "xn--" ToASCII is ASCII lower-casing, so such labels are handled here and
// only the others go to libidn2. Splitting first is sound: UTS #46 maps code point by code
// point, and NFC never composes across U+002E; the three other full stops that UTS #46 maps to
// U+002E are mapped here before splitting.
#include <idn2.h>

#include <memory>
#include <string>
#include <string_view>

#include "url_internal.hpp"

namespace kehys {

namespace {

// U+3002 IDEOGRAPHIC FULL STOP, U+FF0E FULLWIDTH FULL STOP, U+FF61 HALFWIDTH IDEOGRAPHIC FULL
// STOP, in UTF-8.
std::string map_full_stops(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
      out.push_back('.');
      i += 2;
    } else {
      out.push_back(domain[i]);
    }
  }
  return out;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// One label through libidn2's UTS #46 non-transitional processing and IDNA2008 lookup.
std::optional<std::string> label_through_libidn2(const std::string& label) {
  char* output = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                          reinterpret_cast<uint8_t**>(&output), IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK || output == nullptr) return std::nullopt;
  return std::string(output);
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  std::string mapped = map_full_stops(domain);
  std::string out;
  out.reserve(mapped.size() + 8);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = mapped.find('.', start);
    std::string label =
        mapped.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (is_ascii(label)) {
      for (char& c : label) c = ascii_lower(c);
    }
    if (!is_ascii(label) || starts_with_ace_prefix(label)) {
      auto converted = label_through_libidn2(label);
      if (!converted) return std::nullopt;
      label = std::move(*converted);
    }
    out += label;
    if (dot == std::string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
}

}  // namespace kehys
