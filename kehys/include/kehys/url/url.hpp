// A URL following the WHATWG URL Standard: parsing (absolute or against a base), the parts a
// caller reads and changes, and application/x-www-form-urlencoded query pairs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kehys {

// Why a text is not a URL; display() gives the failure's fixed text.
struct UrlError {
  enum class Kind {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    TooLong,  // 4 GiB or more
  };
  Kind kind;
  [[nodiscard]] std::string display() const;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Url {
 public:
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input);
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url& base);

  // The whole serialised URL.
  [[nodiscard]] const std::string& href() const { return href_; }
  // Scheme without the ":".
  [[nodiscard]] std::string_view scheme() const;
  [[nodiscard]] std::string_view username() const;
  [[nodiscard]] std::string_view password() const;
  // Serialised host (domain, "[v6]" or dotted IPv4); none for a URL without a host.
  [[nodiscard]] std::optional<std::string_view> host() const;
  // The explicit port, or the scheme's default; none when neither exists.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  [[nodiscard]] std::optional<std::uint16_t> port() const;
  // Serialised path ("/a/b", or the opaque path of a non-hierarchical URL).
  [[nodiscard]] std::string_view path() const;
  // Query and fragment without their "?" / "#"; none when absent (present-but-empty is "").
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;

  // Setters follow the standard's setter rules.
  void set_path(std::string_view path);
  void set_query(std::optional<std::string_view> query);
  void set_fragment(std::optional<std::string_view> fragment);

  // The query decoded by the form-urlencoded parser; empty when there is no query.
  [[nodiscard]] QueryPairs query_pairs() const;
  // Appends name=value (form-urlencoded) to the query, keeping the fragment where it is.
  void append_query_pair(std::string_view name, std::string_view value);

  // True when the path is opaque (a non-hierarchical URL such as "mailto:x" or "about:blank").
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct UrlInternals;

  // The serialisation and where each component lies in it (offsets into href_). A component
  // that is absent has its "has_" flag clear; the path never includes the "/." that the
  // serialiser puts before a path beginning with "//" on a URL without a host.
  std::string href_;
  std::uint32_t scheme_end_ = 0;  // scheme is [0, scheme_end_)
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = 0;     // after the "?"; query ends at the "#" or the end
  std::uint32_t fragment_begin_ = 0;  // after the "#"
  std::uint16_t port_ = 0;
  bool has_host_ = false;
  bool has_port_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_path_ = false;
};

// Same scheme, host (or both without one) and port, the scheme's default standing for an absent
// port. Callers that must treat opaque origins as unequal say so themselves.
[[nodiscard]] bool same_scheme_host_and_port(const Url& a, const Url& b);

// Percent-decodes bytes ("%" followed by two hex digits); other bytes are kept.
[[nodiscard]] std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded, as the URL Standard defines it.
[[nodiscard]] QueryPairs form_urlencoded_parse(std::string_view input);
[[nodiscard]] std::string form_urlencoded_serialize(const QueryPairs& pairs);
[[nodiscard]] std::string form_urlencoded_encode(std::string_view text);

}  // namespace kehys
