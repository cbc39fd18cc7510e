// Pure functions of their arguments and of the compiled-in origins.
#include "src/navigation/addresses.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "context/origins.hpp"
#include "kehys/text/white_space.hpp"

namespace peltovarine::navigation {

namespace {

using kehys::Url;

constexpr std::string_view kSignedOutSuffix = "/desktop/auth/logged-out";
constexpr std::string_view kHandoffCallbackSuffix = "/desktop/auth/callback";
constexpr std::string_view kProjectionPath = "/dashboard/projection";
constexpr std::string_view kDefaultProjectionQuery = "mode=extend&desktop=1";
constexpr std::string_view kModePairName = "mode";
constexpr std::string_view kModePairValue = "extend";
constexpr std::string_view kDashboardPath = "/dashboard";
constexpr std::string_view kOfflineQuery = "offline=1";
constexpr std::string_view kSignedOutQuery = "desktop_logged_out=1";
constexpr std::string_view kReturnPairName = "return_to";
constexpr std::string_view kDesktopPairName = "desktop";
constexpr std::string_view kDesktopPairValue = "1";

// The host as a resolver reads it: a name with one trailing dot is the same name.
std::string_view host_as_resolved(const Url& address) {
  std::string_view host = address.host().value_or("");
  // A lone "." is kept, since removing it would leave an empty host.
  if (host.size() > 1 && host.ends_with('.')) host.remove_suffix(1);
  return host;
}

// The path as a server reads it: percent-encoded octets decoded ("%2F" becomes a "/" like any
// other), runs of "/" merged, then "." and ".." segments resolved. A trailing "/" stays.
std::string path_as_served(std::string_view path) {
  // Decoding comes before splitting so that encoded dots and slashes count: "/a/%2E%2E/b" becomes
  // "/a/../b" and then "/b". It happens once, so "%252F" ends as the text "%2F". The segments are
  // views into this string, which must stay alive and unchanged until they are joined.
  const std::string decoded = kehys::percent_decode(path);
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  bool trailing_slash = false;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Set anew for each segment, so only the last one decides. It is true here when the text ends
    // in "/".
    trailing_slash = slash != std::string_view::npos && rest.empty();
    if (segment == "..") {
      // A ".." at the root has nothing to remove and is dropped. As a last segment it names a
      // directory, so "/a/b/.." becomes "/a/".
      if (!segments.empty()) segments.pop_back();
      trailing_slash = true;
    } else if (segment == ".") {
      trailing_slash = true;
    } else if (!segment.empty()) {
      segments.push_back(segment);
    }
  }
  std::string served;
  for (const auto segment : segments) {
    served += '/';
    served += segment;
  }
  // One "/" covers both cases: an empty path and "//" each give "/", and "/a//b/" gives "/a/b/".
  if (served.empty() || trailing_slash) served += '/';
  return served;
}

// The query is pasted in as it stands, so callers pass fixed text that is already in query form.
std::expected<Url, kehys::UrlError> local_page(std::string_view query) {
  std::string text(kLocalOrigin);
  text += "/?";
  text += query;
  return Url::parse(text);
}

}  // namespace

std::expected<Url, kehys::UrlError> parsed_service_base() {
  return Url::parse(service_base_url());
}

bool same_origin(const Url& a, const Url& b) {
  return kehys::same_scheme_host_and_port(a, b);
}

// Accepts "/dashboard" and "/dashboard/x" but not "/dashboards", which a plain prefix test would
// let through. The comparison is case-sensitive and decodes nothing.
bool is_dashboard_path(std::string_view path) {
  return path == kDashboardPath ||
         (path.starts_with(kDashboardPath) && path.substr(kDashboardPath.size()).starts_with('/'));
}

bool is_service_url(const Url& address) {
  auto base = parsed_service_base();
  // If the service base does not parse, no address counts as the service's.
  return base && same_origin(address, *base);
}

bool is_dashboard_url(const Url& address) {
  auto base = parsed_service_base();
  return base && same_origin(address, *base) && is_dashboard_path(address.path());
}

// Looser than same_origin with an exact path: a trailing dot on the host, doubled slashes and
// percent-encoding make no difference, so the path "//desktop/auth%2Flogged-out" equals
// "/desktop/auth/logged-out". A trailing "/" does make a difference. Query and fragment are not
// compared.
bool is_signed_out_url(const Url& address) {
  auto signed_out = Url::parse(service_base_url() + std::string(kSignedOutSuffix));
  return signed_out && address.scheme() == signed_out->scheme() &&
         host_as_resolved(address) == host_as_resolved(*signed_out) &&
         address.port_or_default() == signed_out->port_or_default() &&
         path_as_served(address.path()) == path_as_served(signed_out->path());
}

