// A compiled-in value that does not parse is a programming error: the context build stops.
#pragma once

#include <source_location>
#include <string_view>

namespace peltovarine {

// Reports what failed and where on standard error, then ends the context thread's work with
// a fatal error (the thread that started the build sees it and exits with code 101).
[[noreturn]] void fatal_context_error(std::string_view what, std::string_view error,
                                      std::source_location where = std::source_location::current());

}  // namespace peltovarine
