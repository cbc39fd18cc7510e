// The service's HTML pages: landing, dashboard and deck pages, projection, signed-out and
// error pages. Every text taken from a request or an account is HTML-escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peltovarine::account_service {

std::string html_escape(std::string_view text);

std::string landing_page();
// `deck` empty: the overview with the deck list. A deck page shows its fragment, and with the
// query pair move=1 moves itself to deck 7 without a load. `links_elsewhere` follow "Present",
// the first with the id "elsewhere", the next "elsewhere-2" and so on.
std::string dashboard_page(const std::string& name, const std::string& email,
                           std::optional<unsigned> deck,
                           const std::vector<std::string>& links_elsewhere = {});
std::string projection_page(const std::string& deck, const std::string& mode);
// Calls each desktop command named by a "command" query parameter, with the JSON arguments of
// the "args" parameter at the same position, and shows the outcomes; for checking which
// origins the desktop shell lets call its commands.
std::string invoke_page();
// Sends the window to each address of its "to" query parameters in turn, as a page of another
// site or a service page that forwards may, and says how many it tried once none of them took
// the window away.
std::string go_page();
std::string signed_out_page();
std::string handoff_refused_page();
std::string too_many_attempts_page();
std::string not_found_page();
std::string unavailable_page();

}  // namespace peltovarine::account_service
