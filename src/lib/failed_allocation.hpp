// What the out-of-memory report names: the size of the allocation that failed. Only operator new
// knows it, so the program brings its own, recording the size on the thread that asked.
#pragma once

#include <cstddef>

namespace peltovarine {

// The size of the last allocation that operator new could not satisfy on this thread; 0 when
// none failed, or when a sanitizer's allocator stands in (it reports failures itself).
[[nodiscard]] std::size_t failed_allocation_size() noexcept;

}  // namespace peltovarine
