// kehys::Url: parsing entry points, the serialiser, component access and the setters.
#include "kehys/url/url.hpp"

#include <string>

#include "url_internal.hpp"

namespace kehys {

namespace {

struct SpecialScheme {
  std::string_view name;
  int port;  // -1: none
};

// file counts as special but has no default port, which is why -1 is kept apart from a scheme that
// is not listed.
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// Texts of 4 GiB or more are refused; below that, offsets fit in 32 bits.
constexpr std::size_t kMaxHref = std::size_t{1} << 32;

// Last step of both parse functions: serialises the record and wraps a bare error kind in the
// public UrlError.
std::expected<Url, UrlError> finish(const UrlRecord& record) {
  auto url = UrlInternals::from_record(record);
  if (!url) return std::unexpected(UrlError{url.error()});
  return std::move(*url);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme) return true;
  return false;
}

// Gives nullopt both for an unlisted scheme and for file.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme && s.port >= 0) return static_cast<std::uint16_t>(s.port);
  return std::nullopt;
}

std::string UrlError::display() const {
  switch (kind) {
    case Kind::EmptyHost:
      return "empty host";
    case Kind::IdnaError:
      return "invalid international domain name";
    case Kind::InvalidPort:
      return "invalid port number";
    case Kind::InvalidIpv4Address:
      return "invalid IPv4 address";
    case Kind::InvalidIpv6Address:
      return "invalid IPv6 address";
    case Kind::InvalidDomainCharacter:
      return "invalid domain character";
    case Kind::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case Kind::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case Kind::TooLong:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

std::expected<Url, UrlErrorKind> UrlInternals::from_record(const UrlRecord& r) {
  // An upper bound of the length, for one allocation.
  std::size_t size = r.scheme.size() + 1 + r.path.size() + 2;
  // The last 6 covers a colon and the five digits of the largest port, 65535; the 2 in the line
  // before covers the "/." that may precede a path without a host.
  if (r.host) size += 2 + r.username.size() + 1 + r.password.size() + 1 + r.host->size() + 6;
  if (r.query) size += 1 + r.query->size();
  if (r.fragment) size += 1 + r.fragment->size();

  Url url;
  std::string& out = url.href_;
  out.reserve(size);
  // The cast may wrap for a text of 4 GiB or more; the length check at the end then rejects the
  // whole result, so no such offset gets out.
  auto here = [&out] { return static_cast<std::uint32_t>(out.size()); };
  out += r.scheme;
  url.scheme_end_ = here();
  out += ':';
  if (r.host) {
    out += "//";
    url.username_begin_ = here();
    out += r.username;
    url.username_end_ = here();
    if (!r.password.empty()) out += ':';
    url.password_begin_ = here();
    out += r.password;
    url.password_end_ = here();
    // Written for a password without a username too, which gives ":p@h".
    if (!r.username.empty() || !r.password.empty()) out += '@';
    url.host_begin_ = here();
    out += *r.host;
    url.host_end_ = here();
    url.has_host_ = true;
    if (r.port) {
      out += ':';
      out += std::to_string(*r.port);
      url.has_port_ = true;
      url.port_ = *r.port;
    }
  } else {
    // Without a host these ranges are all empty, so username() and password() return empty views.
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = url.host_end_ = here();
    // Without a host, a path such as //a would read back as a host named a. The "/." in front
    // prevents that, and since it is written before path_begin_, path() does not include it.
    if (!r.opaque_path && r.path.starts_with("//")) out += "/.";
  }
  url.path_begin_ = here();
  out += r.path;
  url.path_end_ = here();
  url.opaque_path_ = r.opaque_path;
  if (r.query) {
    out += '?';
    url.query_begin_ = here();
    out += *r.query;
    url.has_query_ = true;
  }
  if (r.fragment) {
    out += '#';
    url.fragment_begin_ = here();
    out += *r.fragment;
    url.has_fragment_ = true;
  }
  if (out.size() >= kMaxHref) return std::unexpected(UrlErrorKind::TooLong);
  return url;
}

// The accessors hand out views into the URL's own text, so the URL must stay alive and unchanged
// while the result is in use.
UrlView UrlInternals::view(const Url& url) {
  UrlView v;
  v.scheme = url.scheme();
  v.username = url.username();
  v.password = url.password();
  v.host = url.host();
  v.port = url.port();
  v.path = url.path();
  v.opaque_path = url.opaque_path_;
  v.query = url.query();
  v.fragment = url.fragment();
  return v;
}

// The inverse of from_record. The setters edit this record and build a new URL from it, because
// changing one component shifts the offsets of those after it.
UrlRecord UrlInternals::to_record(const Url& url) {
  UrlView v = view(url);
  UrlRecord r;
  r.scheme = v.scheme;
  r.username = v.username;
  r.password = v.password;
  if (v.host) r.host = std::string(*v.host);
  r.port = v.port;
  r.path = v.path;
  r.opaque_path = v.opaque_path;
  if (v.query) r.query = std::string(*v.query);
  if (v.fragment) r.fragment = std::string(*v.fragment);
  return r;
}

std::expected<Url, UrlError> Url::parse(std::string_view input) {
  // Checks the input before parsing; from_record checks again, as the serialised text can be
  // longer than the input.
  if (input.size() >= kMaxHref) return std::unexpected(UrlError{UrlError::Kind::TooLong});
  UrlRecord record;
  if (auto failure = basic_url_parse(input, nullptr, record, UrlState::kNone))
    return std::unexpected(UrlError{*failure});
  return finish(record);
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url& base) {
  if (input.size() >= kMaxHref) return std::unexpected(UrlError{UrlError::Kind::TooLong});
  // Borrows from base, which need only live until the call returns.
  UrlView base_view = UrlInternals::view(base);
  UrlRecord record;
  if (auto failure = basic_url_parse(input, &base_view, record, UrlState::kNone))
    return std::unexpected(UrlError{*failure});
  return finish(record);
}

// The view points into href_, as do those of the other text accessors, and does not outlive a
// change to the URL.
std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::optional<std::uint16_t> Url::port() const {
  if (!has_port_) return std::nullopt;
  return port_;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (has_port_) return port_;
  return default_port(scheme());
}

std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  // The fragment offset lies after its '#', hence the 1 taken off: with a fragment at 20 the query
  // ends at 19. Without a fragment it runs to the end.
  std::size_t end = has_fragment_ ? fragment_begin_ - 1 : href_.size();
  return std::string_view(href_).substr(query_begin_, end - query_begin_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_);
}

// Does nothing on an opaque path. Like the other setters, it replaces *this only once the new URL
// is complete, so a result that is too long leaves the old one as it was.
void Url::set_path(std::string_view path) {
  if (opaque_path_) return;
  UrlRecord record = UrlInternals::to_record(*this);
  record.path.clear();
  basic_url_parse(path, nullptr, record, UrlState::kPathStart);
  if (auto url = UrlInternals::from_record(record)) *this = std::move(*url);
}

void Url::set_query(std::optional<std::string_view> query) {
  UrlRecord record = UrlInternals::to_record(*this);
  // A query that is set but empty still writes its '?'; nullopt removes the mark as well.
  if (query) {
    record.query = "";
    basic_url_parse(*query, nullptr, record, UrlState::kQuery);
  } else {
    record.query.reset();
  }
  if (auto url = UrlInternals::from_record(record)) *this = std::move(*url);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  UrlRecord record = UrlInternals::to_record(*this);
  if (fragment) {
    record.fragment = "";
    basic_url_parse(*fragment, nullptr, record, UrlState::kFragment);
  } else {
    record.fragment.reset();
  }
  if (auto url = UrlInternals::from_record(record)) *this = std::move(*url);
}

QueryPairs Url::query_pairs() const {
  auto q = query();
  if (!q) return {};
  return form_urlencoded_parse(*q);
}

// Encodes both parts first, so that an '&' or '=' inside them cannot split the pair: adding "b c"
// and "&" to a=1 gives a=1&b+c=%26.
void Url::append_query_pair(std::string_view name, std::string_view value) {
  UrlRecord record = UrlInternals::to_record(*this);
  std::string query = record.query.value_or(std::string());
  if (!query.empty()) query += '&';
  query += form_urlencoded_encode(name);
  query += '=';
  query += form_urlencoded_encode(value);
  record.query = std::move(query);
  if (auto url = UrlInternals::from_record(record)) *this = std::move(*url);
}

bool same_scheme_host_and_port(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port_or_default() == b.port_or_default();
}

}  // namespace kehys
