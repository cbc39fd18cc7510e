// The byte-array reader against nlohmann on any text: both accept or both refuse, and an accepted
// text reads to nlohmann's value with its long byte arrays as binary values, which the writer
// writes back as nlohmann writes its arrays. The writer also meets the raw bytes as a string.
#include "harness.hpp"
#include "kehys/json/json_bytes.hpp"
#include "kehys/json/json_text.hpp"
#include "support/json_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kehys::Json;
  using test_support::nlohmann_text;
  using test_support::written;
  const auto text = fuzz::text(data, size);
  const auto ours = kehys::parse_arguments(text);
  const Json theirs = Json::parse(text, nullptr, false);
  FUZZ_CHECK(ours.has_value() == !theirs.is_discarded());
  if (ours) {
    FUZZ_CHECK(test_support::same_as_nlohmann(*ours, theirs));
    // nlohmann writes by recursion: only as deep as callers let page values be.
    if (kehys::json_nesting_within(text, 128)) FUZZ_CHECK(written(*ours) == nlohmann_text(theirs));
  }
  const Json raw = {{std::string(text), std::string(text)}};
  FUZZ_CHECK(written(raw) == nlohmann_text(raw));
  return 0;
}
