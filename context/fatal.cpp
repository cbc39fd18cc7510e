#include "context/fatal.hpp"

#include <cstdio>
#include <string>

namespace peltovarine {

struct ContextBuildFailure {};

void fatal_context_error(std::string_view what, std::string_view error,
                         std::source_location where) {
  std::fprintf(stderr, "context build failed at %s:%u: %.*s does not parse: %.*s\n",
               where.file_name(), where.line(), static_cast<int>(what.size()), what.data(),
               static_cast<int>(error.size()), error.data());
  // Caught by the context thread's wrapper, which reports the failed build to start-up.
  throw ContextBuildFailure{};
}

}  // namespace peltovarine
