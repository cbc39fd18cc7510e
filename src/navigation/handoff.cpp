// The two commands that move the calling window to the service: the sign-in hand-off and the
// dashboard.
#include <string>

#include "src/navigation/addresses.hpp"
#include "src/navigation/window_commands.hpp"

namespace peltovarine {
namespace navigation {
namespace {

constexpr std::string_view kHandoffNotTrusted = "The desktop login handoff URL is not trusted.";

// A successful navigate yields nothing to hand on, so callers can return this result as their own;
// a refused one becomes the CommandError that the page receives.
std::expected<void, CommandError> navigate(const kehys::Window& window, const kehys::Url& target) {
  if (auto done = window.navigate(target.href()); !done)
    return std::unexpected(command_error_from_framework_error(std::move(done.error())));
  return {};
}

}  // namespace

// The page supplies the address, so it has to match the compiled-in callback before the window
// moves. A text that does not parse, a callback that cannot be built and an address that fails the
// match each end in an error, and the window stays where it was.
std::expected<void, CommandError> open_handoff(const kehys::Window& window,
                                               const std::string& handoff_url) {
  auto handoff = kehys::Url::parse(handoff_url);
  if (!handoff) return std::unexpected(CommandError::from_message(handoff.error().display()));
  auto callback = handoff_callback_url();
  if (!callback) return std::unexpected(CommandError::from_message(callback.error().display()));
  if (!is_handoff_callback(*handoff, *callback))
    return std::unexpected(CommandError::from_message(std::string(kHandoffNotTrusted)));
  // What opens is the parsed address written out again, not the page's raw text, so the address
  // that was checked is the one that is opened.
  return navigate(window, *handoff);
}

std::expected<void, CommandError> open_dashboard(const kehys::Window& window,
                                                 const std::optional<std::string>& return_to) {
  auto base = parsed_service_base();
  if (!base) return std::unexpected(CommandError::from_message(base.error().display()));
  std::optional<std::string_view> requested;
  // The view borrows the caller's string, which outlives the dashboard_url call below.
  if (return_to) requested = *return_to;
  // dashboard_url returns a plain address rather than an error, so an unusable return_to cannot
  // fail here.
  return navigate(window, dashboard_url(requested, *base));
}

}  // namespace navigation

void CommandBody<ShellCommand::OpenHandoff>::run(kehys::CommandCall& call, const ServiceSettings&) {
  auto url = kehys::args::required_text(call, "handoffUrl");
  if (!url) return call.responder.reject_text(url.error().display());
  reply(call, navigation::open_handoff(call.window, *url));
}

void CommandBody<ShellCommand::OpenDashboard>::run(kehys::CommandCall& call,
                                                   const ServiceSettings&) {
  // Two layers: the outer result fails on an argument that cannot be read, while the inner
  // optional is empty when the page gave none, and that emptiness is passed on.
  auto return_to = kehys::args::optional_text(call, "returnTo");
  if (!return_to) return call.responder.reject_text(return_to.error().display());
  reply(call, navigation::open_dashboard(call.window, *return_to));
}

}  // namespace peltovarine
