// The strict body reader of the three answer records, from any bytes the service can send: it
// never accepts what is not JSON, and a record it reads is written and read back unchanged.
#include "harness.hpp"
#include "kehys/json/json.hpp"
#include "src/service/account_records.hpp"
#include "src/service/record_scheme.hpp"

namespace {

using namespace peltovarine::service;

// The reference parser's verdict. RFC 8259 leaves the range of numbers to implementations: the
// reference refuses a number beyond a double (error 406) that a skipping reader may take.
struct Verdict : nlohmann::json_sax<kehys::Json> {
  bool out_of_range = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    out_of_range = e.id == 406;
    return false;
  }
};

bool number_out_of_range(std::string_view text) {
  Verdict verdict;
  (void)kehys::Json::sax_parse(text, &verdict, nlohmann::detail::input_format_t::json, false);
  return verdict.out_of_range;
}

template <class Record>
void read(std::string_view body, bool well_formed) {
  auto record = read_record_body<Record>(body);
  if (!record) {
    FUZZ_CHECK(record.error().find(" at line ") != std::string::npos);
    return;
  }
  FUZZ_CHECK(well_formed ||
             (body.find('\0') == std::string_view::npos && number_out_of_range(body)));
  if constexpr (requires { write_record_page(*record); }) {
    auto page = write_record_page(*record).dump();
    auto again = read_record_body<Record>(page);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(write_record_page(*again).dump() == page);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = fuzz::text(data, size);
  // The reference: a complete RFC 8259 text in UTF-8 (nlohmann also refuses invalid UTF-8). Its
  // lexer takes a NUL byte for the end of the input; JSON allows none anywhere.
  const bool has_nul = body.find('\0') != std::string_view::npos;
  const bool well_formed = !has_nul && kehys::Json::accept(body);
  read<HandoffResponse>(body, well_formed);
  read<MessageResponse>(body, well_formed);
  read<LaravelErrorResponse>(body, well_formed);

  // Any text under a key no record has, then a good field: the strict reader takes exactly
  // what a JSON parser takes, less repeated fields and nesting beyond its limit.
  std::string wrapped = "{\"unknown\":" + std::string(body) + ",\"message\":\"m\"}";
  auto skipped = read_record_body<MessageResponse>(wrapped);
  const bool reference = !has_nul && kehys::Json::accept(wrapped);
  if (skipped) {
    FUZZ_CHECK(reference || (!has_nul && number_out_of_range(wrapped)));
  } else if (reference) {
    FUZZ_CHECK(skipped.error().starts_with("duplicate field") ||
               skipped.error().starts_with("recursion limit exceeded"));
  }
  return 0;
}
