#pragma once
// A global operator new that can be told to fail, as it would under an address-space limit.
#include <atomic>
#include <cstddef>

namespace http::test {

// While not 0, allocations of at least this many bytes throw std::bad_alloc.
extern std::atomic<size_t> failAllocationsFrom;

}  // namespace http::test