bool is_local_page_url(const Url& address) {
  // Both local pages lie on the local origin, so any of its addresses is one of them.
  return kehys::is_local_origin(address);
}

// Accepts the local, service and development origins whatever the path. A development base that
// does not parse merely drops out of the test.
bool is_trusted_page_url(const Url& address) {
  auto development = Url::parse(development_base_url());
  return is_local_page_url(address) || is_service_url(address) ||
         (development && same_origin(address, *development));
}

std::expected<Url, kehys::UrlError> local_signed_out_url() {
  return local_page(kSignedOutQuery);
}

std::expected<Url, kehys::UrlError> local_offline_url(std::optional<std::string_view> return_to) {
  auto address = local_page(kOfflineQuery);
  if (!address) return address;
  // An absent return_to adds no pair, while an empty string still adds one with an empty value.
  if (return_to) address->append_query_pair(kReturnPairName, *return_to);
  return address;
}

std::expected<Url, kehys::UrlError> handoff_callback_url() {
  return Url::parse(service_base_url() + std::string(kHandoffCallbackSuffix));
}

// Query and fragment are ignored, so a callback that carries parameters still matches. The path
// must be equal as written, without the decoding that is_signed_out_url does.
bool is_handoff_callback(const Url& address, const Url& callback) {
  return same_origin(address, callback) && address.path() == callback.path();
}

// Turns a requested return address into a dashboard address on the origin of base. A request that
// is absent, blank, unparsable, on another origin or outside the dashboard gives the default
// address, so the caller always has a page to open.
Url dashboard_url(std::optional<std::string_view> return_to, const Url& base) {
  if (!return_to) return default_dashboard_url(base);
  std::string_view trimmed = kehys::trim_white_space(*return_to);
  if (trimmed.empty()) return default_dashboard_url(base);
  // Text starting with "/" is resolved against base; other text must be a complete URL. Since
  // "//host/dashboard" also starts with "/" but names another host, the origin is checked on the
  // parsed result and not on the text.
  auto parsed = trimmed.starts_with('/') ? Url::parse(trimmed, base) : Url::parse(trimmed);
  if (!parsed) return default_dashboard_url(base);
  if (!same_origin(*parsed, base) || !is_dashboard_path(parsed->path()))
    return default_dashboard_url(base);
  // Keeps desktop=1 from being added twice. A pair such as desktop=0 does not count and stays,
  // with desktop=1 appended after it.
  for (const auto& [name, value] : parsed->query_pairs()) {
    if (name == kDesktopPairName && value == kDesktopPairValue) return *parsed;
  }
  parsed->append_query_pair(kDesktopPairName, kDesktopPairValue);
  return *parsed;
}

Url default_dashboard_url(const Url& base) {
  // Copying base keeps its scheme, host and port; path, query and fragment are then all replaced
  // so that nothing else of base remains.
  Url address = base;
  address.set_path(kDashboardPath);
  address.set_query(std::string(kDesktopPairName) + "=" + std::string(kDesktopPairValue));
  address.set_fragment(std::nullopt);
  return address;
}

std::optional<Url> dashboard_base(const Url& shown) {
  // Only the path decides: a dashboard page of the development origin presents there too.
  if (!is_dashboard_path(shown.path())) return std::nullopt;
  // Keeps the origin of the shown page and clears the rest: "/dashboard/x?y=1#z" becomes "/".
  Url base = shown;
  base.set_path("/");
  base.set_query(std::nullopt);
  base.set_fragment(std::nullopt);
  return base;
}

Url projection_url(std::string_view requested, const Url& base) {
  Url candidate = dashboard_url(requested, base);
  // A request that dashboard_url turned down arrives here as the plain dashboard, so it gets the
  // default projection address as well. The match is exact: "/dashboard/projection/" also takes
  // the default.
  if (candidate.path() != kProjectionPath) {
    Url address = base;
    address.set_path(kProjectionPath);
    address.set_query(kDefaultProjectionQuery);
    address.set_fragment(std::nullopt);
    return address;
  }
  // The page's own pairs stay in their order; whatever mode it asked for, it presents extended.
  auto pairs = candidate.query_pairs();
  // The pairs are read before the query is cleared, then put back without any mode pair. A request
  // with "mode=a&x=2" has gained desktop=1 in dashboard_url and ends as
  // "x=2&desktop=1&mode=extend".
  candidate.set_query(std::nullopt);
  for (const auto& [name, value] : pairs)
    if (name != kModePairName) candidate.append_query_pair(name, value);
  candidate.append_query_pair(kModePairName, kModePairValue);
  return candidate;
}

}  // namespace peltovarine::navigation
