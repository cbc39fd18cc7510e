// The argument readers of the four payload records, from any JSON value a page can send: a
// record that reads writes a body from which the same record reads again.
#include "harness.hpp"
#include "kehys/json/json.hpp"
#include "src/service/account_records.hpp"
#include "src/service/record_scheme.hpp"

namespace {

using namespace peltovarine::service;

template <class Record>
void round_trip(const kehys::Json& value) {
  auto record = read_record_argument<Record>(value);
  if (!record) {
    FUZZ_CHECK(!record.error().message.empty());
    return;
  }
  std::string body = write_record_body(*record);
  auto parsed = kehys::Json::parse(body, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  auto again = read_record_argument<Record>(parsed);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(write_record_body(*again) == body);
  // The strict body reader accepts what the body writer writes.
  auto strict = read_record_body<Record>(body);
  FUZZ_CHECK(strict.has_value());
  FUZZ_CHECK(write_record_body(*strict) == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = kehys::Json::parse(fuzz::text(data, size), nullptr, false);
  if (value.is_discarded()) return 0;
  round_trip<LoginPayload>(value);
  round_trip<RegisterPayload>(value);
  round_trip<ForgotPasswordPayload>(value);
  round_trip<ResetPasswordPayload>(value);
  return 0;
}
