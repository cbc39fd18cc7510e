// dashboard_url and the local offline page from any return address: the result always stays on
// the base's origin, on a dashboard path, marked desktop=1; the return address survives intact.
#include "src/navigation/addresses.hpp"

#include <algorithm>

#include "harness.hpp"

namespace {

using namespace peltovarine::navigation;

constexpr std::string_view kBases[] = {
    "https://app.peltovarine.example",
    "https://dev.peltovarine.example:8443/",
    "http://127.0.0.1:47800",
};

// Written out again rather than borrowed, so the harness checks the rule, not itself.
bool under_dashboard(std::string_view path) {
  return path == "/dashboard" || path.starts_with("/dashboard/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::text(data, size);
  for (std::string_view base_text : kBases) {
    auto base = kehys::Url::parse(base_text);
    FUZZ_CHECK(base.has_value());
    kehys::Url address = dashboard_url(input, *base);
    FUZZ_CHECK(same_origin(address, *base));
    // Same origin compares scheme, host and port only: user information of a return address on
    // the base's own origin is kept, so it is not a property.
    FUZZ_CHECK(under_dashboard(address.path()));
    auto pairs = address.query_pairs();
    FUZZ_CHECK(std::ranges::any_of(
        pairs, [](const auto& pair) { return pair.first == "desktop" && pair.second == "1"; }));
    auto again = kehys::Url::parse(address.href());
    FUZZ_CHECK(again && again->href() == address.href());
  }

  auto offline = local_offline_url(input);
  FUZZ_CHECK(offline.has_value());
  FUZZ_CHECK(is_local_page_url(*offline));
  FUZZ_CHECK(!is_service_url(*offline));
  auto pairs = offline->query_pairs();
  FUZZ_CHECK((pairs.size() == 2 && pairs[0].first == "offline" && pairs[0].second == "1"));
  FUZZ_CHECK(pairs[1].first == "return_to");
  if (fuzz::valid_utf8(input)) FUZZ_CHECK(pairs[1].second == input);

  (void)is_dashboard_url(*offline);
  if (auto parsed = kehys::Url::parse(input)) {
    // Recognisers never disagree with each other on one address.
    if (is_dashboard_url(*parsed) || is_signed_out_url(*parsed))
      FUZZ_CHECK(is_service_url(*parsed));
    if (is_service_url(*parsed)) FUZZ_CHECK(!is_local_page_url(*parsed));
  }
  return 0;
}
