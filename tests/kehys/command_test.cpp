// The responder's exactly-one-reply promise and the argument readers' results and texts.
#include "kehys/app/command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/memory_backend.hpp"

namespace kehys {
namespace {

struct Replies {
  std::mutex mutex;
  std::vector<std::pair<bool, Json>> seen;
  // The sink keeps a pointer to this object, so a Replies must outlive the responders made from
  // it. The tests declare it outside the block that holds the responder.
  ReplySink sink() {
    return [this](bool ok, const Json& value) {
      // Replies may arrive from several threads. With the lock, a second reply would show up as an
      // extra element instead of a data race.
      std::lock_guard lock(mutex);
      seen.emplace_back(ok, value);
    };
  }
};

TEST(Responder, SendsExactlyOneReply) {
  Replies replies;
  {
    // The inner block ends before the count is read, so the single reply also shows that the
    // destructor adds nothing once a reply has gone out.
    Responder responder(replies.sink());
    EXPECT_FALSE(responder.replied());
    responder.resolve(Json{{"a", 1}});
    // This comes after the resolve and is dropped: the one recorded reply is still the success
    // with {"a": 1}.
    responder.reject_text("late");
    EXPECT_TRUE(responder.replied());
  }
  ASSERT_EQ(replies.seen.size(), 1u);
  EXPECT_TRUE(replies.seen[0].first);
  EXPECT_EQ(replies.seen[0].second, (Json{{"a", 1}}));
}

TEST(Responder, ADroppedResponderRejectsWithAText) {
  Replies replies;
  {
    Responder responder(replies.sink());
  }
  ASSERT_EQ(replies.seen.size(), 1u);
  EXPECT_FALSE(replies.seen[0].first);
  EXPECT_TRUE(replies.seen[0].second.is_string());
}

TEST(InFlightBudget, ACallsShareIsHeldUntilItsLastHolderLetsGo) {
  auto budget = std::make_shared<InFlightBudget>(100);
  // With 60 of 100 taken, 41 more would make 101 and is refused, while growing by 40 reaches
  // exactly 100, so the limit itself may be used up. The refused requests leave the held amount
  // unchanged.
  auto share = CallShare::take(budget, 60);
  ASSERT_TRUE(share);
  EXPECT_FALSE(CallShare::take(budget, 41));
  EXPECT_TRUE(share->grow(40));  // a reply being written counts with its call
  EXPECT_FALSE(share->grow(1));
  EXPECT_EQ(budget->held(), 100u);
  // Copying the handle does not count the amount twice. The full 100, growth included, comes back
  // only when the last copy is reset.
  auto reply_holds = share;  // the reply on its way keeps the share after the call has gone
  share.reset();
  EXPECT_EQ(budget->held(), 100u);
  reply_holds.reset();
  EXPECT_EQ(budget->held(), 0u);
  // Many threads taking and giving back never leave the budget over its limit nor off at the end.
  std::vector<std::thread> threads;
  std::atomic<bool> over{false};
  // Eight threads asking for 30 each want 240 at once, but only three shares (90) fit under 100,
  // so some takes can fail while others succeed.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // The share lives until the end of the if statement, so the budget is read while it is
        // held and the share is given back before the next round.
        if (auto taken = CallShare::take(budget, 30)) over = over || budget->held() > 100;
      }
    });
  }
  // Joining first matters, since a thread still running could hold 30 when the final amount is
  // read.
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget->held(), 0u);
}

TEST(Responder, MovingKeepsOneReplyAndRacingRepliesSendOne) {
  Replies replies;
  {
    Responder first(replies.sink());
    Responder second(std::move(first));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&second, i] { second.resolve(Json(i)); });
    }
    // The threads use `second` by reference, so they must finish before the block destroys it.
    // Which of the eight values wins is not fixed; only the count is checked.
    for (auto& thread : threads) thread.join();
  }  // neither the moved-from nor the replied responder adds a reply
  EXPECT_EQ(replies.seen.size(), 1u);
}

