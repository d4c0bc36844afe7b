#include "tests/audio/AllocationHook.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {
thread_local bool armed = false;
std::atomic<uint64_t> counted{0};

inline void note() {
  if (armed) counted.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace allocation_hook {
void arm() { armed = true; }
void disarm() { armed = false; }
uint64_t count() { return counted.load(std::memory_order_relaxed); }
void reset() { counted.store(0, std::memory_order_relaxed); }
}  // namespace allocation_hook

#if defined(PEDALYARD_SANITIZED)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t) { note(); }
void onFree(const volatile void*) {}
struct Installer {
  Installer() { __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree); }
} installer;
}  // namespace

#else

// glibc's own allocator under its internal names; memory from it is released by the ordinary free.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
  note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  note();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
  note();
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  note();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

#endif
