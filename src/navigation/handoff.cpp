// The two commands that move the calling window to the service: the sign-in hand-off and the
// dashboard.
#include <string>

#include "src/navigation/addresses.hpp"
#include "src/navigation/window_commands.hpp"
#include "src/service/service_address.hpp"

namespace peltovarine::navigation {
namespace {

using service::command_error_from_framework_error;
using service::CommandError;
using service::service_base_url;

constexpr std::string_view kHandoffCallbackPath = "/desktop/auth/callback";
constexpr std::string_view kHandoffNotTrusted = "The desktop login handoff URL is not trusted.";

std::expected<void, CommandError> navigate(const kehys::Window& window, const kehys::Url& target) {
  if (auto done = window.navigate(target.href()); !done)
    return std::unexpected(command_error_from_framework_error(std::move(done.error())));
  return {};
}

}  // namespace

std::expected<void, CommandError> open_handoff(const kehys::Window& window,
                                               const std::string& handoff_url) {
  auto handoff = kehys::Url::parse(handoff_url);
  if (!handoff) return std::unexpected(CommandError::from_message(handoff.error().display()));
  auto callback = kehys::Url::parse(service_base_url() + std::string(kHandoffCallbackPath));
  if (!callback) return std::unexpected(CommandError::from_message(callback.error().display()));
  // Query and fragment carry the one-time code; only origin and path decide trust.
  if (!same_origin(*handoff, *callback) || handoff->path() != callback->path())
    return std::unexpected(CommandError::from_message(std::string(kHandoffNotTrusted)));
  return navigate(window, *handoff);
}

std::expected<void, CommandError> open_dashboard(const kehys::Window& window,
                                                 const std::optional<std::string>& return_to) {
  auto base = kehys::Url::parse(service_base_url());
  if (!base) return std::unexpected(CommandError::from_message(base.error().display()));
  std::optional<std::string_view> requested;
  if (return_to) requested = *return_to;
  return navigate(window, dashboard_url(requested, *base));
}

}  // namespace peltovarine::navigation