class ArgumentReaders : public ::testing::Test {
 protected:
  // The result with the error as its text, to compare with the expected texts.
  template <class T>
  static std::expected<T, std::string> texts(Result<T> result) {
    if (!result) return std::unexpected(result.error().message);
    return std::move(*result);
  }
  CommandCall call(std::variant<Json, RawBody> body) {
    auto backend = test_support::MemoryBackend::create();
    // The sink ignores what it gets: these calls are dropped unanswered, and the responder then
    // sends its own rejection.
    return CommandCall{"do_it", std::move(body), backend->add_window("main", "kehys://localhost/"),
                       backend->app(), Responder([](bool, const Json&) {})};
  }
};

TEST_F(ArgumentReaders, RequiredText) {
  struct Case {
    std::variant<Json, RawBody> body;
    std::expected<std::string, std::string> expected;
  };
  // A null body counts as one without arguments and gives the missing-key text, while a null under
  // the key is a wrong type. An empty string is a valid value.
  const std::vector<Case> cases = {
      {Json{{"key", "value"}}, "value"},
      {Json{{"key", ""}}, ""},
      {Json::object(),
       std::unexpected("invalid argument `key` for command `do_it`: the key is missing")},
      {Json(nullptr),
       std::unexpected("invalid argument `key` for command `do_it`: the key is missing")},
      {Json{{"key", nullptr}},
       std::unexpected(
           "invalid argument `key` for command `do_it`: invalid type: null, expected a string")},
      {Json{{"key", 5}}, std::unexpected("invalid argument `key` for command `do_it`: invalid "
                                         "type: integer `5`, expected a string")},
      {Json::array({"value"}),
       std::unexpected("invalid argument `key` for command `do_it`: invalid type: sequence, "
                       "expected an object of named arguments")},
      {RawBody{1, 2, 3},
       std::unexpected("invalid argument `key` for command `do_it`: the call carried a raw byte "
                       "body where JSON arguments were expected")},
  };
  for (const auto& c : cases) {
    auto made = call(c.body);
    EXPECT_EQ(texts(args::required_text(made, "key")), c.expected);
  }
}

TEST_F(ArgumentReaders, OptionalTextTreatsMissingAndNullAlike) {
  EXPECT_EQ(args::optional_text(call(Json::object()), "key").value(), std::nullopt);
  EXPECT_EQ(args::optional_text(call(Json{{"key", nullptr}}), "key").value(), std::nullopt);
  EXPECT_EQ(args::optional_text(call(Json{{"key", "x"}}), "key").value(), "x");
  auto wrong = args::optional_text(call(Json{{"key", 1.5}}), "key");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message,
            "invalid argument `key` for command `do_it`: invalid type: floating point `1.5`, "
            "expected a string");
  // Optional covers a missing or null key, not the wrong kind of body: raw bytes are an error even
  // when there are none.
  EXPECT_FALSE(args::optional_text(call(RawBody{}), "key").has_value());
}

TEST_F(ArgumentReaders, RecordWrapsTheReadersComplaint) {
  // The reader returns only its bare complaint; record puts the argument and command names in
  // front, as the "x" case below shows.
  auto reader = [](const Json& value) -> Result<int> {
    if (!value.is_number_integer()) return std::unexpected(Error("not a number"));
    return value.get<int>();
  };
  auto read = [&](Json body) {
    return texts(args::record<int>(call(std::move(body)), "n", reader));
  };
  EXPECT_EQ(read(Json{{"n", 4}}), 4);
  EXPECT_EQ(read(Json{{"n", "x"}}),
            std::unexpected(std::string("invalid argument `n` for command `do_it`: not a number")));
  // The reader would have said "not a number", so this text comes from record itself, which
  // reports an absent key in its own words.
  EXPECT_EQ(
      read(Json::object()),
      std::unexpected(std::string("invalid argument `n` for command `do_it`: the key is missing")));
}

}  // namespace
}  // namespace kehys
