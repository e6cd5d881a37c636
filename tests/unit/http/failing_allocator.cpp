/*
 * Replaces the global operator new and delete with malloc and free, throwing std::bad_alloc for
 * sizes from failAllocationsFrom upwards while that is not 0.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace http::test {

std::atomic<size_t> failAllocationsFrom{0};

}  // namespace http::test

void* operator new(size_t size) {
  size_t from = http::test::failAllocationsFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
