/*
 * Runs the build function on a thread with an 8 MiB stack while the calling thread waits for it. A
 * Job in the caller's frame carries the function in and the context or the kind of failure out. A
 * failed thread creation or build comes back as a StartupFailure, whereas running out of memory
 * ends the process.
 */
#include "src/lib/context_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

#include "src/lib/failed_allocation.hpp"

namespace peltovarine {

namespace {

constexpr const char* kContextThreadName = "kehys-context";
constexpr const char* kFailedBuild = "failed to create kehys's generated application context";

struct Job {
  std::function<kehys::Context()> build;
  std::optional<kehys::Context> result;
  bool out_of_memory = false;
  std::size_t failed_size = 0;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<Job*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  // An exception leaving a thread's start function would terminate the process, so the outcome
  // travels in the job instead.
  try {
    job->result = job->build();
  } catch (const std::bad_alloc&) {
    job->out_of_memory = true;
    // The size is kept per thread, so it has to be read here; the joining thread would see its own
    // value.
    job->failed_size = failed_allocation_size();
  } catch (...) {  // NOLINT(bugprone-empty-catch)
    // The build has already reported why; start-up only learns that it failed.
  }
  return nullptr;
}

// Memory may still be short: nothing on the way out allocates.
[[noreturn]] void exit_out_of_memory(std::size_t size) {
  if (size > 0)
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
  else
    std::fputs("memory allocation failed\n", stderr);
  std::fprintf(stderr, "%s\n", kFailedBuild);
  std::fflush(stderr);
  // Ends without running static destructors or exit handlers, hence the explicit flush before it.
  std::_Exit(101);
}

}  // namespace

std::expected<kehys::Context, StartupFailure> build_context_on_thread(
    std::function<kehys::Context()> build, CreateThread create) {
  Job job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  // pthread_create returns its error number rather than setting errno, so the message is made from
  // the return value.
  int error = create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(StartupFailure{
        "unable to create thread with 8MiB stack: " + std::generic_category().message(error) +
        " (os error " + std::to_string(error) + ")"});
  }
  // The thread works on job in this frame, so the frame must not end, nor the results be read,
  // before the join.
  pthread_join(thread, nullptr);
  if (job.out_of_memory) exit_out_of_memory(job.failed_size);
  if (!job.result) return std::unexpected(StartupFailure{kFailedBuild});
  return std::move(*job.result);
}

void exit_with_failure(const StartupFailure& failure) {
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace peltovarine
