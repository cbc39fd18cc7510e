#include "src/lib/context_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace peltovarine {

namespace {

struct Job {
  std::function<kehys::Context()> build;
  std::optional<kehys::Context> result;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<Job*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    job->result = job->build();
  } catch (...) {
    // The build has already reported why; start-up only learns that it failed.
  }
  return nullptr;
}

}  // namespace

std::expected<kehys::Context, StartupFailure> build_context_on_thread(
    std::function<kehys::Context()> build, CreateThread create) {
  Job job{std::move(build), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  int error = create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(StartupFailure{"unable to create thread with 8MiB stack: " +
                                          std::string(std::strerror(error)) + " (os error " +
                                          std::to_string(error) + ")"});
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    return std::unexpected(
        StartupFailure{"failed to create kehys's generated application context"});
  }
  return std::move(*job.result);
}

void exit_with_failure(const StartupFailure& failure) {
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace peltovarine
