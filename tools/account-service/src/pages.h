// The service's HTML pages: landing, dashboard and deck pages, projection, signed-out and
// error pages. Every text taken from a request or an account is HTML-escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peltovarine::account_service {

std::string html_escape(std::string_view text);

std::string landing_page();
// `deck` empty: the overview with the deck list.
std::string dashboard_page(const std::string& name, const std::string& email,
                           std::optional<unsigned> deck);
std::string projection_page(const std::string& deck, const std::string& mode);
std::string signed_out_page();
std::string handoff_refused_page();
std::string not_found_page();
std::string unavailable_page();

}  // namespace peltovarine::account_service
