/* Counts the heap allocations made on the game's thread: every malloc,
   calloc, realloc and aligned allocation, C++'s operator new included (it
   allocates through malloc). The C library's own entry points do the work. */
#include "bench/allocation_counter.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

static pthread_t counted_thread;
static atomic_bool counting;
static atomic_uint_fast64_t allocations;

static void count(void) {
  if (atomic_load_explicit(&counting, memory_order_relaxed) &&
      pthread_equal(pthread_self(), counted_thread)) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
  }
}

void kk_count_allocations_of_this_thread(void) {
  counted_thread = pthread_self();
  atomic_store(&counting, 1);
}

uint64_t kk_allocations(void) { return atomic_load_explicit(&allocations, memory_order_relaxed); }

void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size) {
  count();
  return __libc_calloc(count_, size);
}

void* realloc(void* block, size_t size) {
  count();
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  count();
  *block = __libc_memalign(alignment, size);
  return *block == NULL ? 12 /* ENOMEM */ : 0;
}

void free(void* block) { __libc_free(block); }
