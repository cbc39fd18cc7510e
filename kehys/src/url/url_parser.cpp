// The URL Standard's basic URL parser: one pass of its state machine over the input's bytes.
// Every syntax character is ASCII and every byte of a non-ASCII code point is percent-encoded
// alike, so working on the bytes of valid UTF-8 is the same as working on its code points.
#include <cstddef>
#include <string>
#include <string_view>

#include "url_internal.hpp"

namespace kehys {

namespace {

// Parses a URL, alone or against a base, into a UrlRecord by switching on a current state for the
// byte at a moving pointer. basic_url_parse trims and repairs the input, then runs a Parser once.
// The states write straight into the caller's record, so a failure can leave it partly changed. A
// state that meets a character belonging to its successor steps the pointer back, and the loop's
// increment presents that character again. Runs of ordinary bytes are taken in one step, and the
// end of input is treated as a character so that states can finish their part there.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Outside the range 0 to 255, so no input byte can be mistaken for the end; this is why run()
// holds the current character in an int.
constexpr int kEof = -1;

// Accepts '|' as well, as input may use it; the path state rewrites it to ':' when it stores the
// segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter must be a whole segment: "C:", "C|/x" and "C:?q" qualify, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_percent_2e(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_percent_2e(s);
}

// The path is not percent-decoded, so escaped dots are matched as text. The possible lengths are 2
// for "..", 4 for ".%2e" or "%2e.", and 6 for "%2e%2e".
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_percent_2e(s.substr(1))) ||
             (is_percent_2e(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_percent_2e(s.substr(0, 3)) && is_percent_2e(s.substr(3));
    default:
      return false;
  }
}

// The first segment of a serialised hierarchical path ("" when there is none).
std::string_view first_segment(std::string_view path) {
  // A non-empty hierarchical path starts with '/', so the search begins after it: "/C:/x" gives
  // "C:".
  if (path.empty()) return {};
  std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? end : end - 1);
}

