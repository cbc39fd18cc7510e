/*
 * Replaces the global operator new and delete so that a failed request leaves its size in a
 * thread-local variable for failed_allocation_size to read. Both forms of new go through allocate,
 * whose memory comes from malloc or posix_memalign, so each delete can use free. Under
 * AddressSanitizer the replacements are left out and the size stays 0.
 */
#include "src/lib/failed_allocation.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t failed_size = 0;

}  // namespace

namespace peltovarine {

std::size_t failed_allocation_size() noexcept {
  return failed_size;
}

}  // namespace peltovarine

#if !defined(__SANITIZE_ADDRESS__)

namespace {

void* allocate(std::size_t size, std::size_t alignment) {
  // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
  // null and would look like a failure.
  std::size_t asked = std::max<std::size_t>(size, 1);
  for (;;) {
    void* memory = nullptr;
    if (alignment == 0)
      memory = std::malloc(asked);
    else if (posix_memalign(&memory, std::max(alignment, sizeof(void*)), asked) != 0)
      memory = nullptr;
    if (memory) return memory;
    failed_size = size;
    // A new-handler may free some memory and return, so the request is tried again; with no
    // handler installed the failure is thrown.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// The array and nothrow forms call these by default.
void* operator new(std::size_t size) {
  return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}

#endif
