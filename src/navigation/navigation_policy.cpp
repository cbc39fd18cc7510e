#include "src/navigation/navigation_policy.hpp"

#include <string>
#include <utility>

#include "src/navigation/addresses.hpp"

namespace peltovarine::navigation {

namespace {

// Decides one top-level navigation; false cancels it.
bool decide_navigation(const kehys::Window& window, const kehys::Navigation& navigation,
                       std::atomic<bool>& service_page) {
  const kehys::Url& target = navigation.target;
  if (is_signed_out_url(target)) {
    service_page.store(false, std::memory_order_relaxed);
    // The redirect comes back through this handler as a local page; its result is dropped.
    if (auto signed_out = local_signed_out_url()) (void)window.navigate(signed_out->href());
    return false;
  }
  if (is_service_url(target)) {
    service_page.store(true, std::memory_order_relaxed);
    return true;
  }
  if (is_local_page_url(target)) {
    // The local page acts on its query (a return address to store and open, a sign-in to
    // forget): that is the shell's own message to its page, which no page may forward, not even
    // a trusted one (a service page that follows a "next=" would carry a stranger's). Pages of
    // the origins the shell trusts may still open the bare page.
    const bool bare = !target.query() && !target.fragment();
    if (!navigation.by_application &&
        !(bare && navigation.source && is_trusted_page_url(*navigation.source)))
      return false;
    service_page.store(false, std::memory_order_relaxed);
  }
  return true;
}

}  // namespace

kehys::NavigationHandler make_navigation_handler(ServicePageFlag service_page) {
  return [service_page = std::move(service_page)](const kehys::Window& window,
                                                  const kehys::Navigation& navigation) {
    return decide_navigation(window, navigation, *service_page);
  };
}

std::expected<kehys::Plugin, kehys::Error> build_navigation_plugin(ServicePageFlag service_page) {
  kehys::PluginBuilder builder{std::string(kNavigationPluginName)};
  builder.on_navigation(make_navigation_handler(std::move(service_page)));
  return std::move(builder).build();
}

}  // namespace peltovarine::navigation
