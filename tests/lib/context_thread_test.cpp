// Start-up's context thread and its failure exits.
#include "src/lib/context_thread.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <vector>

#include "context/fatal.hpp"

namespace {

// Runs context builders through build_context_on_thread and checks that it hands back either the
// built context or an error with a message. One test swaps in a thread-starting function that
// refuses, others use builders that fail. Cases that end the process run as death tests, which
// check the child's exit code and its stderr.
kehys::Context empty_context() {
  return kehys::Context{};
}

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  char name[32] = {};
  // The builder writes to this test's locals by reference, and they are read only after the call
  // has returned.
  auto context = peltovarine::build_context_on_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    auto c = empty_context();
    c.config.product_name = "built";
    return c;
  });
  ASSERT_TRUE(context);
  EXPECT_EQ(context->config.product_name, "built");
  // At least, not exactly, since the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, peltovarine::kContextStackSize);
  EXPECT_STREQ(name, "kehys-context");
}

TEST(ContextThread, ThreadThatCannotStartIsReported) {
  // Returns the error number itself, as pthread_create does. The lambda captures nothing, so the
  // unary plus below can turn it into a plain function pointer.
  auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  auto context = peltovarine::build_context_on_thread(empty_context, +refuse);
  ASSERT_FALSE(context);
  EXPECT_TRUE(context.error().message.starts_with("unable to create thread with 8MiB stack: "))
      << context.error().message;
}

TEST(ContextThread, FailedBuildIsReportedAfterTheBuildsOwnReport) {
  testing::internal::CaptureStderr();
  auto context = peltovarine::build_context_on_thread([]() -> kehys::Context {
    // Does not come back to the builder, which therefore needs no return statement, yet the
    // process lives on and the caller gets an error.
    peltovarine::fatal_context_error("development address", "invalid port number");
  });
  auto report = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(context);
  EXPECT_NE(report.find("development address does not parse: invalid port number"),
            std::string::npos)
      << report;
  EXPECT_NE(context.error().message.find("kehys"), std::string::npos);
}

TEST(ContextThreadDeathTest, FailedAllocationIsReportedBeforeTheFailedBuildAndExits101) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation itself and aborts";
#endif
  struct Case {
    std::function<kehys::Context()> build;
    const char* report;
  };
  const Case cases[] = {
      // More than the address space holds: the allocation fails wherever the test runs.
      {[] {
         std::vector<char> huge;
         // 2 to the power 48 one-byte elements are the 281474976710656 bytes named in the expected
         // report.
         huge.reserve(std::size_t{1} << 48);
         return empty_context();
       },
       "memory allocation of 281474976710656 bytes failed\n"},
      // Thrown without an allocation that failed: no size is made up.
      {[]() -> kehys::Context { throw std::bad_alloc(); }, "memory allocation failed\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          auto context = peltovarine::build_context_on_thread(c.build);
          if (!context) peltovarine::exit_with_failure(context.error());
          std::exit(0);
        },
        testing::ExitedWithCode(101),
        std::string(c.report) + "failed to create kehys's generated application context\n$");
  }
}

TEST(ContextThreadDeathTest, FailuresExitWith101AndTheirMessage) {
  EXPECT_EXIT(peltovarine::exit_with_failure({"error while running PeltoVarine desktop: boom"}),
              testing::ExitedWithCode(101), "error while running PeltoVarine desktop: boom");
}

}  // namespace
