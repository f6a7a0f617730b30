// Every non-aligned form of operator new and delete is replaced, so that memory from one
// always goes back through the other (also under the address sanitizer, which checks that
// they match). Kept apart from the tests so that no call of these is inlined there.
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace zr24_test {

std::atomic<std::size_t> g_failAllocationsFrom{0};

}  // namespace zr24_test

void* operator new(std::size_t size) {
  const std::size_t limit = zr24_test::g_failAllocationsFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
