// Builds the application context on its own thread with a large stack, as start-up needs it.
#pragma once

#include <pthread.h>

#include <expected>
#include <functional>
#include <string>

#include "kehys/app/context.hpp"

namespace peltovarine {

inline constexpr std::size_t kContextStackSize = std::size_t{8} << 20;

// The thread creation primitive; a parameter so that tests can make it fail.
using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The line start-up writes to standard error before exiting with 101.
struct StartupFailure {
  std::string message;
};

// A failed allocation during the build ends the process here, as start-up would: the
// out-of-memory report, then the failed-build line, exit code 101.
[[nodiscard]] std::expected<kehys::Context, StartupFailure> build_context_on_thread(
    std::function<kehys::Context()> build, CreateThread create = pthread_create);

// Writes the failure to standard error and ends the process with exit code 101.
[[noreturn]] void exit_with_failure(const StartupFailure& failure);

}  // namespace peltovarine
