// The projection window command: a borderless presentation window labelled "projection",
// reused when it exists, otherwise created to cover another monitor than the caller's.
#include <optional>
#include <string>
#include <vector>

#include "context/configuration.hpp"
#include "src/navigation/addresses.hpp"
#include "src/navigation/window_commands.hpp"

namespace peltovarine {
namespace navigation {
namespace {

constexpr std::string_view kProjectionTitle = "PeltoVarine Projection";
constexpr kehys::LogicalSize kFallbackInnerSize{1280, 720};

// The calling window's own origin, when it shows a dashboard page; an unreadable address is
// none, as is any other page.
std::optional<kehys::Url> window_base(const kehys::Window& window) {
  // Each step that fails gives no base, and open_projection_window then falls back to the
  // service's own.
  auto shown = window.url();
  if (!shown) return std::nullopt;
  auto address = kehys::Url::parse(*shown);
  return address ? dashboard_base(*address) : std::nullopt;
}

// The first monitor placed elsewhere than the caller's; else the first one; none without a list.
std::optional<kehys::Monitor> choose_monitor(const kehys::Window& caller) {
  // Monitors are told apart by position alone. With the caller at (0, 0) and a list of (0, 0) and
  // (1920, 0), the second is chosen. With one monitor, or when all share the caller's position,
  // the loop finds nothing and the first in the list is used, which may be the caller's own.
  std::optional<kehys::Monitor> current;
  // A failed lookup leaves current empty, which skips the comparison and takes the first monitor.
  if (auto found = caller.current_monitor()) current = *found;
  auto monitors = caller.available_monitors();
  if (!monitors || monitors->empty()) return std::nullopt;
  if (current) {
    for (const auto& monitor : *monitors)
      if (monitor.position != current->position) return monitor;
  }
  return monitors->front();
}

kehys::WindowOptions projection_options(const kehys::Url& address,
                                        const std::optional<kehys::Monitor>& monitor) {
  kehys::WindowOptions options;
  options.label = kProjectionWindowLabel;
  options.url = address.href();
  options.title = kProjectionTitle;
  options.resizable = true;
  options.decorations = false;
  options.focused = true;
  if (monitor) {
    // Monitor geometry is divided by the scale factor because the window options take logical
    // units. A monitor at x = 3840, 3840 by 2160 in size with scale 2, gives a window at x = 1920,
    // sized 1920 by 1080.
    double scale = monitor->scale_factor;
    options.logical_position =
        kehys::LogicalPosition{static_cast<double>(monitor->position.x) / scale,
                               static_cast<double>(monitor->position.y) / scale};
    options.inner_size = kehys::LogicalSize{static_cast<double>(monitor->size.width) / scale,
                                            static_cast<double>(monitor->size.height) / scale};
  } else {
    // No position is set in this case; only the size is given.
    options.inner_size = kFallbackInnerSize;
  }
  return options;
}

}  // namespace

std::expected<void, CommandError> open_projection_window(const kehys::AppHandle& app,
                                                         const kehys::Window& window,
                                                         const std::string& projection_url_text) {
  auto own_base = window_base(window);
  auto service_base = parsed_service_base();
  // This check comes before the choice below, which may dereference service_base. An error ends
  // the command even when the window has a base of its own.
  if (!service_base)
    return std::unexpected(CommandError::from_message(service_base.error().display()));
  // The reference points into one of the two locals above, so both must stay alive until the
  // address is built.
  const kehys::Url& base = own_base ? *own_base : *service_base;
  auto address = projection_url(projection_url_text, base);

  // The label identifies the window, so a second call navigates the open one instead of building
  // another. Its monitor is not chosen again: it stays where it is. Only a failed navigation is
  // reported; the results of showing and focusing are dropped.
  if (auto existing = app.get_window(kProjectionWindowLabel)) {
    if (auto done = existing->navigate(address.href()); !done)
      return std::unexpected(command_error_from_framework_error(std::move(done.error())));
    (void)existing->show();
    (void)existing->set_focus();
    return {};
  }

  // The monitor is looked up only on this path, since it matters just for placing a new window.
  auto built = app.build_window(projection_options(address, choose_monitor(window)));
  if (!built) return std::unexpected(command_error_from_framework_error(std::move(built.error())));
  (void)built->set_focus();
  return {};
}

}  // namespace navigation

void CommandBody<ShellCommand::OpenProjectionWindow>::run(kehys::CommandCall& call,
                                                          const ServiceSettings&) {
  auto url = kehys::args::required_text(call, "projectionUrl");
  if (!url) return call.responder.reject_text(url.error().display());
  reply(call, navigation::open_projection_window(call.app, call.window, *url));
}

}  // namespace peltovarine