bool is_scheme_code_point(unsigned char c) {
  return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

bool needs_removal(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Meant for one run. It keeps a view of the input, the base pointer and a reference to the record,
// all of which must outlive it. base_ may be null; the states that read it unchecked are entered
// only after a test that it is set.
class Parser {
 public:
  Parser(std::string_view input, const UrlView* base, UrlRecord& url, UrlState state_override)
      : input_(input), base_(base), url_(url), override_(state_override) {}

  std::optional<UrlErrorKind> run();

 private:
  // Drops the last segment with its slash: "/a/b" becomes "/a", "/a" becomes "", and "" stays. A
  // file path that is only a drive, "/C:", is kept, so ".." cannot climb above the drive.
  void shorten_path() {
    std::string& path = url_.path;
    if (url_.scheme == "file" && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
      return;
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
  }

  // Changes the scheme and special_ together, because the later states decide by special_ whether
  // '\\' acts as a slash and how the host is parsed.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }

  // A missing host and an empty one are different values, so absence is copied as absence.
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    if (base_->host) {
      url_.host = std::string(*base_->host);
    } else {
      url_.host.reset();
    }
    url_.port = base_->port;
  }

  void copy_base_query() {
    if (base_->query) {
      url_.query = std::string(*base_->query);
    } else {
      url_.query.reset();
    }
  }

  [[nodiscard]] bool has_override() const { return override_ != UrlState::kNone; }

  [[nodiscard]] bool next_is(std::ptrdiff_t pointer, char c) const {
    return pointer + 1 < static_cast<std::ptrdiff_t>(input_.size()) &&
           input_[static_cast<std::size_t>(pointer + 1)] == c;
  }

  std::string_view input_;
  const UrlView* base_;
  UrlRecord& url_;
  UrlState override_;
  bool special_ = false;
};

std::optional<UrlErrorKind> Parser::run() {
  State state = State::kSchemeStart;
  switch (override_) {
    case UrlState::kNone:
      break;
    case UrlState::kPathStart:
      state = State::kPathStart;
      break;
    case UrlState::kQuery:
      state = State::kQuery;
      break;
    case UrlState::kFragment:
      state = State::kFragment;
      break;
  }
  // A setter starts with a record that already has its scheme, so special_ must be right before
  // the first state runs.
  special_ = is_special_scheme(url_.scheme);

  // The buffer of the standard: the authority, host and port states only ever buffer a run of
  // the input, kept as its start (npos until the state first runs); the path and file host
  // states build their text in buffer.
  constexpr std::size_t kUnset = std::string_view::npos;
  std::size_t authority_start = kUnset;
  std::size_t host_start = kUnset;
  std::size_t port_start = kUnset;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const std::string_view input = input_;
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  // p is signed because a state may step back from the first byte to -1, or restart the input by
  // setting p to -1.
  for (std::ptrdiff_t p = 0;; ++p) {
    const auto at = [&input](std::ptrdiff_t i) {
      return static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
    };
    const int c = p < n ? at(p) : kEof;
    const auto rest = [&] { return input.substr(static_cast<std::size_t>(p)); };
    switch (state) {
      case State::kSchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
          state = State::kScheme;
        } else {
          // Stepping back makes the no scheme state see this same character.
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (c != kEof && is_scheme_code_point(static_cast<unsigned char>(c))) {
          // The scheme is the input up to here (the scheme start state ran at its start).
          while (p + 1 < n && is_scheme_code_point(at(p + 1))) ++p;
        } else if (c == ':') {
          std::string scheme(input.substr(0, static_cast<std::size_t>(p)));
          for (char& ch : scheme) ch = ascii_lower(ch);
          set_scheme(std::move(scheme));
          // "file" is tested before the other special schemes because its slashes, host and drive
          // letters have states of their own.
          if (url_.scheme == "file") {
            state = State::kFile;
          } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::kSpecialAuthoritySlashes;
          } else if (next_is(p, '/')) {
            // The extra step consumes the first '/', so the next state looks at the character
            // after it.
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url_.path.clear();
            url_.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          // What looked like a scheme was not one, as in "a/b", so the input is read again from
          // its first byte.
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base_ == nullptr) return UrlErrorKind::RelativeUrlWithoutBase;
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // new fragment.
        if (base_->opaque_path && c != '#') return UrlErrorKind::RelativeUrlWithCannotBeABaseBase;
        if (base_->opaque_path) {
          set_scheme(std::string(base_->scheme));
          url_.path = base_->path;
          url_.opaque_path = true;
          copy_base_query();
          url_.fragment = "";
          state = State::kFragment;
        } else if (base_->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && next_is(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(std::string(base_->scheme));
        if (c == '/' || (special_ && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // How much of the base survives depends on c. Empty input keeps path and query, "#f"
          // keeps both and adds a fragment, "?q" replaces the query, and anything else drops the
          // query and the last path segment before appending.
          copy_base_authority();
          url_.path = base_->path;
          copy_base_query();
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // The base path is not copied here, so "/x" replaces it entirely.
          copy_base_authority();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && next_is(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      // Looks for the user information first, then hands the rest to the host state. In
      // "u:p@h:80/", the '@' stores "u" and "p" and moves authority_start to 'h'; the '/' then
      // sends p back there, so the host and port are read in a second pass.
      case State::kAuthority: {
        if (authority_start == kUnset) authority_start = static_cast<std::size_t>(p);
        const auto here = static_cast<std::size_t>(p);
        if (c == '@') {
          // An earlier "@" is part of the user information: the standard prepends "%40" to
          // the buffer, which is what encoding "@" gives.
          if (at_sign_seen)
            percent_encode_byte(password_token_seen ? url_.password : url_.username, '@',
                                kUserinfoSet);
          at_sign_seen = true;
          // Only the first ':' separates name and password; later ones belong to the password. For
          // "a@b@h" the first '@' stores "a" and the second adds "%40" and "b", giving the user
          // name "a%40b".
          for (char b : input.substr(authority_start, here - authority_start)) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url_.password : url_.username,
                                static_cast<unsigned char>(b), kUserinfoSet);
          }
          authority_start = here + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && here == authority_start) return UrlErrorKind::EmptyHost;
          // One before the start, because the loop increments p before the host state runs.
          p = static_cast<std::ptrdiff_t>(authority_start) - 1;
          authority_start = kUnset;
          state = State::kHost;
        } else {
          // Buffered: move on to just before the next character that this state acts on.
          while (p + 1 < n) {
            unsigned char d = at(p + 1);
            if (d == '@' || d == '/' || d == '?' || d == '#' || (special_ && d == '\\')) break;
            ++p;
          }
        }
        break;
      }

      case State::kHost: {
        if (host_start == kUnset) host_start = static_cast<std::size_t>(p);
        const std::string_view host_text =
            input.substr(host_start, static_cast<std::size_t>(p) - host_start);
        // Inside brackets a ':' belongs to an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (host_text.empty()) return UrlErrorKind::EmptyHost;
          auto host = parse_host(host_text, !special_);
          if (!host) return host.error();
          url_.host = std::move(*host);
          host_start = kUnset;
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --p;
          if (special_ && host_text.empty()) return UrlErrorKind::EmptyHost;
          auto host = parse_host(host_text, !special_);
          if (!host) return host.error();
          url_.host = std::move(*host);
          host_start = kUnset;
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          // The skip stops at ':' and at brackets too, so that inside_brackets is up to date when
          // a ':' is judged.
          while (p + 1 < n) {
            unsigned char d = at(p + 1);
            if (d == ':' || d == '/' || d == '?' || d == '#' || d == '[' || d == ']' ||
                (special_ && d == '\\'))
              break;
            ++p;
          }
        }
        break;
      }

      case State::kPort:
        if (port_start == kUnset) port_start = static_cast<std::size_t>(p);
        if (c != kEof && is_ascii_digit(static_cast<unsigned char>(c))) {
          // The digits are the input from port_start.
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          std::string_view digits =
              input.substr(port_start, static_cast<std::size_t>(p) - port_start);
          // A ':' with no digits after it leaves the port as it was.
          if (!digits.empty()) {
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            // With leading zeros gone, six digits are certainly above 65535, and the limit keeps
            // value from overflowing. "00080" is shortened to "80" and accepted.
            if (digits.size() > 5) return UrlErrorKind::InvalidPort;
            unsigned value = 0;
            for (char d : digits) value = value * 10 + static_cast<unsigned>(d - '0');
            if (value > 65535) return UrlErrorKind::InvalidPort;
            auto port = static_cast<std::uint16_t>(value);
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = port;
            }
          }
          port_start = kUnset;
          state = State::kPathStart;
          --p;
        } else {
          return UrlErrorKind::InvalidPort;
        }
        break;

      case State::kFile:
        set_scheme("file");
        // A file URL starts with an empty host, not a missing one; a file base may replace it
        // below.
        url_.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          if (base_->host) {
            url_.host = std::string(*base_->host);
          } else {
            url_.host.reset();
          }
          url_.path = base_->path;
          copy_base_query();
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            if (base_->host) {
              url_.host = std::string(*base_->host);
            } else {
              url_.host.reset();
            }
            std::string_view first = first_segment(base_->path);
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(first)) {
              url_.path += '/';
              url_.path += first;
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override() && is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url_.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special_);
            if (!host) return host.error();
            // Compared after parsing, so that other spellings such as "LOCALHOST" are recognised
            // too and stored as the empty host.
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special_) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override() && c == '?') {
          url_.query = "";
          state = State::kQuery;
        } else if (!has_override() && c == '#') {
          url_.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (has_override() && !url_.host) {
          url_.path += '/';
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special_ && c == '\\') ||
            (!has_override() && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special_ && c == '\\');
          // Dot segments are never stored. When one ends the path, a '/' is added to keep the
          // trailing slash: "/a/b/.." is shortened to "/a" and becomes "/a/". If a slash follows,
          // the next segment brings its own '/'.
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash) url_.path += '/';
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url_.path += '/';
          } else {
            // Only the first segment can be a drive, hence the test for an empty path; "C|" is
            // stored as "C:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url_.path += '/';
            url_.path += buffer;
          }
          // Every segment must start with an empty buffer, including the one after a dot segment.
          buffer.clear();
          if (c == '?') {
            url_.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          }
        } else {
          // Encode the run up to the segment's end at once.
          std::size_t end = static_cast<std::size_t>(p) + 1;
          while (end < input.size()) {
            char d = input[end];
            // The same delimiters as above. Under a setter '?' and '#' are not among them, so they
            // go into the segment through percent_encode.
            if (d == '/' || (special_ && d == '\\') || (!has_override() && (d == '?' || d == '#')))
              break;
            ++end;
          }
          percent_encode(buffer, input.substr(static_cast<std::size_t>(p), end - p), kPathSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded so that it is not left bare at
          // the end if that part is later removed. Of several spaces in a row only the last is
          // affected, since the others are followed by a space.
          if (next_is(p, '?') || next_is(p, '#')) {
            url_.path += "%20";
          } else {
            url_.path += ' ';
          }
        } else if (c != kEof) {
          percent_encode_byte(url_.path, static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      case State::kQuery:
        // A setter's query runs to the end of its input, so '#' is then part of it.
        if ((!has_override() && c == '#') || c == kEof) {
          if (c == '#') {
            url_.fragment = "";
            state = State::kFragment;
          }
        } else {
          // The standard buffers up to the fragment (or the end) and then encodes the buffer;
          // the run is encoded at once.
          std::size_t end = has_override() ? std::string_view::npos
                                           : input.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = input.size();
          // url_.query must hold a value already. States leading here set it to "" first, and a
          // setter that starts in this state has to do the same; the fragment state has the same
          // precondition.
          percent_encode(*url_.query, input.substr(static_cast<std::size_t>(p), end - p),
                         special_ ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          percent_encode(*url_.fragment, rest(), kFragmentSet);
          // The increment takes p to n, and the next round sees the end of input and stops.
          p = n - 1;
        }
        break;
    }
    // The loop ends only when a state has accepted the end of input. One that stepped back to n -
    // 1 leaves p below n, so its successor gets to see the end too.
    if (p >= n) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UrlErrorKind> basic_url_parse(std::string_view input, const UrlView* base,
                                            UrlRecord& url, UrlState state_override) {
  // Setters pass part of a URL, where outer spaces belong to the value and are kept.
  if (state_override == UrlState::kNone) {
    // Leading and trailing C0 controls and spaces.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
      input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
      input.remove_suffix(1);
  }
  // One look at every byte decides whether a copy is needed at all.
  unsigned bits = 0;
  unsigned removals = 0;
  for (char ch : input) {  // bitwise, so that the compiler can vectorise it
    auto c = static_cast<unsigned char>(ch);
    bits |= c;
    removals |= static_cast<unsigned>(c == '\t') | static_cast<unsigned>(c == '\n') |
                static_cast<unsigned>(c == '\r');
  }
  const bool non_ascii = (bits & 0x80) != 0;
  const bool tab_or_newline = removals != 0;
  std::string storage;
  // Pure ASCII is valid UTF-8, so the costlier check is made only when a high bit was seen.
  if (non_ascii && !is_valid_utf8(input)) {
    storage = utf8_with_replacement(input);
    input = storage;
  }
  // Must follow the UTF-8 repair. Removing the newline from the bytes C3 0A A9 first would join
  // the two broken halves into a valid character.
  if (tab_or_newline) {
    // Built in a string of its own, because input may be a view of storage at this point.
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input)
      if (!needs_removal(static_cast<unsigned char>(c))) cleaned.push_back(c);
    storage = std::move(cleaned);
    input = storage;
  }
  // The parser reads through a view that may point into storage, so the run has to finish before
  // storage goes out of scope.
  return Parser(input, base, url, state_override).run();
}

}  // namespace kehys
