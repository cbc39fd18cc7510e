/*
 * Checks the parts of the service that work without a running server: the email rule, the body for
 * validation errors, command line parsing, random codes and password hashing. The tests call these
 * directly and share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "command_line.h"
#include "password_hash.h"
#include "random_codes.h"
#include "validation.h"

namespace peltovarine::account_service {
namespace {

TEST(EmailRule, AcceptsPlainAddressesOnly) {
  for (const auto* ok : {"a@b", "demo@example.com", "first.last+tag@sub.example.org"}) {
    EXPECT_TRUE(is_valid_email(ok)) << ok;
  }
  // Refused are an empty side of the @, a second @, spaces, angle brackets, a trailing newline,
  // and a domain that starts or ends with a dot or doubles it. A domain without a dot is accepted,
  // as "a@b" shows.
  for (const auto* bad : {"", "a", "@b.c", "a@", "a@@b.c", "a@b@c", "a b@c.d", "a@.b", "a@b.",
                          "a@b..c", "<a@b.c>", "a@b.c\n"}) {
    EXPECT_FALSE(is_valid_email(bad)) << bad;
  }
}

TEST(FieldErrorsBody, CountsTheFurtherErrorsInTheMessage) {
  FieldErrors errors;
  errors.add("email", "E1.");
  EXPECT_EQ(errors.body()["message"], "E1.");
  errors.add("password", "P1.");
  errors.add("email", "E2.");
  const auto body = errors.body();
  // Counts messages and not fields: three errors on two fields give the first message plus "2
  // more".
  EXPECT_EQ(body["message"], "E1. (and 2 more errors)");
  EXPECT_EQ(body["errors"]["email"], (nlohmann::json{"E1.", "E2."}));
  EXPECT_EQ(body["errors"].begin().key(), "email");
}

TEST(CommandLineParsing, ReadsOptionsInBothForms) {
  std::vector<std::string_view> args = {"--port",
                                        "0",
                                        "--demo-account=demo@example.com:pa:ss",
                                        "--log",
                                        "/tmp/x.jsonl",
                                        "--handoff-ttl=30",
                                        "--link-elsewhere=http://127.0.0.1:9/page",
                                        "--link-elsewhere",
                                        "http://127.0.0.1:9/next",
                                        "--test-control"};
  const auto line = parse_command_line(args);
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->port, 0);
  EXPECT_EQ(line->demo_account->email, "demo@example.com");
  // Only the first colon separates address and password, so a password may contain colons itself.
  EXPECT_EQ(line->demo_account->password, "pa:ss");
  EXPECT_EQ(line->log_path, "/tmp/x.jsonl");
  EXPECT_EQ(line->handoff_ttl, std::chrono::seconds(30));
  EXPECT_TRUE(line->test_control);
  // Repeating this option appends to the list in the order given, in either form, and does not
  // replace the earlier value.
  EXPECT_EQ(line->links_elsewhere,
            (std::vector<std::string>{"http://127.0.0.1:9/page", "http://127.0.0.1:9/next"}));

  const auto defaults = parse_command_line({});
  EXPECT_EQ(defaults->port, kDefaultPort);
  EXPECT_FALSE(defaults->demo_account);
}

TEST(CommandLineParsing, RefusesBadValues) {
  // Among these are a missing value, a port one above the highest (65535), trailing text after a
  // number, and a demo account without a colon, without an @ or with an empty password.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--port"},
      {"--port", "65536"},
      {"--port", "80x"},
      {"--handoff-ttl=0"},
      {"--demo-account", "a@b.c"},
      {"--demo-account", "nope:pw"},
      {"--demo-account=a@b.c:"},
      {"--log="},
      {"--link-elsewhere", "javascript:alert(1)"},
      {"--verbose"},
  };
  for (const auto& args : cases) {
    EXPECT_FALSE(parse_command_line(args)) << args[0];
  }
}

TEST(RandomCodes, HaveTheRightShapeAndDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto code = random_digits(6);
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    // Only the tokens are checked for repeats. Six digits allow a million codes, so 200 draws
    // would contain a repeat in about 2 percent of runs.
    seen.insert(random_token());
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(random_token(16).size(), 32u);
}

TEST(PasswordHashing, VerifiesOnlyTheSamePasswordAndSaltsEachHash) {
  const auto hash = hash_password("correct horse", 1000);
  EXPECT_TRUE(verify_password("correct horse", hash));
  EXPECT_FALSE(verify_password("correct hors", hash));
  EXPECT_FALSE(verify_password("", hash));
  // The same password and iteration count must still give another key, which comes from a new salt
  // in each hash.
  EXPECT_NE(hash_password("correct horse", 1000).key, hash.key);
}

}  // namespace
}  // namespace peltovarine::account_service
