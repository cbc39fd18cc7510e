// The service base URL, the same-origin rule, the service's and the local pages,
// and safe dashboard addresses. Pure functions of their arguments and the compiled-in origins
// (the service origin comes from the origins library linked into the program).
#include "src/navigation/addresses.hpp"

#include <string>
#include <string_view>

#include "context/origins.hpp"

namespace peltovarine::navigation {

namespace {

using kehys::Url;

constexpr std::string_view kSignedOutSuffix = "/desktop/auth/logged-out";
constexpr std::string_view kDashboardPath = "/dashboard";
constexpr std::string_view kOfflineQuery = "offline=1";
constexpr std::string_view kSignedOutQuery = "desktop_logged_out=1";
constexpr std::string_view kReturnPairName = "return_to";
constexpr std::string_view kDesktopPairName = "desktop";
constexpr std::string_view kDesktopPairValue = "1";

// The UTF-8 length of the code point with the Unicode White_Space property at the start
// (at_end: at the end) of text; 0 when there is none.
std::size_t white_space_length(std::string_view text, bool at_end) {
  // U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
  // U+205F, U+3000.
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  if (text.empty()) return 0;
  char edge = at_end ? text.back() : text.front();
  if ((edge >= '\t' && edge <= '\r') || edge == ' ') return 1;
  for (std::string_view space : kMultiByte) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_length(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_length(text, true)) text.remove_suffix(n);
  return text;
}

bool is_dashboard_path(std::string_view path) {
  return path == kDashboardPath ||
         (path.starts_with(kDashboardPath) && path.substr(kDashboardPath.size()).starts_with('/'));
}

std::expected<Url, kehys::UrlError> parsed_service_base() {
  return Url::parse(service_base_url());
}

std::expected<Url, kehys::UrlError> local_page(std::string_view query) {
  std::string text(kLocalOrigin);
  text += "/?";
  text += query;
  return Url::parse(text);
}

}  // namespace

std::string base_url_from_origin(std::string_view origin) {
  std::string_view text = trim_white_space(origin);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string service_base_url() {
  return base_url_from_origin(service_origin());
}

bool same_origin(const Url& a, const Url& b) {
  if (a.scheme() != b.scheme()) return false;
  if (a.host() != b.host()) return false;  // equal texts, or both absent
  return a.port_or_default() == b.port_or_default();
}

bool is_service_url(const Url& address) {
  auto base = parsed_service_base();
  return base && same_origin(address, *base);
}

bool is_dashboard_url(const Url& address) {
  auto base = parsed_service_base();
  return base && same_origin(address, *base) && is_dashboard_path(address.path());
}

bool is_signed_out_url(const Url& address) {
  auto signed_out = Url::parse(service_base_url() + std::string(kSignedOutSuffix));
  return signed_out && same_origin(address, *signed_out) && address.path() == signed_out->path();
}

bool is_local_page_url(const Url& address) {
  auto offline = local_offline_url(std::nullopt);
  auto signed_out = local_signed_out_url();
  if (!offline || !signed_out) return false;
  return same_origin(address, *offline) || same_origin(address, *signed_out);
}

std::expected<Url, kehys::UrlError> local_signed_out_url() {
  return local_page(kSignedOutQuery);
}

std::expected<Url, kehys::UrlError> local_offline_url(std::optional<std::string_view> return_to) {
  auto address = local_page(kOfflineQuery);
  if (!address) return address;
  if (return_to) address->append_query_pair(kReturnPairName, *return_to);
  return address;
}

Url dashboard_url(std::optional<std::string_view> return_to, const Url& base) {
  if (!return_to) return default_dashboard_url(base);
  std::string_view trimmed = trim_white_space(*return_to);
  if (trimmed.empty()) return default_dashboard_url(base);
  auto parsed = trimmed.starts_with('/') ? Url::parse(trimmed, base) : Url::parse(trimmed);
  if (!parsed) return default_dashboard_url(base);
  if (!same_origin(*parsed, base) || !is_dashboard_path(parsed->path()))
    return default_dashboard_url(base);
  for (const auto& [name, value] : parsed->query_pairs()) {
    if (name == kDesktopPairName && value == kDesktopPairValue) return *parsed;
  }
  parsed->append_query_pair(kDesktopPairName, kDesktopPairValue);
  return *parsed;
}

Url default_dashboard_url(const Url& base) {
  Url address = base;
  address.set_path(kDashboardPath);
  address.set_query(std::string(kDesktopPairName) + "=" + std::string(kDesktopPairValue));
  address.set_fragment(std::nullopt);
  return address;
}

}  // namespace peltovarine::navigation
