/*
 * Compiles a remote URL pattern, first widening an absent or empty search, hash or pathname to
 * "*".
 */
#include "kehys/access/command_table.hpp"

namespace kehys {

Result<UrlPattern> compile_remote_pattern(std::string_view text) {
  auto init = parse_url_pattern_string(text);
  if (!init) return std::unexpected(init.error());
  auto match_all_when_empty = [](std::optional<std::string>& part) {
    if (!part || part->empty()) part = "*";
  };
  match_all_when_empty(init->search);
  match_all_when_empty(init->hash);
  match_all_when_empty(init->pathname);
  // The call above guarantees a pathname here; a lone "/" widens too.
  if (*init->pathname == "/") init->pathname = "*";
  return UrlPattern::create(*init);
}

}  // namespace kehys
