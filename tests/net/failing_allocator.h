// A host that runs out of memory, for tests: while g_failAllocationsFrom is not 0, every
// allocation of that many bytes or more through operator new fails with std::bad_alloc.
// Linking failing_allocator.cpp replaces the global operator new and delete of the program.
#pragma once

#include <atomic>
#include <cstddef>

namespace zr24_test {

extern std::atomic<std::size_t> g_failAllocationsFrom;  // 0: allocations never fail

}  // namespace zr24_test
